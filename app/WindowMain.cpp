/*
 * Starts the desktop window from the command line: Qt's own options are dropped, the rest is
 * parsed as the console front end parses it, and help or an argument error is answered before any
 * window exists. A missing display ends the run with a hint to use the console front end. CMainApp
 * is built while StartupMessageHandler is installed, so a platform that fails to open exits with
 * status 1 and the same hint. g_previousHandler is shared by WindowMain and that handler, and is
 * set before the handler can run.
 */
#include "app/WindowMain.h"

#include "app/MainApp.h"
#include "console/ProgramInfo.h"
#include "platform/Profile.h"

#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <vector>

namespace pg {
namespace {

// The handler that was in place before StartupMessageHandler; messages that are not fatal are
// passed on to it.
QtMessageHandler g_previousHandler = nullptr;

void PrintConsoleHint(const char* why) {
    std::string name = ApplicationName();
    std::fprintf(stderr,
                 "%s: %s\n"
                 "To copy a site without a window, use the console front end:\n"
                 "  %s --console [options] URL\n"
                 "  %s --console --help     lists the options\n",
                 name.c_str(), why, name.c_str(), name.c_str());
}

// While the application starts: a platform that cannot be opened (a display
// that is set but unreachable) ends the program with a hint instead of
// Qt's own abort.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& msg) {
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
        PrintConsoleHint("the window cannot be opened on this display.");
        // Ends at once with status 1, running no atexit handlers or static destructors, so the
        // handler never returns into Qt's fatal path.
        std::_Exit(1);
    }
    if (g_previousHandler)
        g_previousHandler(type, context, msg);
    else
        std::fprintf(stderr, "%s\n", msg.toLocal8Bit().constData());
}

bool HasDisplay() {
    // A platform chosen explicitly (offscreen, vnc, ...) needs no display.
    return !qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") ||
           !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// Qt's own command-line options: QApplication takes them out of argv, and
// they must not be read as ours (the value of -style is no address). Qt
// accepts them with one dash or two; some also as -name=value.
bool IsQtOption(std::string_view arg, bool& takesValue) {
    static constexpr std::string_view kWithValue[] = {"platform",        "platformpluginpath",
                                                      "platformtheme",   "plugin",
                                                      "qwindowgeometry", "geometry",
                                                      "qwindowicon",     "icon",
                                                      "qwindowtitle",    "title",
                                                      "display",         "name",
                                                      "session",         "style",
                                                      "stylesheet"};
    static constexpr std::string_view kFlags[] = {"reverse", "widgetcount", "nograb",
                                                  "dograb",  "sync",        "testability"};
    static constexpr std::string_view kJoined[] = {"style=", "stylesheet=", "qmljsdebugger="};
    // Examples: "-style" and "--style" become "style", which takes a value; "--reverse" is a flag;
    // "-style=fusion" matches a joined prefix and takes no separate value; "-" alone is not an
    // option.
    if (arg.size() < 2 || arg[0] != '-')
        return false;
    arg.remove_prefix(arg.substr(0, 2) == "--" ? 2 : 1);
    takesValue =
        std::find(std::begin(kWithValue), std::end(kWithValue), arg) != std::end(kWithValue);
    if (takesValue || std::find(std::begin(kFlags), std::end(kFlags), arg) != std::end(kFlags))
        return true;
    for (std::string_view joined : kJoined)
        if (arg.substr(0, joined.size()) == joined)
            return true;
    return false;
}

} // namespace

EParse ReadWindowArgs(int argc, char** argv, CConsoleOptions& options, std::string& error) {
    std::vector<char*> ours;
    for (int i = 0; i < argc; ++i) {
        bool takesValue = false;
        // Index 0 is never tested, so the program name stays first in what ParseConsoleArgs reads.
        if (i > 0 && std::strcmp(argv[i], "--") == 0) {
            // Past "--" Qt takes nothing either.
            ours.insert(ours.end(), argv + i, argv + argc);
            break;
        }
        if (i > 0 && IsQtOption(argv[i], takesValue)) {
            // Skips the option's value as well: "-style fusion" drops both words. When the option
            // is the last word, i passes argc and the loop ends.
            i += takesValue;
            continue;
        }
        ours.push_back(argv[i]);
    }
    return ParseConsoleArgs(static_cast<int>(ours.size()), ours.data(), options, error);
}

int WindowMain(int argc, char** argv) {
    const std::string program = ApplicationName();
    CConsoleOptions options;
    std::string error;
    // A status here is the exit code for an answered or rejected command line; no window is made.
    if (const std::optional<int> status = AnswerWithoutRun(
            ReadWindowArgs(argc, argv, options, error), options, error, program, "--help"))
        return *status;
    if (!HasDisplay()) {
        PrintConsoleHint(
            "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).");
        return 1;
    }
    // Only the constructor opens the platform, so the handler is installed just around it and the
    // previous one is restored afterwards.
    g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
    CMainApp app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    app.InitInstance(options);
    return 0;
}

} // namespace pg
