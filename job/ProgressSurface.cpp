/*
 * Holds what a run reports and hands it to a front end. The title and log texts sit in CKeptText
 * buffers under m_textGuard, and the log is also copied to an optional file with "\r\n" turned
 * into "\n". Worker rows and totals sit under m_rowGuard. Each setter changes state under its
 * guard and calls the matching virtual notification only after releasing it, so a front end can
 * call back to pull a copy. Free functions turn counts into rates, status lines and JSON records.
 */
#include "job/ProgressSurface.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pg {

// std::clamp needs low <= high, so a range with high below low collapses every position to low.
// With range 0..100, a position of 150 becomes 100.
void CProgressBar::SetPos(int pos) {
    m_nPos = std::clamp(pos, m_nLow, std::max(m_nLow, m_nHigh));
}

void CProgressBar::SetRange32(int low, int high) {
    m_nLow = low;
    m_nHigh = high;
    // Re-clamps the current position into the new range: position 80 under a new range 0..50
    // becomes 50.
    SetPos(m_nPos);
}

void CProgressBar::StepIt() {
    // The sum is taken in long long so that a position near INT_MAX plus the step cannot overflow.
    // With step 10 and high 100, position 90 steps to 100, and 100 steps to 110, which wraps to
    // low.
    long long next = static_cast<long long>(m_nPos) + m_nStep;
    m_nPos = next > m_nHigh ? m_nLow : static_cast<int>(next);
}

void CKeptText::Append(std::string_view text) {
    // Line ends are stored as absolute offsets, counted from the last Clear, not as indexes into
    // m_text.
    const std::size_t base = End();
    m_text.append(text);
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1))
        m_lineEnds.push_back(base + at + 1);
    // Whole lines go, the oldest first.
    std::size_t begin = m_dropped;
    // Drops the oldest line while more than m_maxLines are kept, or while the kept bytes exceed
    // m_maxBytes and that line does not end the text. A trailing piece without '\n' has no entry,
    // so it is never dropped. With maxLines 2 and lines ending at 5, 10 and 15, the line ending at
    // 5 goes and Begin() becomes 5.
    while (!m_lineEnds.empty() && (m_lineEnds.size() > m_maxLines ||
                                   (End() - begin > m_maxBytes && m_lineEnds.front() < End()))) {
        begin = m_lineEnds.front();
        m_lineEnds.pop_front();
    }
    if (begin == m_dropped)
        return;
    // Dropping only moves m_start; the bytes stay in m_text for now.
    m_start += begin - m_dropped;
    m_dropped = begin;
    // The dropped prefix is erased only once it is longer than the kept part, so copying stays
    // proportional to the bytes appended.
    if (m_start > m_text.size() - m_start) {
        m_text.erase(0, m_start);
        m_start = 0;
    }
}

void CKeptText::Clear() {
    // Swapping with empty containers frees their memory, which clear() would keep. Offsets restart
    // at 0.
    std::string().swap(m_text);
    std::deque<std::size_t>().swap(m_lineEnds);
    m_start = 0;
    m_dropped = 0;
}

// Offsets before Begin() clamp to it. With m_dropped 100 and m_start 40, offset 130 yields m_text
// from index 70 on.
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

// Each text keeps kKeptLines lines and at most 4 MiB, whichever limit binds first.
CProgressSurface::CProgressSurface()
    : m_title(kKeptLines, kKeptBytes), m_log(kKeptLines, kKeptBytes) {}

CProgressSurface::~CProgressSurface() {
    // Closing writes out a pending '\r' and the file's buffer.
    std::lock_guard lock(m_textGuard);
    CloseLogFileLocked();
}

void CProgressSurface::AppendTitle(std::string_view text) {
    {
        std::lock_guard lock(m_textGuard);
        m_title.Append(text);
    }
    // BoxChanged runs after the guard is released; std::mutex is not recursive, so a front end
    // calling CopyText from it would otherwise deadlock.
    BoxChanged(kTitleBox);
}

