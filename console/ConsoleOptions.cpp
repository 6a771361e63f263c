/*
 * Turns the console command line into a CConsoleOptions and builds the help text. Fixed flags are
 * matched by name. Any other argument starting with '-' is offered to each row of the settings
 * table in turn through TakeSetting, which parses the value and stores it as an override under the
 * row's id. The settings part of --help comes from the same table, so the option list follows the
 * table's order. ConsoleMain calls ParseConsoleArgs, then AnswerWithoutRun, and starts a run only
 * when the latter returns nothing.
 */
#include "console/ConsoleOptions.h"

#include "console/ProgramInfo.h"
#include "job/Settings.h"

#include <cstdio>
#include <cstring>
#include <string_view>

namespace pg {
namespace {

// How a setting's option is written in --help: "--max-count N",
// "--text, --no-text", "-P, --output-dir DIR".
std::string OptionText(const CSetting& row) {
    std::string text;
    if (row.shortOption) {
        text += '-';
        text += row.shortOption;
        text += ", ";
    }
    text += row.option;
    if (row.kind == ESettingKind::Bool)
        text += std::string(", --no-") + (row.option + 2);
    else if (row.valueName)
        text += std::string(" ") + row.valueName;
    return text;
}

// The value of a setting's option at argv[i], when argv[i] is that option:
// "--name value", "--name=value", "-P value", "-Pvalue"; a bool's "--name"
// and "--no-name". 0 not this option, 1 taken (i moved past the value),
// -1 refused (error filled in).
int TakeSetting(const CSetting& row, int argc, char** argv, int& i, SettingValue& value,
                std::string& error) {
    const std::string_view a(argv[i]);
    const std::string_view name(row.option);
    if (row.kind == ESettingKind::Bool) {
        if (a == name) {
            value = 1;
            return 1;
        }
        // "--no-" is five bytes and replaces the name's two-byte "--", hence the size name.size()
        // + 3: "--text" (6) matches "--no-text" (9).
        if (a.size() == name.size() + 3 && a.substr(0, 5) == "--no-" &&
            a.substr(5) == name.substr(2)) {
            value = 0;
            return 1;
        }
        return 0;
    }
    std::string_view text;
    // The separate-value forms "--name value" and "-P value": the next argument is the value, and
    // i is advanced so that ParseConsoleArgs' loop does not read that value as an address or
    // option.
    if (a == name || (row.shortOption && a.size() == 2 && a[1] == row.shortOption)) {
        if (i + 1 >= argc) {
            error = std::string(a) + " needs a value";
            return -1;
        }
        text = argv[++i];
    } else if (a.size() > name.size() && a.substr(0, name.size()) == name &&
               a[name.size()] == '=') {
        text = a.substr(name.size() + 1);
    } else if (row.shortOption && a.size() > 2 && a[0] == '-' && a[1] == row.shortOption) {
        // Any argument of more than two bytes that begins with "-P" is that option with an
        // attached value, as in "-Pout".
        text = a.substr(2);
    } else {
        return 0;
    }
    std::string why;
    if (!ParseSettingValue(row, text, value, why)) {
        // The message names the long option even when the short form was typed.
        error = std::string(row.option) + " " + why;
        return -1;
    }
    return 1;
}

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
        // An argument not starting with '-', a lone "-", an empty argument, and everything after
        // "--" count as the address; a second one is refused.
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
        if (a == "--version" || a == "-V") {
            options.version = true;
            continue;
        }
        // Of --resume, --fresh and --update the last one given holds.
        if (a == "--resume" || a == "--fresh") {
            // Clearing update here, and resume under --update, is what makes the later of these
            // options win: "--update --fresh" leaves resume false and update off.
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
        // What standard output carries.
        if (a == "--quiet" || a == "-q") {
            // --quiet and --json may both be given; ConfigFor in ConsoleMain then picks JSON
            // output.
            options.quiet = true;
            continue;
        }
        if (a == "--json") {
            options.json = true;
            continue;
        }

        // The first row whose option takes the argument ends the search; rows without a long
        // option cannot be given on the command line. On -1, TakeSetting has already filled in
        // error.
        int taken = 0;
        for (const CSetting& row : SettingsTable()) {
            if (!row.option)
                continue;
            SettingValue value;
            taken = TakeSetting(row, argc, argv, i, value, error);
            if (taken < 0)
                return EParse::Error;
            if (taken > 0) {
                options.overrides.Set(row.id, std::move(value));
                break;
            }
        }
        // No fixed flag and no row matched, for example "-x" or "--frobnicate".
        if (taken == 0) {
            error = std::string("unknown option ") + arg;
            return EParse::Error;
        }
    }
    return EParse::Ok;
}

// The settings' lines of --help, from the table.
static std::string SettingsUsage() {
    // Help texts begin at column 25, the same column as the hand-written options further down in
    // ConsoleUsage.
    constexpr std::size_t kColumn = 25;
    std::string text;
    for (const CSetting& row : SettingsTable()) {
        if (!row.option || !row.help)
            continue;
        std::string line = "  " + OptionText(row);
        // An option text that would leave fewer than two spaces before the column gets a line of
        // its own, and its help starts on the next line. "  --max-count N" (15 bytes) is simply
        // padded to 25.
        if (line.size() + 2 > kColumn) {
            text += line + "\n";
            line.clear();
        }
        line.resize(kColumn, ' ');
        // Each '\n' in row.help starts a further line, indented kColumn spaces. When find returns
        // npos, substr takes the rest and the loop ends.
        for (std::string_view help(row.help);;) {
            const std::size_t end = help.find('\n');
            text += line + std::string(help.substr(0, end)) + "\n";
            if (end == std::string_view::npos)
                break;
            help.remove_prefix(end + 1);
            line.assign(kColumn, ' ');
        }
    }
    return text;
}

std::string ConsoleUsage(const std::string& program) {
    // Two usage lines (with and without --console), then the fixed prose, with the table's
    // settings lines spliced in between the raw strings.
    return "Usage: " + program + " --console [options] URL\n       " + program +
           " [options] [URL]\n"
           R"(
Copies the web site at URL into a folder named after its host, below the
current directory (or the folder of --output-dir), and rewrites the links
of the saved pages to the local files. Every line of the log appears on
standard output as it is written; page titles appear as lines beginning
with "title: ". On a terminal, six
status lines above the log show what each worker fetches and the totals:
files saved, addresses queued, failed fetches, bytes, the rate, the time
taken and, once it can be told, the time left.

Without --console the program opens its window, with URL in the address
box; the settings and the view answer given below then hold for the
window's downloads, and the resume answer for its first download (none of
them is stored), and the window also takes Qt's own options, such as
-style NAME and -platform NAME.

Settings for this run only (the stored settings are neither read for these
nor changed; a number of 0 or less means no limit):
)" + SettingsUsage() +
           R"(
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
  Without these, a terminal is asked (the end of the input, Ctrl+D, or
  Ctrl+C at the question ends the run and changes nothing); otherwise the
  previous download is continued (nothing is discarded unasked) and the
  copy is not opened.

