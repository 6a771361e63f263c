#pragma once
// The console front end's command line: the settings that override the
// stored ones for this run, the answers to the run's two questions, and the
// site address.

#include "job/DownloadJob.h"

#include <optional>
#include <string>
#include <string_view>

namespace pg {

struct CConsoleOptions {
    CSnapshotOverrides overrides;
    // Answers given ahead: --resume / --fresh and --view / --no-view.
    std::optional<bool> resume;
    // --update: a previous download is brought up to date.
    bool update = false;
    std::optional<bool> view;
    // --quiet: only the summary line and errors; --json: JSON lines.
    bool quiet = false;
    bool json = false;
    bool help = false;
    bool version = false;
    // The site address; absent when none was given.
    std::optional<std::string> address;
};

enum class EParse {
    Ok,
    Error, // error holds the message
};

// Reads argv[1..argc-1]; "--console" itself is skipped wherever it stands.
// Options may be written "--max-count 5" or "--max-count=5"; "--" ends the
// options. A value that is not a whole integer is refused, as is a second
// address.
EParse ParseConsoleArgs(int argc, char** argv, CConsoleOptions& options, std::string& error);

// The option list: what --help prints, with or without --console.
std::string ConsoleUsage(const std::string& program);
// The same, and where the manual is when it can be found.
std::string HelpText(const std::string& program);

// The exit status of a command line that cannot be read.
constexpr int kExitUsage = 64;
// What a command line answers without a run, the same for both front ends:
// a parse that failed (the error and "Try 'PROGRAM HELPCOMMAND'." on
// standard error, kExitUsage), --help or --version (on standard output, 0).
// Empty when a run is to follow.
std::optional<int> AnswerWithoutRun(EParse parsed, const CConsoleOptions& options,
                                    const std::string& error, const std::string& program,
                                    std::string_view helpCommand);

} // namespace pg
