#pragma once
// The one surface through which the engine reports: the page-title text and
// the log text, and five worker rows of a label and a progress bar. The
// window, the console front end and the tests each derive from it and show
// it in their own way.
//
// Everything here may be called from the run thread and the workers. The two
// texts only grow during a run, but only their last kKeptLines lines stay in
// memory: a large site logs a line or two for every fetch. Byte offsets into
// a text count every byte appended since it was last emptied, dropped ones
// too, so that a front end reading by offset knows when it fell behind. The
// whole log also goes to the run's log file while one is open. Every append
// and every copy goes through one guard. Front ends are told that something
// changed and pull what they show, at their own pace: a fetch can change its
// row after every 1024-byte chunk.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>

namespace pg {

constexpr int kWorkerCount = 5;
constexpr int kTitleBox = 1002; // "&Page title:"
constexpr int kLogBox = 1003;   // "&Analyze result:"
// Lines of each text kept in memory (and shown by the front ends).
constexpr std::size_t kKeptLines = 10000;
// "pagegatherer.log" in the site folder: the whole log of every run there.
constexpr const char* kLogFileName = "pagegatherer.log";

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

// The semantics of the platform's progress bar that the fetch relies on:
// range 0..100 and step 10 by default, positions clamped to the range, and a
// step past the top wraps to the bottom.
class CProgressBar {
public:
    void SetPos(int pos);
    void SetRange32(int low, int high);
    void StepIt();
    int Low() const { return m_nLow; }
    int High() const { return m_nHigh; }
    int Pos() const { return m_nPos; }
    int Step() const { return m_nStep; }

private:
    int m_nLow = 0;
    int m_nHigh = 100;
    int m_nPos = 0;
    int m_nStep = 10;
};

struct CWorkerRow {
    std::string label;
    CProgressBar bar;
};

// Where a run stands, as its totals show it.
enum class ERunPhase {
    Idle,    // no run has reported yet: nothing to show
    Running, // the workers are at it
    Ended,   // the run is over; the figures are final
};

// The figures of one run at one moment. The counts come from the engine's
// counters; the rates and the estimate from CTotalsMeter.
struct CRunTotals {
    ERunPhase phase = ERunPhase::Idle;
    std::int64_t saved = 0;
    std::int64_t skipped = 0;
    std::int64_t failed = 0;
    std::int64_t cancelled = 0;
    // Known addresses that no worker has taken yet.
    std::int64_t queued = 0;
    // Bytes received for the saved files.
    std::int64_t bytes = 0;
    // An update's figures: addresses of the copy asked for again so far,
    // and those that came back unchanged, changed, damaged in the copy
    // (repaired), new to it and gone from the site. All 0 outside an update.
    bool update = false;
    std::int64_t checked = 0;
    std::int64_t unchanged = 0;
    std::int64_t updated = 0;
    std::int64_t repaired = 0;
    std::int64_t added = 0;
    std::int64_t gone = 0;
    double elapsed = 0; // seconds since the run began
    // Over the last few seconds while the run goes on, over the whole run
    // once it has ended.
    double bytesPerSecond = 0;
    double filesPerSecond = 0;
    // Below 0: no estimate worth showing.
    double secondsLeft = -1;
    // The site folder, absolute; set once the run has entered it.
    std::string folder;
    // The run's summary line (without its line end), once it has ended.
    std::string summary;

    // An unchanged or gone file ends its fetch as surely as a saved one: an
    // update's rate counts them.
    std::int64_t Finished() const {
        return saved + skipped + failed + cancelled + unchanged + gone;
    }
};

// Turns the counts sampled a few times a second into rates and an estimate
// of the time left. Times are given, never read, so that it can be tested.
class CTotalsMeter {
public:
    // counts holds the counts at seconds since the run began; the rest of
    // what is returned is measured.
    CRunTotals Measure(CRunTotals counts, double seconds);

private:
    struct CSample {
        double seconds;
        std::int64_t finished;
        std::int64_t bytes;
        std::int64_t queued;
    };
    std::deque<CSample> m_samples;
};

// "512 B", "1.5 KB", "12.3 MB", "140 GB": 1024 to the next unit.
std::string FormatBytes(std::int64_t bytes);
// "0:07", "12:34", "1:02:03"; "" for a negative time.
std::string FormatDuration(double seconds);
// The status line: "12 saved, 340 queued, 1 failed, 3.4 MB, 1.2 MB/s,
// 25.0 files/s, 0:42 elapsed, about 1:10 left"; an update's begins "300
// checked, 290 unchanged, ". "" while Idle.
std::string FormatTotals(const CRunTotals& totals);

// How one fetch ended, as reported to the front ends. Stopped: cut short by
// the stop (or by a copy that cannot be written): a later run fetches it.
// Unchanged and Gone end the fetches of an update: the saved file was
// current, or the server has the address no more (the file is kept).
enum class EFetchOutcome { Saved, Skipped, Failed, Cancelled, Stopped, Unchanged, Gone };
// "saved", "skipped", "failed", "cancelled", "stopped", "unchanged", "gone".
const char* OutcomeName(EFetchOutcome outcome);

// One finished fetch.
struct CFetchReport {
    int number = 0;      // the address's index in the list
    std::string address; // absolute: "http://host:port/path"
    EFetchOutcome outcome = EFetchOutcome::Saved;
    int status = 0;         // the HTTP status; 0 when no response came
    std::int64_t bytes = 0; // bytes received
    std::string file;       // the saved file, absolute; "" when none
    std::string reason;     // why it failed or stopped; "" otherwise
};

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

// The run's questions to the user.
enum class EQuestion {
    Resume, // "This website has been downloaded, do you want to continue ..."
    View,   // "Download finish. Do you want to view the download files?"
};

// The answers to the resume question: start afresh (the old copy goes to
// the trash), continue it, or bring a finished copy up to date; Cancel when
// the question was dismissed (Esc, the close button, the end of the
// console's input): the run ends at once and changes nothing.
enum class EResumeAnswer { Fresh, Continue, Update, Cancel };

class CProgressSurface {
public:
    CProgressSurface();
    virtual ~CProgressSurface();
    CProgressSurface(const CProgressSurface&) = delete;
    CProgressSurface& operator=(const CProgressSurface&) = delete;

