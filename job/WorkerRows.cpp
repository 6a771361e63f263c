#include "job/WorkerRows.h"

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

template <class Change> void CWorkerRows::Update(int row, Change change) {
    if (!ValidRow(row))
        return;
    IRunObserver* observer = nullptr;
    CRowProgress now;
    {
        std::lock_guard lock(m_guard);
        CRow& r = m_rows[static_cast<std::size_t>(row)];
        change(r);
        observer = m_pObserver;
        if (observer)
            now = {r.label, r.bar.Low(), r.bar.High(), r.bar.Pos()};
    }
    if (observer)
        observer->RowProgress(row, now);
}

void CWorkerRows::SetLabel(int row, std::string_view text) {
    Update(row, [text](CRow& r) { r.label.assign(text); });
}

void CWorkerRows::SetPos(int row, int pos) {
    Update(row, [pos](CRow& r) { r.bar.SetPos(pos); });
}

void CWorkerRows::SetRange(int row, int low, int high) {
    Update(row, [low, high](CRow& r) { r.bar.SetRange32(low, high); });
}

void CWorkerRows::Step(int row) {
    Update(row, [](CRow& r) { r.bar.StepIt(); });
}

std::pair<int, int> CWorkerRows::Range(int row) const {
    if (!ValidRow(row))
        return {0, 0};
    std::lock_guard lock(m_guard);
    const CProgressBar& bar = m_rows[static_cast<std::size_t>(row)].bar;
    return {bar.Low(), bar.High()};
}

CRowProgress CWorkerRows::Row(int row) const {
    if (!ValidRow(row))
        return {};
    std::lock_guard lock(m_guard);
    const CRow& r = m_rows[static_cast<std::size_t>(row)];
    return {r.label, r.bar.Low(), r.bar.High(), r.bar.Pos()};
}

} // namespace pg
