#pragma once

namespace pg {
// Runs the desktop window; returns the process's exit status.
int WindowMain(int argc, char** argv);
} // namespace pg
