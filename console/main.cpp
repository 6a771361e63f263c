// pagegatherer built without the window: the terminal front end alone,
// with or without --console.

#include "console/ConsoleMain.h"

#include <csignal>

int main(int argc, char** argv) {
    // A closed output or a file-size limit is an error of one write, which
    // the program reports and handles; neither may kill a download halfway.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    return pg::ConsoleMain(argc, argv);
}
