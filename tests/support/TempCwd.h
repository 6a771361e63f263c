#pragma once
// A fresh temporary folder that is the current directory for the life of the
// object; the previous directory is restored and the folder removed after.

#include "support/Files.h"

#include <filesystem>
#include <system_error>

namespace pg::test {

class TempCwd {
public:
    TempCwd() : m_previous(std::filesystem::current_path()) {
        std::filesystem::current_path(m_dir.Path());
    }
    ~TempCwd() {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
    }
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    const std::filesystem::path& Path() const { return m_dir.Path(); }

private:
    TempDir m_dir{"pg-cwd"}; // removed after the directory is restored
    std::filesystem::path m_previous;
};

} // namespace pg::test
