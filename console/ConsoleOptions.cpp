#include "console/ConsoleOptions.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace pg {
namespace {

// A whole decimal integer that fits an int, with an optional sign.
bool ParseInt(std::string_view text, int& value) {
    if (text.empty() || text.size() > 32)
        return false;
    std::string s(text);
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return false;
    // strtol accepts leading white space; a command line value should not.
    if (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')
        return false;
    value = static_cast<int>(n);
    return true;
}

struct IntOption {
    const char* name;
    std::optional<int> CSnapshotOverrides::*member;
};

constexpr IntOption kIntOptions[] = {
    {"--max-count", &CSnapshotOverrides::maxCount},
    {"--range-from", &CSnapshotOverrides::rangeFrom},
    {"--range-to", &CSnapshotOverrides::rangeTo},
    {"--file-size", &CSnapshotOverrides::fileSize},
    {"--level", &CSnapshotOverrides::level},
};

struct FlagOption {
    const char* name; // "--text"; "--no-text" turns it off
    std::optional<int> CSnapshotOverrides::*member;
};

constexpr FlagOption kFlagOptions[] = {
    {"--text", &CSnapshotOverrides::text},
    {"--image", &CSnapshotOverrides::image},
    {"--others", &CSnapshotOverrides::others},
    {"--diff-root", &CSnapshotOverrides::diffRoot},
    {"--requisites", &CSnapshotOverrides::requisites},
    {"--show-link", &CSnapshotOverrides::showLink},
    {"--show-thread", &CSnapshotOverrides::showThread},
};

} // namespace

EParse ParseConsoleArgs(int argc, char** argv, CConsoleOptions& options, std::string& error) {
    bool optionsEnded = false;
    auto takeAddress = [&](const char* arg) {
        if (options.address) {
            error = std::string("only one site address may be given; a second one: ") + arg;
            return false;
        }
        options.address = arg;
        return true;
    };

    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (optionsEnded || arg[0] != '-' || arg[1] == '\0') {
            if (!takeAddress(arg))
                return EParse::Error;
            continue;
        }
        std::string_view a(arg);
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        if (a == "--console")
            continue;
        if (a == "--help" || a == "-h") {
            options.help = true;
            continue;
        }
        if (a == "--version") {
            options.version = true;
            continue;
        }
        // Of --resume, --fresh and --update the last one given holds.
        if (a == "--resume" || a == "--fresh") {
            options.resume = a == "--resume";
            options.update = false;
            continue;
        }
        if (a == "--update") {
            options.resume.reset();
            options.update = true;
            continue;
        }
        if (a == "--view" || a == "--no-view") {
            options.view = a == "--view";
            continue;
        }

        bool matched = false;
        for (const FlagOption& f : kFlagOptions) {
            std::string_view name(f.name);
            if (a == name) {
                options.overrides.*f.member = 1;
                matched = true;
            } else if (a.size() == name.size() + 3 && a.substr(0, 5) == "--no-" &&
                       a.substr(5) == name.substr(2)) {
                options.overrides.*f.member = 0;
                matched = true;
            }
        }
        if (matched)
            continue;

        for (const IntOption& o : kIntOptions) {
            std::string_view name(o.name);
            std::string_view value;
            if (a == name) {
                if (i + 1 >= argc) {
                    error = std::string(o.name) + " needs a value";
                    return EParse::Error;
                }
                value = argv[++i];
            } else if (a.size() > name.size() && a.substr(0, name.size()) == name &&
                       a[name.size()] == '=') {
                value = a.substr(name.size() + 1);
            } else {
                continue;
            }
            int n = 0;
            if (!ParseInt(value, n)) {
                error = std::string(o.name) + " takes a whole number, not \"" + std::string(value) +
                        "\"";
                return EParse::Error;
            }
            if (name == "--level" && n != 0 && n != 1) {
                error = "--level takes 0 (entire site) or 1 (same directory)";
                return EParse::Error;
            }
            options.overrides.*o.member = n;
            matched = true;
            break;
        }
        if (!matched) {
            error = std::string("unknown option ") + arg;
            return EParse::Error;
        }
    }
    return EParse::Ok;
}

std::string ConsoleUsage(const std::string& program) {
    return "Usage: " + program + " --console [options] URL\n"
R"(
Copies the web site at URL into a folder named after its host, below the
current directory, and rewrites the links of the saved pages to the local
files. Every line of the log appears on standard output as it is written;
page titles appear as lines beginning with "title: ". On a terminal, five
status lines above the log show what each worker fetches.

Settings for this run only (the stored settings are neither read for these
nor changed; 0 or less means no limit):
  --max-count N          fetch at most N files in this download
  --range-from N         skip list positions 1 to N-1 (position 0, the first
                         page, is always fetched)
  --range-to N           fetch no list position above N
  --text, --no-text      save text pages (links are followed either way)
  --image, --no-image    fetch image files, and follow image tags
  --others, --no-others  fetch files that are neither text nor image
  --file-size KB         skip files larger than KB kilobytes
  --diff-root, --no-diff-root
                         take images (and page parts) from other sites too
  --requisites, --no-requisites
                         fetch every saved page's parts (stylesheets,
                         scripts, images, fonts, media), whatever --image
                         and --others say
  --level 0|1            0: entire site, 1: same directory only
  --show-link, --no-show-link
                         log every newly found link
  --show-thread, --no-show-thread
                         name the worker in each fetch's first log line

Questions of the run:
  --resume, --fresh      when the site folder holds a previous download
                         ("project.cfg"): continue it, or move the folder's
                         content to the trash and start afresh
  --update               when the site folder holds a previous download:
                         ask the server again for every saved file, only
                         if it changed (ETag, Last-Modified), rewrite what
                         changed, fetch what is new, keep what is gone; the
                         summary counts unchanged, updated, new and gone
  --view, --no-view      open the copy when the download is finished
  Without these, a terminal is asked; otherwise the previous download is
  continued (nothing is discarded unasked) and the copy is not opened.

  --help                 show this text
  --version              print the version

Ctrl+C (or SIGTERM) stops the download: the workers wind down and
"project.cfg" is written so that a later run can continue. A second Ctrl+C
ends the program at once.

Exit status: 0 when every address was saved or skipped, 1 for an error (no
address, a file that cannot be written, another site's copy in the folder),
2 when the address was refused, 3 when the download was stopped with
addresses left (it can be resumed), 4 when it finished but some fetches
failed (the log names them), 64 for a wrong option. A closed standard output
does not end the download.
)";
}

} // namespace pg
