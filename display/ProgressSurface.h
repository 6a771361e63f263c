#pragma once
// What the front ends keep of a run: the page-title text and the log text,
// the five worker rows and the run's totals, as the run's observer. The
// window, the console front end and the tests each derive from it and show
// it in their own way.
//
// The engine's threads call it. The two texts only grow during a run, but
// only their last kKeptLines lines stay in memory: a large site logs a line
// or two for every fetch. Byte offsets into a text count every byte appended
// since it was last emptied, dropped ones too, so that a front end reading by
// offset knows when it fell behind. Each line is kept with the line end
// "\r\n". Every append and every copy goes through one guard. Front ends are
// told that something changed and pull what they show, at their own pace: a
// fetch can change its row after every 1024-byte chunk.

#include "job/RunObserver.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace pg {

constexpr int kTitleBox = 1002; // "&Page title:"
constexpr int kLogBox = 1003;   // "&Analyze result:"
// Lines of each text kept in memory (and shown by the front ends).
constexpr std::size_t kKeptLines = 10000;

// A text of which only the last lines are kept. Offsets count every byte
// ever appended; what lies before Begin() was dropped.
class CKeptText {
public:
    // Keeps at most maxLines complete lines (ending in '\n'), and drops old
    // ones also while the kept text is larger than maxBytes (a line is never
    // cut: one longer line is kept whole).
    CKeptText(std::size_t maxLines, std::size_t maxBytes)
        : m_maxLines(maxLines), m_maxBytes(maxBytes) {}
    void Append(std::string_view text);
    void Clear();
    // The offset of the oldest kept byte and the offset just past the end.
    std::size_t Begin() const { return m_dropped; }
    std::size_t End() const { return m_dropped + (m_text.size() - m_start); }
    // The kept text from offset on (from Begin() when offset lies before it).
    std::string_view From(std::size_t offset) const;

private:
    std::size_t m_maxLines;
    std::size_t m_maxBytes;
    // m_text[m_start..] is kept; the bytes before it are dropped and erased
    // once they outweigh the kept ones, so each byte is moved about once.
    std::string m_text;
    std::size_t m_start = 0;
    std::size_t m_dropped = 0;
    // The offsets just past each kept line's '\n'.
    std::deque<std::size_t> m_lineEnds;
};

// "512 B", "1.5 KB", "12.3 MB", "140 GB": 1024 to the next unit.
std::string FormatBytes(std::int64_t bytes);
// "0:07", "12:34", "1:02:03"; "" for a negative time.
std::string FormatDuration(double seconds);
// The status line: "12 saved, 340 queued, 1 failed, 3.4 MB, 1.2 MB/s,
// 25.0 files/s, 0:42 elapsed, about 1:10 left"; an update's begins "300
// checked, 290 unchanged, ". "" while Idle.
std::string FormatTotals(const CRunTotals& totals);

// text as a JSON string, quotes included. Bytes that are not part of valid
// UTF-8 are taken as Latin-1 and escaped ("\u00e9"), as are control bytes,
// so that any byte string gives valid JSON.
std::string JsonQuoted(std::string_view text);
// The report as one JSON object, without a line end.
std::string FetchJson(const CFetchReport& report);
// {"summary":{...}} with the totals and the program's exit status; an
// update's also with its figures ("checked", "unchanged", "updated",
// "repaired", "new", "gone").
std::string SummaryJson(const CRunTotals& totals, int exitStatus);

class CProgressSurface : public IRunObserver {
public:
    CProgressSurface();
    ~CProgressSurface() override;
    CProgressSurface(const CProgressSurface&) = delete;
    CProgressSurface& operator=(const CProgressSurface&) = delete;

    // Each append tells the front end (BoxChanged) once the text has it.
    void AppendTitle(std::string_view text);
    void AppendLog(std::string_view text);
    // An error of the whole run (not of one fetch): goes to the log like
    // any line, and to ErrorReported.
    void AppendError(std::string_view text);
    // Empties both texts; only between runs.
    void ClearTexts();
    // A copy of the box's kept text (the title for kTitleBox, else the log).
    std::string CopyText(int boxId) const;
    // The kept text of the box from byte offset on; "" when offset is at or
    // past its end. Lets a front end take only what was appended since it
    // looked.
    std::string CopyTextFrom(int boxId, std::size_t offset) const;
    // The same, and offset moves to the end of the text; skipped receives
    // how many bytes from offset on were dropped before they were taken.
    std::string TakeTextFrom(int boxId, std::size_t& offset, std::size_t* skipped = nullptr) const;
    // The offset just past the end of the box's text.
    std::size_t TextLength(int boxId) const;

    // The run's last totals.
    CRunTotals Totals() const;
    // Rows, 0 to 4; an empty row for any other.
    CRowProgress Row(int row) const;

    // The run's observer: each line goes to its text with the line end
    // "\r\n" (a text of several lines gets one after each), the rows and
    // totals are kept, and the front end is told.
    void TitleLine(std::string_view title) override;
    void LogLine(std::string_view text) override;
    void RunErrorLine(std::string_view text) override;
    void RowProgress(int row, const CRowProgress& progress) override;
    void TotalsUpdated(const CRunTotals& totals) override;
    // Front ends that show fetches one by one take them here.
    void FetchFinished(const CFetchReport&) override {}

    // Front ends. Called on the engine's threads, without any lock of the
    // engine held; must not block for long.
    // The box's text changed and should be shown whole, scrolled to its end.
    virtual void BoxChanged(int boxId) = 0;
    // A row's label or bar changed.
    virtual void RowChanged(int row) = 0;
    // The totals changed (Totals() has them).
    virtual void TotalsChanged() {}
    // text (its lines, each with its line end) was given to AppendError.
    virtual void ErrorReported(std::string_view) {}

private:
    mutable std::mutex m_textGuard;
    CKeptText m_title;
    CKeptText m_log;
    mutable std::mutex m_rowGuard;
    std::array<CRowProgress, kWorkerCount> m_rows;
    CRunTotals m_totals; // under m_rowGuard
};

} // namespace pg
