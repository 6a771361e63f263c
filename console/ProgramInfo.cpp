#include "console/ProgramInfo.h"

#include <filesystem>
#include <system_error>

#ifndef PG_HELP_FROM_BIN
#define PG_HELP_FROM_BIN "../share/pagegatherer/help"
#endif

namespace pg {

std::string VersionLine() {
    return std::string("pagegatherer ") + PG_VERSION;
}

std::string HelpPagePath() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The program's own file, not argv[0]: a run changes the current folder
    // and a program found on PATH has no folder in argv[0].
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const fs::path dir = exe.parent_path();
    for (const fs::path& folder : {dir / "help", dir / PG_HELP_FROM_BIN}) {
        const fs::path page = folder / "Pagegatherer.html";
        if (fs::is_regular_file(page, ec)) {
            const fs::path tidy = fs::weakly_canonical(page, ec);
            return (ec ? page : tidy).string();
        }
    }
    return {};
}

} // namespace pg