    // Each append tells the front end (BoxChanged) once the text has it.
    void AppendTitle(std::string_view text);
    // Also writes text to the log file when one is open.
    void AppendLog(std::string_view text);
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

    // The log file: from OpenLogFile to CloseLogFile every appended log line
    // also goes to the file at path (opened for appending, '\r\n' written
    // as '\n'), after header as a line of its own. A file that cannot be
    // opened or written is noted in the log, and the run goes on without it.
    bool OpenLogFile(const std::string& path, std::string_view header);
    // Writes out what is buffered, so that a crash loses little.
    void FlushLogFile();
    void CloseLogFile();

    // An error of the whole run (not of one fetch): goes to the log like
    // any line, and to ErrorReported.
    void AppendError(std::string_view text);

    // The run's totals: set a few times a second at most (never once per
    // fetch), then TotalsChanged.
    void SetTotals(const CRunTotals& totals);
    CRunTotals Totals() const;

    // Rows, 0 to 4. Out-of-range rows are ignored.
    void SetRowLabel(int row, std::string_view text);
    void SetBarPos(int row, int pos);
    void SetBarRange32(int row, int low, int high);
    void StepBar(int row);
    // The bar's range as (low, high).
    std::pair<int, int> GetBarRange(int row) const;
    CWorkerRow Row(int row) const;

    // Front ends. Called on the engine's threads, without any lock of the
    // engine held; must not block for long.
    // The box's text changed and should be shown whole, scrolled to its end.
    virtual void BoxChanged(int boxId) = 0;
    // A row's label or bar changed.
    virtual void RowChanged(int row) = 0;
    // A question of the run; true for Yes. May block until answered.
    virtual bool AskYesNo(EQuestion question, const std::string& text) = 0;
    // The resume question, which has a third answer. A front end without
    // an Update choice leaves it to AskYesNo: Yes continues, No is Fresh.
    virtual EResumeAnswer AskResume(const std::string& text);
    // Open the copy: a page in the browser (isPage) or the folder in the file
    // manager. path is absolute.
    virtual void ViewCopy(const std::string& path, bool isPage) = 0;
    // The totals changed (Totals() has them).
    virtual void TotalsChanged() {}
    // A fetch has ended; called on the worker that ran it, once per fetch.
    virtual void FetchFinished(const CFetchReport&) {}
    // text (one line, its line end included) was given to AppendError.
    virtual void ErrorReported(std::string_view) {}

private:
    // AppendLog without telling the front end.
    void AppendLogText(std::string_view text);
    // Under m_textGuard.
    bool OpenLogFileLocked(const std::string& path, std::string_view header);
    void WriteLogFileLocked(std::string_view text);
    void CloseLogFileLocked();
    // A failure of the log file: into the log now, and kept in
    // m_logFileError for the caller to take and hand to ErrorReported
    // (Report) once the guard is released.
    void LogFileErrorLocked(const std::string& line);
    void Report(const std::string& error);
    mutable std::mutex m_textGuard;
    CKeptText m_title;
    CKeptText m_log;
    std::FILE* m_logFile = nullptr;
    std::string m_logPath;
    // A '\r' that ended the last append: written with the next one unless
    // that begins with '\n'.
    bool m_logCr = false;
    std::string m_logFileError;
    mutable std::mutex m_rowGuard;
    std::array<CWorkerRow, kWorkerCount> m_rows;
    CRunTotals m_totals; // under m_rowGuard
};

} // namespace pg
