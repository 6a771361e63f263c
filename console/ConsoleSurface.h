#pragma once
// The progress surface on a terminal or a pipe. Every line appended to the
// log is printed as its own line, page titles as "title: ..." lines. On a
// terminal, six status lines (what each worker fetches and how far it got,
// then the run's totals) stay at the top of the screen while the log
// scrolls below them. Quiet, only the summary and the errors are printed;
// as JSON, one object a line for every finished fetch and one for the end.
//
// The engine's threads only mark what changed; one printer thread of this
// surface writes everything, so that a slow terminal never holds a fetch up
// and the status lines are redrawn at most a few times a second however
// fast the rows change.

#include "display/ProgressSurface.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace pg {

// What goes to standard output.
enum class EConsoleOutput {
    Log,   // the log and the titles (and on a terminal the status lines)
    Quiet, // the summary line only; errors on standard error
    Json,  // one JSON object per finished fetch, then the summary object
};

struct CConsoleConfig {
    EConsoleOutput output = EConsoleOutput::Log;
    // Standard output is a terminal: draw the status lines and keep control
    // bytes of the site's text away from it.
    bool terminal = false;
    // The questions may be asked on standard input (it is a terminal).
    bool askOnInput = false;
    // The answers given on the command line.
    std::optional<bool> resume;
    // --update: the resume question is answered "Update".
    bool update = false;
    std::optional<bool> view;
    // A desktop to open the copy on ($DISPLAY or $WAYLAND_DISPLAY).
    bool display = false;
};

class CConsoleSurface : public CProgressSurface {
public:
    explicit CConsoleSurface(const CConsoleConfig& config, std::FILE* out = stdout,
                             std::FILE* err = stderr);
    ~CConsoleSurface() override;

    // Prepares the terminal and starts the printer. Call once, before the run.
    void Begin();
    // Prints whatever is left, draws the rows a last time, gives the terminal
    // back and stops the printer. Safe to call more than once.
    void Finish();
    // After Finish: what quiet and JSON output end with, the summary line
    // or the summary object with the program's exit status.
    void End(int exitStatus);

    // From the signal watcher: a stop was asked for (a pending question gets
    // its default answer), or the terminal changed its size.
    void StopRequested();
    void TerminalResized();
    // A line for the user on standard error, kept in order with the output.
    void Notice(const std::string& text);
    // The same for a line that may hold the site's bytes (an address, a
    // file name): its control bytes are replaced.
    void ErrorLine(const std::string& text) { Notice(ForTerminal(text)); }

    void BoxChanged(int boxId) override;
    void RowChanged(int row) override;
    bool AskYesNo(EQuestion question, const std::string& text) override;
    EResumeAnswer AskResume(const std::string& text) override;
    void ViewCopy(const std::string& path, bool isPage) override;
    void TotalsChanged() override;
    void FetchFinished(const CFetchReport& report) override;
    void ErrorReported(std::string_view text) override;

    // The text written to the terminal when the program ends abruptly: the
    // whole screen scrolls again. Empty when nothing needs undoing.
    const char* RestoreText() const;

private:
    void PrinterLoop();
    // Under m_outGuard: prints the complete new lines of both texts (and,
    // when final, an unfinished last line).
    void PrintPendingLocked(bool final);
    // Under m_outGuard.
    void DrawRowsLocked();
    void SetUpScreenLocked();
    void RestoreScreenLocked();
    void WriteLocked(const std::string& bytes, std::FILE* stream);
    std::string ForTerminal(const std::string& line) const;
    // Asks on standard input: prints prompt and reads a line (without its
    // line end). False at the end of the input or on a stop.
    bool ReadAnswer(const std::string& prompt, std::string& line);
    // Status lines are drawn: a terminal showing the log.
    bool Drawing() const { return m_config.terminal && m_config.output == EConsoleOutput::Log; }
    // Standard output carries the log: not quiet, not JSON.
    bool Logging() const { return m_config.output == EConsoleOutput::Log; }
    // Has the printer look at what is pending to print.
    void WakePrinter();

    const CConsoleConfig m_config;
    std::FILE* m_out;
    std::FILE* m_err;

    // What the engine changed since the printer last looked.
    std::atomic<bool> m_textPending{false};
    std::atomic<bool> m_rowsDirty{false};
    std::atomic<bool> m_resized{false};
    std::atomic<bool> m_stopAsked{false};

    std::mutex m_wakeGuard;
    std::condition_variable m_wake;
    bool m_quit = false;
    std::thread m_printer;

    // JSON lines of finished fetches not printed yet.
    std::mutex m_jsonGuard;
    std::string m_json;

    // Guards the output and everything below.
    std::mutex m_outGuard;
    std::size_t m_taken[2] = {0, 0}; // bytes of the title / log text seen
    std::string m_partial[2];        // the seen part of an unfinished line
    bool m_statusLines = false;      // the screen is split right now
    int m_screenRows = 0;
    int m_screenCols = 0;
    bool m_finished = false;
};

} // namespace pg