void CProgressSurface::AppendLog(std::string_view text) {
    AppendLogText(text);
    BoxChanged(kLogBox);
}

void CProgressSurface::AppendLogText(std::string_view text) {
    std::string error;
    {
        std::lock_guard lock(m_textGuard);
        m_log.Append(text);
        if (m_logFile)
            WriteLogFileLocked(text);
        // Takes any file error noted during this append, so that ErrorReported runs outside the
        // guard.
        error.swap(m_logFileError);
    }
    Report(error);
}

void CProgressSurface::LogFileErrorLocked(const std::string& line) {
    // The failure goes only to the in-memory log, never to the file that failed.
    m_log.Append(line);
    m_logFileError += line;
}

void CProgressSurface::Report(const std::string& error) {
    if (!error.empty())
        ErrorReported(error);
}

void CProgressSurface::ClearTexts() {
    std::lock_guard lock(m_textGuard);
    m_title.Clear();
    m_log.Clear();
}

std::string CProgressSurface::CopyText(int boxId) const {
    std::lock_guard lock(m_textGuard);
    // Any id other than kTitleBox selects the log.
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
    std::string error;
    bool opened = false;
    {
        std::lock_guard lock(m_textGuard);
        opened = OpenLogFileLocked(path, header);
        error.swap(m_logFileError);
    }
    Report(error);
    return opened;
}

bool CProgressSurface::OpenLogFileLocked(const std::string& path, std::string_view header) {
    // Any file already open is closed first, so a second open switches files.
    CloseLogFileLocked();
    // Never through a link, so that nothing outside the copy grows, and
    // non-blocking, so that a pipe under the name cannot hold the run; only a
    // regular file is written. O_CLOEXEC: the file is not handed to the
    // programs that open the copy.
    const int fd = ::open(path.c_str(),
                          O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
    struct stat st;
    // A non-regular file is reported as EINVAL. ELOOP comes from O_NOFOLLOW when the last path
    // component is a symbolic link; both get the "not a regular file" message.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // errno is read before close(), which may change it.
        const int error = fd < 0 ? errno : EINVAL;
        if (fd >= 0)
            ::close(fd);
        LogFileErrorLocked("Cannot write " + path + ": " +
                           (error == ELOOP || error == EINVAL
                                ? std::string("it is not a regular file; the run goes on "
                                              "without a log file")
                                : Reason(error)) +
                           "\r\n");
        return false;
    }
    // Non-blocking mode was needed only for the open; it is cleared so later writes wait rather
    // than fail with EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // "a+" keeps every write at the end and also allows reading, which the check for an unfinished
    // last line below needs.
    std::FILE* f = ::fdopen(fd, "a+b");
    if (!f) {
        const int error = errno;
        ::close(fd);
        LogFileErrorLocked("Cannot write " + path + ": " + Reason(error) + "\r\n");
        return false;
    }
    // setvbuf must come before any other operation on the stream.
    std::setvbuf(f, nullptr, _IOFBF, kLogFileBuffer);
    m_logFile = f;
    m_logPath = path;
    m_logCr = false;
    // A run cut short may have left its last line unfinished; the header
    // begins a line of its own.
    std::string line;
    // On an empty file fseek to -1 fails, so no extra newline is written.
    if (std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) != '\n')
        line = "\n";
    line.append(header);
    line += '\n';
    WriteLogFileLocked(line);
    // False when the header write failed, since WriteLogFileLocked then closes the file.
    return m_logFile != nullptr;
}

void CProgressSurface::FlushLogFile() {
    std::string error;
    {
        std::lock_guard lock(m_textGuard);
        if (m_logFile && std::fflush(m_logFile) != 0) {
            // errno is saved before CloseLogFileLocked, whose fclose may overwrite it. m_logPath
            // stays valid after the close for the message.
            const int why = errno;
            CloseLogFileLocked();
            LogFileErrorLocked("Cannot write " + m_logPath + ": " + Reason(why) + "\r\n");
        }
        error.swap(m_logFileError);
    }
    Report(error);
}

