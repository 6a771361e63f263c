#include "job/ProgressSurface.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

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

void CKeptText::Append(std::string_view text) {
    const std::size_t base = End();
    m_text.append(text);
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1))
        m_lineEnds.push_back(base + at + 1);
    // Whole lines go, the oldest first.
    std::size_t begin = m_dropped;
    while (!m_lineEnds.empty() && (m_lineEnds.size() > m_maxLines ||
                                   (End() - begin > m_maxBytes && m_lineEnds.front() < End()))) {
        begin = m_lineEnds.front();
        m_lineEnds.pop_front();
    }
    if (begin == m_dropped)
        return;
    m_start += begin - m_dropped;
    m_dropped = begin;
    if (m_start > m_text.size() - m_start) {
        m_text.erase(0, m_start);
        m_start = 0;
    }
}

void CKeptText::Clear() {
    std::string().swap(m_text);
    std::deque<std::size_t>().swap(m_lineEnds);
    m_start = 0;
    m_dropped = 0;
}

std::string_view CKeptText::From(std::size_t offset) const {
    if (offset >= End())
        return {};
    std::string_view kept(m_text);
    kept.remove_prefix(m_start);
    if (offset > m_dropped)
        kept.remove_prefix(offset - m_dropped);
    return kept;
}

namespace {

// Lines are short; the byte limit only stops a few huge lines from holding
// much memory.
constexpr std::size_t kKeptBytes = 4u << 20;
// The log file is written in large pieces: a line of every fetch must not
// cost a system call.
constexpr std::size_t kLogFileBuffer = 64u << 10;

std::string Reason(int error) {
    return std::strerror(error);
}

} // namespace

CProgressSurface::CProgressSurface()
    : m_title(kKeptLines, kKeptBytes), m_log(kKeptLines, kKeptBytes) {}

CProgressSurface::~CProgressSurface() {
    std::lock_guard lock(m_textGuard);
    CloseLogFileLocked();
}

void CProgressSurface::AppendTitle(std::string_view text) {
    std::lock_guard lock(m_textGuard);
    m_title.Append(text);
}

void CProgressSurface::AppendLog(std::string_view text) {
    std::lock_guard lock(m_textGuard);
    m_log.Append(text);
    if (m_logFile)
        WriteLogFileLocked(text);
}

void CProgressSurface::ClearTexts() {
    std::lock_guard lock(m_textGuard);
    m_title.Clear();
    m_log.Clear();
}

std::string CProgressSurface::CopyText(int boxId) const {
    std::lock_guard lock(m_textGuard);
    return std::string((boxId == kTitleBox ? m_title : m_log).From(0));
}

std::string CProgressSurface::CopyTextFrom(int boxId, std::size_t offset) const {
    std::lock_guard lock(m_textGuard);
    return std::string((boxId == kTitleBox ? m_title : m_log).From(offset));
}

std::string CProgressSurface::TakeTextFrom(int boxId, std::size_t& offset,
                                           std::size_t* skipped) const {
    std::lock_guard lock(m_textGuard);
    const CKeptText& text = boxId == kTitleBox ? m_title : m_log;
    // An offset past the end is from before the text was emptied: the
    // reader starts anew.
    if (offset > text.End())
        offset = 0;
    if (skipped)
        *skipped = offset < text.Begin() ? text.Begin() - offset : 0;
    std::string out(text.From(offset));
    offset = text.End();
    return out;
}

std::size_t CProgressSurface::TextLength(int boxId) const {
    std::lock_guard lock(m_textGuard);
    return (boxId == kTitleBox ? m_title : m_log).End();
}

bool CProgressSurface::OpenLogFile(const std::string& path, std::string_view header) {
    std::lock_guard lock(m_textGuard);
    CloseLogFileLocked();
    // 'e': the file is not handed to the programs that open the copy.
    std::FILE* f = std::fopen(path.c_str(), "a+be");
    if (!f) {
        m_log.Append("Cannot write " + path + ": " + Reason(errno) + "\r\n");
        return false;
    }
    std::setvbuf(f, nullptr, _IOFBF, kLogFileBuffer);
    m_logFile = f;
    m_logPath = path;
    m_logCr = false;
    // A run cut short may have left its last line unfinished; the header
    // begins a line of its own.
    std::string line;
    if (std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) != '\n')
        line = "\n";
    line.append(header);
    line += '\n';
    WriteLogFileLocked(line);
    return m_logFile != nullptr;
}

void CProgressSurface::FlushLogFile() {
    std::lock_guard lock(m_textGuard);
    if (m_logFile && std::fflush(m_logFile) != 0) {
        const int error = errno;
        CloseLogFileLocked();
        m_log.Append("Cannot write " + m_logPath + ": " + Reason(error) + "\r\n");
    }
}

void CProgressSurface::CloseLogFile() {
    std::lock_guard lock(m_textGuard);
    CloseLogFileLocked();
}

void CProgressSurface::CloseLogFileLocked() {
    if (!m_logFile)
        return;
    if (m_logCr)
        std::fputc('\r', m_logFile);
    const bool ok = std::fclose(m_logFile) == 0;
    const int error = errno;
    m_logFile = nullptr;
    if (!ok)
        m_log.Append("Cannot write " + m_logPath + ": " + Reason(error) + "\r\n");
}

void CProgressSurface::WriteLogFileLocked(std::string_view text) {
    if (text.empty())
        return;
    // Line ends as a Linux text file has them: "\r\n" becomes "\n".
    std::string out;
    out.reserve(text.size() + 1);
    if (m_logCr && text.front() != '\n')
        out += '\r';
    m_logCr = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out += text[i];
        } else if (i + 1 == text.size()) {
            m_logCr = true;
        } else if (text[i + 1] != '\n') {
            out += '\r';
        }
    }
    if (std::fwrite(out.data(), 1, out.size(), m_logFile) == out.size())
        return;
    const int error = errno;
    std::fclose(m_logFile);
    m_logFile = nullptr;
    m_log.Append("Cannot write " + m_logPath + ": " + Reason(error) + "\r\n");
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

EResumeAnswer CProgressSurface::AskResume(const std::string& text) {
    return AskYesNo(EQuestion::Resume, text) ? EResumeAnswer::Continue : EResumeAnswer::Fresh;
}

} // namespace pg
