#include "job/ProgressSurface.h"

#include <algorithm>

namespace pg {

void CProgressBar::SetPos(int pos) { m_nPos = std::clamp(pos, m_nLow, std::max(m_nLow, m_nHigh)); }

void CProgressBar::SetRange32(int low, int high) {
    m_nLow = low;
    m_nHigh = high;
    SetPos(m_nPos);
}

void CProgressBar::StepIt() {
    long long next = static_cast<long long>(m_nPos) + m_nStep;
    m_nPos = next > m_nHigh ? m_nLow : static_cast<int>(next);
}

void CProgressSurface::AppendTitle(std::string_view text) {
    std::lock_guard lock(m_textGuard);
    m_strTitle.append(text);
}

void CProgressSurface::AppendLog(std::string_view text) {
    std::lock_guard lock(m_textGuard);
    m_strLog.append(text);
}

void CProgressSurface::ClearTexts() {
    std::lock_guard lock(m_textGuard);
    m_strTitle.clear();
    m_strLog.clear();
}

std::string CProgressSurface::CopyText(int boxId) const {
    std::lock_guard lock(m_textGuard);
    return boxId == kTitleBox ? m_strTitle : m_strLog;
}

std::string CProgressSurface::CopyTextFrom(int boxId, std::size_t offset) const {
    std::lock_guard lock(m_textGuard);
    const std::string& text = boxId == kTitleBox ? m_strTitle : m_strLog;
    return offset < text.size() ? text.substr(offset) : std::string();
}

std::size_t CProgressSurface::TextLength(int boxId) const {
    std::lock_guard lock(m_textGuard);
    return boxId == kTitleBox ? m_strTitle.size() : m_strLog.size();
}

namespace {
bool ValidRow(int row) { return row >= 0 && row < kWorkerCount; }
} // namespace

void CProgressSurface::SetRowLabel(int row, std::string_view text) {
    if (!ValidRow(row))
        return;
    {
        std::lock_guard lock(m_rowGuard);
        m_rows[row].label.assign(text);
    }
    RowChanged(row);
}

void CProgressSurface::SetBarPos(int row, int pos) {
    if (!ValidRow(row))
        return;
    {
        std::lock_guard lock(m_rowGuard);
        m_rows[row].bar.SetPos(pos);
    }
    RowChanged(row);
}

void CProgressSurface::SetBarRange32(int row, int low, int high) {
    if (!ValidRow(row))
        return;
    {
        std::lock_guard lock(m_rowGuard);
        m_rows[row].bar.SetRange32(low, high);
    }
    RowChanged(row);
}

void CProgressSurface::StepBar(int row) {
    if (!ValidRow(row))
        return;
    {
        std::lock_guard lock(m_rowGuard);
        m_rows[row].bar.StepIt();
    }
    RowChanged(row);
}

std::pair<int, int> CProgressSurface::GetBarRange(int row) const {
    if (!ValidRow(row))
        return {0, 0};
    std::lock_guard lock(m_rowGuard);
    return {m_rows[row].bar.Low(), m_rows[row].bar.High()};
}

CWorkerRow CProgressSurface::Row(int row) const {
    if (!ValidRow(row))
        return {};
    std::lock_guard lock(m_rowGuard);
    return m_rows[row];
}

} // namespace pg
