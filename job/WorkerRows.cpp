#include "job/WorkerRows.h"

#include "platform/Event.h"

#include <algorithm>

namespace pg {

void CProgressBar::SetPos(int pos) {
    m_nPos = std::clamp(pos, m_nLow, std::max(m_nLow, m_nHigh));
}

void CProgressBar::SetRange32(int low, int high) {
    m_nLow = low;
    m_nHigh = high;
    SetPos(m_nPos);
}

void CProgressBar::StepIt() {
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
    CRow& r = m_rows[static_cast<std::size_t>(row)];
    CEntry entry;
    entry.id = m_nextId++;
    entry.cancel = cancel;
    r.share.push_back(std::move(entry));
    return {row, r.share.back().id};
}

void CWorkerRows::Leave(const CRowTicket& ticket) {
    if (!ValidRow(ticket.row))
        return;
    std::lock_guard lock(m_guard);
    auto& share = m_rows[static_cast<std::size_t>(ticket.row)].share;
    const auto it = std::find_if(share.begin(), share.end(),
                                 [&](const CEntry& e) { return e.id == ticket.id; });
    if (it == share.end())
        return;
    const bool wasShown = it == share.begin();
    share.erase(it);
    if (wasShown && !share.empty())
        ShowLocked(ticket.row, share.front());
}

int CWorkerRows::LeastShared() const {
    std::lock_guard lock(m_guard);
    int best = 0;
    for (int row = 1; row < kWorkerCount; ++row)
        if (m_rows[static_cast<std::size_t>(row)].share.size() <
            m_rows[static_cast<std::size_t>(best)].share.size())
            best = row;
    return best;
}

int CWorkerRows::Share(int row) const {
    if (!ValidRow(row))
        return 0;
    std::lock_guard lock(m_guard);
    return static_cast<int>(m_rows[static_cast<std::size_t>(row)].share.size());
}

bool CWorkerRows::CancelShown(int row) {
    if (!ValidRow(row))
        return false;
    std::lock_guard lock(m_guard);
    const auto& share = m_rows[static_cast<std::size_t>(row)].share;
    if (share.empty())
        return false;
    if (share.front().cancel)
        share.front().cancel->Set();
    return true;
}

CWorkerRows::CEntry* CWorkerRows::Find(const CRowTicket& ticket) {
    if (!ValidRow(ticket.row))
        return nullptr;
    auto& share = m_rows[static_cast<std::size_t>(ticket.row)].share;
    // The oldest are shown and move most: look from the front.
    for (CEntry& e : share)
        if (e.id == ticket.id)
            return &e;
    return nullptr;
}

const CWorkerRows::CEntry* CWorkerRows::Find(const CRowTicket& ticket) const {
    return const_cast<CWorkerRows*>(this)->Find(ticket);
}

void CWorkerRows::ShowLocked(int row, const CEntry& entry) {
    CRowProgress& shown = m_rows[static_cast<std::size_t>(row)].shown;
    shown = {entry.label, entry.bar.Low(), entry.bar.High(), entry.bar.Pos()};
    if (m_pObserver)
        m_pObserver->RowProgress(row, shown);
}

template <class Change> void CWorkerRows::Update(const CRowTicket& ticket, Change change) {
    std::lock_guard lock(m_guard);
    CEntry* entry = Find(ticket);
    if (!entry)
        return;
    change(*entry);
    if (entry == &m_rows[static_cast<std::size_t>(ticket.row)].share.front())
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
    return m_rows[static_cast<std::size_t>(row)].shown;
}

void CWorkerRows::Clear() {
    std::lock_guard lock(m_guard);
    for (int row = 0; row < kWorkerCount; ++row) {
        CRowProgress& shown = m_rows[static_cast<std::size_t>(row)].shown;
        shown.label.clear();
        shown.pos = std::clamp(0, shown.low, std::max(shown.low, shown.high));
        if (m_pObserver)
            m_pObserver->RowProgress(row, shown);
    }
}

} // namespace pg