void CProgressSurface::CloseLogFile() {
    std::string error;
    {
        std::lock_guard lock(m_textGuard);
        CloseLogFileLocked();
        error.swap(m_logFileError);
    }
    Report(error);
}

void CProgressSurface::CloseLogFileLocked() {
    if (!m_logFile)
        return;
    // A '\r' held back from the last append is written as it is, since no '\n' followed it.
    if (m_logCr)
        std::fputc('\r', m_logFile);
    const bool ok = std::fclose(m_logFile) == 0;
    // errno is read straight after fclose, before string building can change it.
    const int error = errno;
    m_logFile = nullptr;
    if (!ok)
        LogFileErrorLocked("Cannot write " + m_logPath + ": " + Reason(error) + "\r\n");
}

void CProgressSurface::WriteLogFileLocked(std::string_view text) {
    if (text.empty())
        return;
    // Line ends as a Linux text file has them: "\r\n" becomes "\n".
    std::string out;
    // The extra byte is room for a held-back '\r'.
    out.reserve(text.size() + 1);
    // Finishes a '\r' from the previous append. "a\r" then "\nb" writes "a\nb", but "a\r" then "x"
    // writes "a\rx".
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
    // After a short write the file is closed and m_logFile is null, so later appends skip the
    // file.
    if (std::fwrite(out.data(), 1, out.size(), m_logFile) == out.size())
        return;
    const int error = errno;
    std::fclose(m_logFile);
    m_logFile = nullptr;
    LogFileErrorLocked("Cannot write " + m_logPath + ": " + Reason(error) + "\r\n");
}

void CProgressSurface::AppendError(std::string_view text) {
    AppendLogText(text);
    // ErrorReported receives the text even when writing it to the log file failed; that failure is
    // reported separately through Report.
    ErrorReported(text);
    BoxChanged(kLogBox);
}

void CProgressSurface::SetTotals(const CRunTotals& totals) {
    {
        std::lock_guard lock(m_rowGuard);
        m_totals = totals;
    }
    // TotalsChanged runs after m_rowGuard is released, so the front end can call Totals().
    TotalsChanged();
}

CRunTotals CProgressSurface::Totals() const {
    std::lock_guard lock(m_rowGuard);
    return m_totals;
}

