/*
 * Holds the state every front end shares. CKeptText keeps the tail of an append-only text and
 * gives it offsets that count every byte ever appended. CProgressSurface keeps the title and log
 * texts under m_textGuard and the rows and totals under m_rowGuard. Each observer call stores its
 * data, releases the lock and only then tells the derived front end. Alongside are the formatters
 * for the status line and the JSON output.
 */
#include "display/ProgressSurface.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace pg {

void CKeptText::Append(std::string_view text) {
    // base is the offset of the first new byte, so a '\n' at position at in text ends a line at
    // offset base + at + 1.
    const std::size_t base = End();
    m_text.append(text);
    for (std::size_t at = text.find('\n'); at != std::string_view::npos;
         at = text.find('\n', at + 1))
        m_lineEnds.push_back(base + at + 1);
    // Whole lines go, the oldest first.
    std::size_t begin = m_dropped;
    // The byte test stops when the oldest line end is End() itself, so the last line is never
    // dropped. An unfinished line after the last '\n' is never dropped either. With maxLines 2 and
    // lines ending at 5, 9 and 14, begin becomes 5 and two lines stay.
    while (!m_lineEnds.empty() && (m_lineEnds.size() > m_maxLines ||
                                   (End() - begin > m_maxBytes && m_lineEnds.front() < End()))) {
        begin = m_lineEnds.front();
        m_lineEnds.pop_front();
    }
    if (begin == m_dropped)
        return;
    // Only m_start moves here; the dropped bytes stay in m_text until the erase below.
    m_start += begin - m_dropped;
    m_dropped = begin;
    // Erasing only once the dropped bytes outweigh the kept ones spreads the cost: with m_start at
    // 600 of 1000 bytes, 600 bytes go and m_start becomes 0.
    if (m_start > m_text.size() - m_start) {
        m_text.erase(0, m_start);
        m_start = 0;
    }
}

void CKeptText::Clear() {
    // Swapping with empty objects frees the memory as well. Resetting m_dropped puts old offsets
    // past End(), which TakeTextFrom treats as a restart.
    std::string().swap(m_text);
    std::deque<std::size_t>().swap(m_lineEnds);
    m_start = 0;
    m_dropped = 0;
}

// With m_dropped 100 and an offset of 40 the whole kept text is returned; an offset of 150 skips
// its first 50 kept bytes.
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

// text's lines, each with the line end the texts hold.
std::string AsLines(std::string_view text) {
    // Each '\n' becomes "\r\n" and one more "\r\n" ends the text, so "a\nb" gives "a\r\nb\r\n".
    std::string lines;
    lines.reserve(text.size() + 2);
    for (char c : text) {
        if (c == '\n')
            lines += '\r';
        lines += c;
    }
    lines += "\r\n";
    return lines;
}

} // namespace

CProgressSurface::CProgressSurface()
    : m_title(kKeptLines, kKeptBytes), m_log(kKeptLines, kKeptBytes) {}

CProgressSurface::~CProgressSurface() = default;

void CProgressSurface::AppendTitle(std::string_view text) {
    {
        // The lock is released before BoxChanged, because a front end that calls CopyText from
        // BoxChanged would otherwise block on this non-recursive mutex.
        std::lock_guard lock(m_textGuard);
        m_title.Append(text);
    }
    BoxChanged(kTitleBox);
}

void CProgressSurface::AppendLog(std::string_view text) {
    {
        std::lock_guard lock(m_textGuard);
        m_log.Append(text);
    }
    BoxChanged(kLogBox);
}

void CProgressSurface::AppendError(std::string_view text) {
    {
        std::lock_guard lock(m_textGuard);
        m_log.Append(text);
    }
    ErrorReported(text);
    BoxChanged(kLogBox);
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
    // How far the reader fell behind: at offset 30 with Begin() at 100 it gets 70, and From
    // returns the text from 100 on.
    if (skipped)
        *skipped = offset < text.Begin() ? text.Begin() - offset : 0;
    std::string out(text.From(offset));
    // The copy and the move to End() happen under one lock, so between calls no byte is missed or
    // taken twice.
    offset = text.End();
    return out;
}

std::size_t CProgressSurface::TextLength(int boxId) const {
    std::lock_guard lock(m_textGuard);
    return (boxId == kTitleBox ? m_title : m_log).End();
}

void CProgressSurface::TitleLine(std::string_view title) {
    AppendTitle(AsLines(title));
}

void CProgressSurface::LogLine(std::string_view text) {
    AppendLog(AsLines(text));
}

void CProgressSurface::RunErrorLine(std::string_view text) {
    AppendError(AsLines(text));
}

void CProgressSurface::TotalsUpdated(const CRunTotals& totals) {
    {
        std::lock_guard lock(m_rowGuard);
        m_totals = totals;
    }
    TotalsChanged();
}

