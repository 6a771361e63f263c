// pagegatherer: the window by default, the terminal front end with --console.

#include "console/ConsoleMain.h"
#include "app/WindowMain.h"

#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--console") == 0)
            return pg::ConsoleMain(argc, argv);
    return pg::WindowMain(argc, argv);
}
