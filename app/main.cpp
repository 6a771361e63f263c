// pagegatherer: the window by default, the terminal front end with --console.

#include "app/WindowMain.h"
#include "console/ConsoleMain.h"

#include <csignal>
#include <cstring>

int main(int argc, char** argv) {
    // A closed output or a file-size limit is an error of one write, which
    // the program reports and handles; neither may kill a download halfway.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--console") == 0)
            return pg::ConsoleMain(argc, argv);
    return pg::WindowMain(argc, argv);
}
