#pragma once
// What the program says about itself, the same from the window's and the
// console's command line.

#include <string>

namespace pg {

// "pagegatherer 1.0.0.1": the one answer to --version and -V.
std::string VersionLine();

// The help page: beside the program in the build tree, under
// ../share/pagegatherer/help once installed. Empty when neither is there.
std::string HelpPagePath();

} // namespace pg
