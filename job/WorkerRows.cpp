/*
 * Tracks which fetches sit on each worker row and what each row displays, all under one mutex. A
 * ticket names an entry by row, slot and a unique id; once the entry is left or its slot reused,
 * the ticket matches nothing and every call with it does nothing. Each row displays its oldest
 * entry. Changes to that entry are copied into the row's displayed value and passed to the
 * observer while the mutex is held. A fetch brackets its work with Join (or JoinLeastShared) and
 * Leave, and Clear resets the displayed rows before a run.
 */
#include "job/WorkerRows.h"

#include "platform/Event.h"

#include <algorithm>

namespace pg {

void CProgressBar::SetPos(int pos) {
    // The upper bound is max(low, high), so a range whose high is below its low clamps to low
    // without breaking std::clamp's precondition. For example, with range 10..5, position 7
    // becomes 10.
    m_nPos = std::clamp(pos, m_nLow, std::max(m_nLow, m_nHigh));
}

void CProgressBar::SetRange32(int low, int high) {
    m_nLow = low;
    m_nHigh = high;
    // The current position is re-clamped to the new range: position 80 under a new range 0..50
    // becomes 50.
    SetPos(m_nPos);
}

void CProgressBar::StepIt() {
    // Adding in long long keeps a position near INT_MAX from overflowing. With range 0..100 and
    // step 10, position 95 steps to 105, which is past the top and wraps to 0.
    long long next = static_cast<long long>(m_nPos) + m_nStep;
    m_nPos = next > m_nHigh ? m_nLow : static_cast<int>(next);
}

namespace {
bool ValidRow(int row) {
    return row >= 0 && row < kWorkerCount;
}
} // namespace

void CWorkerRows::SetObserver(IRunObserver* observer) {
    std::lock_guard lock(m_guard);
    m_pObserver = observer;
}

CRowTicket CWorkerRows::Join(int row, CEvent* cancel) {
    if (!ValidRow(row))
        return {};
    std::lock_guard lock(m_guard);
    return JoinLocked(row, cancel);
}

CRowTicket CWorkerRows::JoinLeastShared(CEvent* cancel) {
    std::lock_guard lock(m_guard);
    // A strict less-than means ties go to the lowest row number.
    int best = 0;
    for (int row = 1; row < kWorkerCount; ++row)
        if (m_rows[static_cast<std::size_t>(row)].share <
            m_rows[static_cast<std::size_t>(best)].share)
            best = row;
    return JoinLocked(best, cancel);
}

CRowTicket CWorkerRows::JoinLocked(int row, CEvent* cancel) {
    CRow& r = m_rows[static_cast<std::size_t>(row)];
    std::size_t slot = 0;
    // The first free slot (id 0) is reused; only when none is free does the vector grow.
    while (slot < r.places.size() && r.places[slot].id != 0)
        ++slot;
    if (slot == r.places.size())
        r.places.emplace_back();
    CEntry& entry = r.places[slot];
    // Ids start at 1 and only increase, so 0 stays the free marker and a smaller id always means
    // an earlier join, which Leave uses to find the oldest.
    entry.id = m_nextId++;
    entry.cancel = cancel;
    entry.label.clear();
    entry.bar = CProgressBar();
    ++r.share;
    // Nothing is sent to the observer here; the row's displayed value keeps its last contents
    // until the shown entry is next updated.
    if (r.shown < 0)
        r.shown = static_cast<int>(slot);
    return {row, slot, entry.id};
}

void CWorkerRows::Leave(const CRowTicket& ticket) {
    std::lock_guard lock(m_guard);
    CEntry* entry = Find(ticket);
    if (!entry)
        return;
    entry->id = 0;
    entry->cancel = nullptr;
    CRow& r = m_rows[static_cast<std::size_t>(ticket.row)];
    --r.share;
    // When the leaving entry was not the one shown, nothing visible changes.
    if (r.shown != static_cast<int>(ticket.slot))
        return;
    // The next oldest, as it stands.
    r.shown = -1;
    // The smallest remaining id is the oldest fetch. If none remains, shown stays -1 and the
    // displayed value keeps its last contents.
    for (std::size_t i = 0; i < r.places.size(); ++i)
        if (r.places[i].id != 0 &&
            (r.shown < 0 || r.places[i].id < r.places[static_cast<std::size_t>(r.shown)].id))
            r.shown = static_cast<int>(i);
    if (r.shown >= 0)
        ShowLocked(ticket.row, r.places[static_cast<std::size_t>(r.shown)]);
}

int CWorkerRows::Share(int row) const {
    if (!ValidRow(row))
        return 0;
    std::lock_guard lock(m_guard);
    return m_rows[static_cast<std::size_t>(row)].share;
}

bool CWorkerRows::CancelShown(int row) {
    if (!ValidRow(row))
        return false;
    std::lock_guard lock(m_guard);
    const CRow& r = m_rows[static_cast<std::size_t>(row)];
    if (r.shown < 0)
        return false;
    // The entry may have no cancel event; the row still counts as showing a fetch and the call
    // returns true.
    if (CEvent* cancel = r.places[static_cast<std::size_t>(r.shown)].cancel)
        cancel->Set();
    return true;
}

CWorkerRows::CEntry* CWorkerRows::Find(const CRowTicket& ticket) {
    if (!ValidRow(ticket.row) || ticket.id == 0)
        return nullptr;
    auto& places = m_rows[static_cast<std::size_t>(ticket.row)].places;
    // Both slot and id must match, so a ticket whose slot has since gone to a newer fetch finds
    // nothing.
    if (ticket.slot >= places.size() || places[ticket.slot].id != ticket.id)
        return nullptr;
    return &places[ticket.slot];
}

const CWorkerRows::CEntry* CWorkerRows::Find(const CRowTicket& ticket) const {
    return const_cast<CWorkerRows*>(this)->Find(ticket);
}

void CWorkerRows::ShowLocked(int row, const CEntry& entry) {
    // The observer receives a reference to the row's stored value while the mutex is still held.
    CRowProgress& now = m_rows[static_cast<std::size_t>(row)].now;
    now.label.assign(entry.label);
    now.low = entry.bar.Low();
    now.high = entry.bar.High();
    now.pos = entry.bar.Pos();
    if (m_pObserver)
        m_pObserver->RowProgress(row, now);
}

template <class Change> void CWorkerRows::Update(const CRowTicket& ticket, Change change) {
    std::lock_guard lock(m_guard);
    CEntry* entry = Find(ticket);
    if (!entry)
        return;
    change(*entry);
    // Only the shown entry's changes reach the displayed value and the observer.
    if (m_rows[static_cast<std::size_t>(ticket.row)].shown == static_cast<int>(ticket.slot))
        ShowLocked(ticket.row, *entry);
}

void CWorkerRows::SetLabel(const CRowTicket& ticket, std::string_view text) {
    Update(ticket, [text](CEntry& e) { e.label.assign(text); });
}

void CWorkerRows::SetPos(const CRowTicket& ticket, int pos) {
    Update(ticket, [pos](CEntry& e) { e.bar.SetPos(pos); });
}

void CWorkerRows::SetRange(const CRowTicket& ticket, int low, int high) {
    Update(ticket, [low, high](CEntry& e) { e.bar.SetRange32(low, high); });
}

void CWorkerRows::Step(const CRowTicket& ticket) {
    Update(ticket, [](CEntry& e) { e.bar.StepIt(); });
}

std::pair<int, int> CWorkerRows::Range(const CRowTicket& ticket) const {
    std::lock_guard lock(m_guard);
    const CEntry* entry = Find(ticket);
    if (!entry)
        return {0, 0};
    return {entry->bar.Low(), entry->bar.High()};
}

CRowProgress CWorkerRows::Row(int row) const {
    if (!ValidRow(row))
        return {};
    std::lock_guard lock(m_guard);
    return m_rows[static_cast<std::size_t>(row)].now;
}

void CWorkerRows::Clear() {
    std::lock_guard lock(m_guard);
    for (int row = 0; row < kWorkerCount; ++row) {
        CRowProgress& now = m_rows[static_cast<std::size_t>(row)].now;
        now.label.clear();
        // The position returns to 0 clamped into the row's last range: range 10..20 puts it at 10.
        // Entries and shown are left untouched.
        now.pos = std::clamp(0, now.low, std::max(now.low, now.high));
        if (m_pObserver)
            m_pObserver->RowProgress(row, now);
    }
}

} // namespace pg