CRunTotals CProgressSurface::Totals() const {
    std::lock_guard lock(m_rowGuard);
    return m_totals;
}

namespace {

// Fixed notation with decimals places, whatever the process's locale.
std::string Fixed(double value, int decimals) {
    // to_chars ignores the locale, so the decimal point stays '.'; if it fails, the result is "0".
    char buf[64];
    auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(buf, end) : std::string("0");
}

} // namespace

std::string FormatBytes(std::int64_t bytes) {
    // A negative count shows as "0 B".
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
    return Fixed(value, value < 99.95 ? 1 : 0) + " " + kUnits[unit];
}

std::string FormatDuration(double seconds) {
    // The negated comparison also rejects NaN, and the 1e12 cap keeps the cast to long long in
    // range. 3725.9 seconds truncates to 3725 and gives "1:02:05".
    if (!(seconds >= 0) || seconds > 1e12)
        return "";
    const auto whole = static_cast<long long>(seconds);
    const long long hours = whole / 3600;
    const int minutes = static_cast<int>(whole / 60 % 60);
    const int secs = static_cast<int>(whole % 60);
    char buf[64];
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
    line += std::to_string(t.saved) + " saved, " + std::to_string(t.queued) + " queued, ";
    // Only while requests are under way: the end's line counts what was done.
    if (t.phase == ERunPhase::Running && t.inFlight > 0)
        line += std::to_string(t.inFlight) + " in flight, ";
    line += std::to_string(t.failed) + " failed, " + FormatBytes(t.bytes) + ", " +
            FormatBytes(std::llround(std::max(t.bytesPerSecond, 0.0))) + "/s, " +
            Fixed(std::max(t.filesPerSecond, 0.0), 1) + " files/s, " + FormatDuration(t.elapsed) +
            " elapsed";
    // When secondsLeft is negative, the line has no estimate.
    if (t.phase == ERunPhase::Running && t.secondsLeft >= 0)
        line += ", about " + FormatDuration(t.secondsLeft) + " left";
    return line;
}

namespace {

// The length of the valid UTF-8 sequence at text[i] (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0.
std::size_t Utf8Sequence(std::string_view text, std::size_t i) {
    // Past the end, byte() gives 0 and cont() also checks the bound, so a sequence cut off at the
    // end of the text gives 0.
    const auto byte = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    const unsigned c = byte(0);
    const auto cont = [&](std::size_t k, unsigned low = 0x80, unsigned high = 0xBF) {
        const unsigned b = byte(k);
        return i + k < text.size() && b >= low && b <= high;
    };
    if (c < 0x80)
        return 1;
    // 0xC0 and 0xC1 are left out because they can only start overlong forms.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        // After 0xE0 the second byte must be at least 0xA0 (no overlong form); after 0xED at most
        // 0x9F, which excludes the surrogates U+D800 to U+DFFF.
        const bool second = c == 0xE0 ? cont(1, 0xA0) : c == 0xED ? cont(1, 0x80, 0x9F) : cont(1);
        return second && cont(2) ? 3 : 0;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        // After 0xF0 the second byte must be at least 0x90 (no overlong form); after 0xF4 at most
        // 0x8F, which keeps the value at or below U+10FFFF.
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
    // A status of 0 or below and an empty file name both become null; reason is left out when
    // empty.
    std::string out =
        "{\"number\":" + std::to_string(r.number) + ",\"address\":" + JsonQuoted(r.address) +
        ",\"outcome\":\"" + OutcomeName(r.outcome) +
        "\",\"status\":" + (r.status > 0 ? std::to_string(r.status) : std::string("null")) +
        ",\"bytes\":" + std::to_string(r.bytes) +
        ",\"file\":" + (r.file.empty() ? std::string("null") : JsonQuoted(r.file));
    if (!r.reason.empty())
        out += ",\"reason\":" + JsonQuoted(r.reason);
    out += '}';
    return out;
}

std::string SummaryJson(const CRunTotals& t, int exitStatus) {
    // The update figures are added only when t.update is set, and "new" takes its value from
    // t.added.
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

void CProgressSurface::RowProgress(int row, const CRowProgress& progress) {
    // A row outside 0 to kWorkerCount - 1 is ignored and no RowChanged is sent.
    if (row < 0 || row >= kWorkerCount)
        return;
    {
        std::lock_guard lock(m_rowGuard);
        m_rows[static_cast<std::size_t>(row)] = progress;
    }
    RowChanged(row);
}

CRowProgress CProgressSurface::Row(int row) const {
    if (row < 0 || row >= kWorkerCount)
        return {};
    std::lock_guard lock(m_rowGuard);
    return m_rows[static_cast<std::size_t>(row)];
}

} // namespace pg
