#include "console/ConsoleMain.h"

#include "console/ConsoleOptions.h"
#include "console/ConsoleSurface.h"
#include "console/ProgramInfo.h"
#include "console/StopSignals.h"
#include "platform/Http.h"
#include "platform/Profile.h"
#include "run/Crawl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace pg {
namespace {

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

} // namespace

namespace {

CConsoleConfig ConfigFor(const CConsoleOptions& options) {
    CConsoleConfig config;
    config.terminal = isatty(STDOUT_FILENO) == 1;
    config.askOnInput = isatty(STDIN_FILENO) == 1;
    config.resume = options.resume;
    config.update = options.update;
    config.view = options.view;
    config.display = HasDisplay();
    config.output = options.json    ? EConsoleOutput::Json
                    : options.quiet ? EConsoleOutput::Quiet
                                    : EConsoleOutput::Log;
    return config;
}

// The run's result as the program's exit status, and its error said.
int ReportEnd(CCrawl& crawl, CConsoleSurface& surface, int result, EConsoleOutput output) {
    // 0 all saved or skipped, 3 stopped with addresses left (or the resume
    // question dismissed), 4 some fetches failed (the log names them).
    const int status = result != kRunOk ? result : crawl.Outcome();
    surface.End(status);
    const std::string reason = crawl.RunError();
    if (result == kRunStopped) {
        // Not an error: the user ended it; say that nothing was changed.
        std::fflush(stdout);
        if (!reason.empty())
            surface.ErrorLine(AsSentence(reason));
    } else if (result != kRunOk) {
        std::fflush(stdout);
        // Quiet and JSON output had it on standard error as it happened.
        if (const std::string why = crawl.WriteError();
            !why.empty() && why != reason && output == EConsoleOutput::Log)
            std::fprintf(stderr, "%s\n", why.c_str());
        surface.ErrorLine("Meet some error, sotpped.");
        if (!reason.empty())
            surface.ErrorLine(AsSentence(reason));
    }
    return status;
}

} // namespace

int ConsoleMain(int argc, char** argv) {
    // The program's name, not the path it was started by: usage and errors
    // read the same wherever it lies.
    const std::string program = ApplicationName();
    CConsoleOptions options;
    std::string error;
    if (const std::optional<int> status =
            AnswerWithoutRun(ParseConsoleArgs(argc, argv, options, error), options, error, program,
                             "--console --help"))
        return *status;

    const CConsoleConfig config = ConfigFor(options);
    CConsoleSurface surface(config);
    CCrawl crawl;
    // Tests and impatient users may shorten the wait for a crawling server.
    if (const char* slow = std::getenv("PG_SLOW_SECONDS"); slow && *slow) {
        CHttpTimeouts timeouts;
        timeouts.slowSeconds = std::max(1, std::atoi(slow));
        crawl.SetHttpTimeouts(timeouts);
    }
    crawl.SetObserver(&surface);
    crawl.SetOverrides(options.overrides);

    // The first signal stops the run, once it is under way.
    CStopSignals signals;
    const int result = crawl.Run(options.address.value_or(std::string()), [&] {
        CStopSignals::SetExitText(surface.RestoreText());
        signals.Start(
            [&surface, &crawl] {
                crawl.Stop();
                surface.StopRequested();
                surface.Notice("Stopping: the workers finish their current chunk and the "
                               "download is saved. Press Ctrl+C again to quit at once.");
            },
            [&surface] { surface.TerminalResized(); });
        surface.Begin();
    });
    surface.Finish();
    signals.Stop();
    return ReportEnd(crawl, surface, result, config.output);
}

} // namespace pg