Output (errors always go to standard error):
  --quiet, -q            print no log lines and no status lines, only the
                         summary line at the end
  --json                 print one JSON object per line and nothing else:
                         for every finished fetch {"number", "address",
                         "outcome" (saved, skipped, failed, cancelled,
                         stopped; in an update unchanged or gone),
                         "status" (the HTTP status or null), "bytes",
                         "file" (the saved file or null), and "reason"
                         when it failed or robots.txt refused it}, then
                         {"summary": {...}}
                         with the totals and "exit_status". Bytes of an
                         address or a name that are not UTF-8 are written as
                         \u00XX escapes of their Latin-1 reading.
  The log is in the site folder's pagegatherer.log either way.

  -h, --help             show this text
  -V, --version          print the version

Ctrl+C (or SIGTERM) stops the download: the workers wind down and
"project.cfg" is written so that a later run can continue. A second Ctrl+C
ends the program at once.

Exit status: 0 when every address was saved or skipped, 1 for an error (no
address, a cookies file that cannot be read, a folder that cannot be made, a
file that cannot be written, another site's copy in the folder), 2 when the
address was refused or another run holds the copy, 3 when the download was
stopped with addresses left (it can be resumed) or the question about the
previous download was dismissed, 4 when it finished but some fetches failed
or the start page failed (the log names them), 64 for a wrong option. After
"Meet some error, sotpped." a second line on standard error says what went
wrong. A closed standard output does not end the download.
)";
}

std::string HelpText(const std::string& program) {
    std::string text = ConsoleUsage(program);
    // The manual line is added only when its page can be found, which HelpPagePath signals with a
    // non-empty path.
    if (const std::string page = HelpPagePath(); !page.empty())
        text += "\nThe manual: " + page + "\n";
    return text;
}

std::optional<int> AnswerWithoutRun(EParse parsed, const CConsoleOptions& options,
                                    const std::string& error, const std::string& program,
                                    std::string_view helpCommand) {
    // The parse result is checked first, so "--help --bogus" prints the error and returns
    // kExitUsage rather than the help. Parsing stops at the first error, but flags set before it
    // remain set.
    if (parsed != EParse::Ok) {
        // %.*s with an explicit length, because a string_view need not end in a null byte; the
        // hint reads like "Try 'PROGRAM --console --help'.".
        std::fprintf(stderr, "%s: %s\nTry '%s %.*s'.\n", program.c_str(), error.c_str(),
                     program.c_str(), static_cast<int>(helpCommand.size()), helpCommand.data());
        return kExitUsage;
    }
    // When both --help and --version are given, only the help is printed.
    if (options.help) {
        std::fputs(HelpText(program).c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("%s\n", VersionLine().c_str());
        return 0;
    }
    // A run follows even when no address was given; ConsoleMain then passes an empty address to
    // the crawl.
    return std::nullopt;
}

} // namespace pg