namespace {

// Rates are measured over about this many seconds: long enough to smooth
// the pauses between pages, short enough to follow a change of pace.
constexpr double kRateWindow = 10;
// Over a shorter stretch of samples the queue's trend says too little for
// an estimate.
constexpr double kEstimateAfter = 5;

// Fixed notation with decimals places, whatever the process's locale.
std::string Fixed(double value, int decimals) {
    char buf[64];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    // to_chars ignores the locale, unlike printf. "0" is returned if the buffer is too small.
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

} // namespace

CRunTotals CTotalsMeter::Measure(CRunTotals counts, double seconds) {
    CRunTotals t = std::move(counts);
    t.elapsed = seconds;
    const CSample now{seconds, t.Finished(), t.bytes, t.queued};
    // Each call adds one sample; only the shrinking of queued, finished and bytes over the window
    // matters.
    m_samples.push_back(now);
    // The oldest sample kept is the newest one at least a window old.
    while (m_samples.size() > 2 && now.seconds - m_samples[1].seconds >= kRateWindow)
        m_samples.pop_front();
    t.bytesPerSecond = t.filesPerSecond = 0;
    t.secondsLeft = -1;
    // An ended run gets whole-run averages instead of the window rates.
    if (t.phase == ERunPhase::Ended) {
        if (seconds > 0) {
            t.bytesPerSecond = static_cast<double>(t.bytes) / seconds;
            t.filesPerSecond = static_cast<double>(t.Finished()) / seconds;
        }
        return t;
    }
    const CSample& base = m_samples.front();
    const double span = now.seconds - base.seconds;
    // A span of zero happens for the first sample: rates stay 0 and there is no estimate.
    if (span <= 0)
        return t;
    t.bytesPerSecond = static_cast<double>(now.bytes - base.bytes) / span;
    t.filesPerSecond = static_cast<double>(now.finished - base.finished) / span;
    // The queue shrinks by what is fetched and grows by what the pages
    // name: only its net shrinking says when it will be empty. A queue that
    // grows or holds still gives no estimate.
    if (span >= kEstimateAfter && now.queued > 0) {
        // With 500 queued at the base, 400 now and a span of 10, drain is 10 per second, giving 40
        // seconds left.
        const double drain = static_cast<double>(base.queued - now.queued) / span;
        if (drain > 0)
            t.secondsLeft = static_cast<double>(now.queued) / drain;
    }
    return t;
}

std::string FormatBytes(std::int64_t bytes) {
    if (bytes < 1024)
        return std::to_string(std::max<std::int64_t>(bytes, 0)) + " B";
    static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Whatever would round up to 1024 is shown in the next unit.
    while (value >= 1023.5 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    // Values from 99.95 up would print "100.0", so they get no decimal.
    return Fixed(value, value < 99.95 ? 1 : 0) + " " + kUnits[unit];
}

std::string FormatDuration(double seconds) {
    // The negated test also rejects NaN. The upper bound keeps the cast to long long in range.
    if (!(seconds >= 0) || seconds > 1e12)
        return "";
    const auto whole = static_cast<long long>(seconds);
    const long long hours = whole / 3600;
    const int minutes = static_cast<int>(whole / 60 % 60);
    const int secs = static_cast<int>(whole % 60);
    char buf[64];
    // 3723 seconds gives "1:02:03"; 75 gives "1:15".
    if (hours > 0)
        std::snprintf(buf, sizeof buf, "%lld:%02d:%02d", hours, minutes, secs);
    else
        std::snprintf(buf, sizeof buf, "%d:%02d", minutes, secs);
    return buf;
}

std::string FormatTotals(const CRunTotals& t) {
    if (t.phase == ERunPhase::Idle)
        return "";
    std::string line;
    if (t.update)
        line =
            std::to_string(t.checked) + " checked, " + std::to_string(t.unchanged) + " unchanged, ";
    // Negative rates print as 0. The byte rate is rounded to whole bytes before formatting.
    line += std::to_string(t.saved) + " saved, " + std::to_string(t.queued) + " queued, " +
            std::to_string(t.failed) + " failed, " + FormatBytes(t.bytes) + ", " +
            FormatBytes(std::llround(std::max(t.bytesPerSecond, 0.0))) + "/s, " +
            Fixed(std::max(t.filesPerSecond, 0.0), 1) + " files/s, " + FormatDuration(t.elapsed) +
            " elapsed";
    // The estimate is left out once the run has ended.
    if (t.phase == ERunPhase::Running && t.secondsLeft >= 0)
        line += ", about " + FormatDuration(t.secondsLeft) + " left";
    return line;
}

const char* OutcomeName(EFetchOutcome outcome) {
    switch (outcome) {
    case EFetchOutcome::Saved:
        return "saved";
    case EFetchOutcome::Skipped:
        return "skipped";
    case EFetchOutcome::Failed:
        return "failed";
    case EFetchOutcome::Cancelled:
        return "cancelled";
    case EFetchOutcome::Stopped:
        return "stopped";
    case EFetchOutcome::Unchanged:
        return "unchanged";
    case EFetchOutcome::Gone:
        return "gone";
    }
    // Reached only for a value outside the named enumerators.
    return "unknown";
}

namespace {

// The length of the valid UTF-8 sequence at text[i] (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0.
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) {
        // Past the end of text this yields 0, and cont checks the bound itself, so a truncated
        // sequence never counts.
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const unsigned c = byte(0);
    const auto cont = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned b = byte(k);
        return i + k < text.size() && b >= low && b <= high;
    };
    if (c < 0x80)
        return 1;
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // E0 needs a second byte A0..BF (no overlong forms), and ED needs 80..9F (no surrogates).
        const bool second = c == 0xE0 ? cont(1, 0xA0) : c == 0xED ? cont(1, 0x80, 0x9F) : cont(1);
        return second && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // F0 needs 90..BF (no overlong forms), and F4 needs 80..8F (nothing past U+10FFFF). C0,
        // C1, F5..FF and stray continuation bytes fall through to 0.
        const bool second = c == 0xF0 ? cont(1, 0x90) : c == 0xF4 ? cont(1, 0x80, 0x8F) : cont(1);
        return second && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

void AppendEscapedByte(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789abcdef";
    out += "\\u00";
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

} // namespace

std::string JsonQuoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            AppendEscapedByte(out, c);
            ++i;
        } else if (const std::size_t n = Utf8Sequence(text, i); n > 0) {
            out.append(text, i, n);
            i += n;
        } else {
            AppendEscapedByte(out, c);
            ++i;
        }
    }
    out += '"';
    return out;
}

