#pragma once

namespace pg {
// The terminal front end: pagegatherer --console [options] URL.
int ConsoleMain(int argc, char** argv);
} // namespace pg
