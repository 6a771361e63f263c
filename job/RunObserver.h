#pragma once
// What a run tells the front end that follows it, as plain values, and the
// interface through which it tells it. The engine keeps none of what a front
// end shows: every line, row and total is handed over once, and the front
// end keeps what it wants of it.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace pg {

constexpr int kWorkerCount = 5;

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
    // Requests sent and not yet answered in full, while the run is under way.
    std::int64_t inFlight = 0;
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

// What a worker's row shows: the address it fetches and how far it got,
// pos on a bar from low to high.
struct CRowProgress {
    std::string label;
    int low = 0;
    int high = 100;
    int pos = 0;
};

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

// The front end of a run. Every call comes on one of the engine's threads
// (the run's or a worker's), never under a lock of the list or the counters,
// so a call may take the front end's own locks and block for a question; all
// but the questions should return soon, as a worker waits meanwhile. The log
// lines (LogLine and RunErrorLine) come one at a time, in the order the
// run's log file has them: they must not log through the job themselves.
class IRunObserver {
public:
    virtual ~IRunObserver() = default;

    // A page's title, without a line end.
    virtual void TitleLine(std::string_view title) = 0;
    // A line of the log without its line end; lines told together (the links
    // of a page) come as one text, split at '\n'.
    virtual void LogLine(std::string_view text) = 0;
    // An error of the whole run, not of one fetch: a line of the log that
    // the front end may also show on its own.
    virtual void RunErrorLine(std::string_view text) = 0;
    // Worker row's label or bar changed; progress is the row as it is now.
    virtual void RowProgress(int row, const CRowProgress& progress) = 0;
    // The run's totals, a few times a second at most (never once per fetch).
    virtual void TotalsUpdated(const CRunTotals& totals) = 0;
    // A fetch has ended; called on the thread that did its page work, once
    // per fetch.
    virtual void FetchFinished(const CFetchReport& report) = 0;
    // A question of the run; true for Yes. May block until answered.
    virtual bool AskYesNo(EQuestion question, const std::string& text) = 0;
    // The resume question, which has a third answer. A front end without
    // an Update choice leaves it to AskYesNo: Yes continues, No is Fresh.
    virtual EResumeAnswer AskResume(const std::string& text);
    // Open the copy: a page in the browser (isPage) or the folder in the file
    // manager. path is absolute.
    virtual void ViewCopy(const std::string& path, bool isPage) = 0;
};

} // namespace pg