std::string FetchJson(const CFetchReport& r) {
    // A status of 0 or below and an empty file become JSON null. The outcome name is fixed ASCII,
    // so it is not escaped.
    std::string out =
        "{\"number\":" + std::to_string(r.number) + ",\"address\":" + JsonQuoted(r.address) +
        ",\"outcome\":\"" + OutcomeName(r.outcome) +
        "\",\"status\":" + (r.status > 0 ? std::to_string(r.status) : std::string("null")) +
        ",\"bytes\":" + std::to_string(r.bytes) +
        ",\"file\":" + (r.file.empty() ? std::string("null") : JsonQuoted(r.file));
    // "reason" is left out, not null, when empty.
    if (!r.reason.empty())
        out += ",\"reason\":" + JsonQuoted(r.reason);
    out += '}';
    return out;
}

std::string SummaryJson(const CRunTotals& t, int exitStatus) {
    // "seconds" has one decimal, with negatives shown as 0.0. The update figures are added only
    // for an update, and added is written under the key "new".
    return "{\"summary\":{\"saved\":" + std::to_string(t.saved) +
           ",\"skipped\":" + std::to_string(t.skipped) + ",\"failed\":" + std::to_string(t.failed) +
           ",\"cancelled\":" + std::to_string(t.cancelled) +
           ",\"queued\":" + std::to_string(t.queued) + ",\"bytes\":" + std::to_string(t.bytes) +
           ",\"seconds\":" + Fixed(std::max(t.elapsed, 0.0), 1) +
           ",\"folder\":" + (t.folder.empty() ? std::string("null") : JsonQuoted(t.folder)) +
           (t.update
                ? ",\"checked\":" + std::to_string(t.checked) + ",\"unchanged\":" +
                      std::to_string(t.unchanged) + ",\"updated\":" + std::to_string(t.updated) +
                      ",\"repaired\":" + std::to_string(t.repaired) +
                      ",\"new\":" + std::to_string(t.added) + ",\"gone\":" + std::to_string(t.gone)
                : std::string()) +
           ",\"exit_status\":" + std::to_string(exitStatus) + "}}";
}

namespace {
bool ValidRow(int row) {
    return row >= 0 && row < kWorkerCount;
}
} // namespace

void CProgressSurface::SetRowLabel(int row, std::string_view text) {
    // Invalid rows return before locking and never call RowChanged.
    if (!ValidRow(row))
        return;
    {
        std::lock_guard lock(m_rowGuard);
        m_rows[row].label.assign(text);
    }
    // RowChanged runs after m_rowGuard is released, like TotalsChanged.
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
    // Returns a copy, so the caller reads it without holding m_rowGuard.
    return m_rows[row];
}

EResumeAnswer CProgressSurface::AskResume(const std::string& text) {
    // This default never answers Update or Cancel.
    return AskYesNo(EQuestion::Resume, text) ? EResumeAnswer::Continue : EResumeAnswer::Fresh;
}

} // namespace pg
