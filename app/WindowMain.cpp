#include "app/WindowMain.h"

#include "app/MainApp.h"
#include "console/ProgramInfo.h"
#include "platform/Profile.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace pg {
namespace {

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

void PrintUsage() {
    std::string name = ApplicationName();
    std::printf(
        "Usage: %s [URL]\n"
        "       %s --console [options] URL\n"
        "Opens the Pagegatherer window, with URL in the address box when given.\n"
        "--console copies the site in the terminal; %s --console --help lists its options.\n",
        name.c_str(), name.c_str(), name.c_str());
    if (const std::string page = HelpPagePath(); !page.empty())
        std::printf("The manual: %s\n", page.c_str());
}

} // namespace

int WindowMain(int argc, char** argv) {
    QString address;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            PrintUsage();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("%s\n", VersionLine().c_str());
            return 0;
        }
        if (argv[i][0] != '-' && address.isEmpty())
            address = QString::fromLocal8Bit(argv[i]);
    }
    if (!HasDisplay()) {
        PrintConsoleHint(
            "no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).");
        return 1;
    }
    g_previousHandler = qInstallMessageHandler(StartupMessageHandler);
    CMainApp app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    app.InitInstance(address);
    return 0;
}

} // namespace pg
