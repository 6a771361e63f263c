#pragma once

#include "console/ConsoleOptions.h"

#include <string>

namespace pg {

// Runs the desktop window; returns the process's exit status.
int WindowMain(int argc, char** argv);

// The window's command line: Qt's own options (-style NAME, -platform NAME,
// ...) are left to QApplication; the rest is read as the console reads it,
// so that an option before the address is an option in both.
EParse ReadWindowArgs(int argc, char** argv, CConsoleOptions& options, std::string& error);

} // namespace pg
