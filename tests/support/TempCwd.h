#pragma once
// A fresh temporary folder that is the current directory for the life of the
// object; the previous directory is restored and the folder removed after.

#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace pg::test {

class TempCwd {
public:
    TempCwd() {
        std::string dir = (std::filesystem::temp_directory_path() / "pg-cwd-XXXXXX").string();
        if (mkdtemp(dir.data()))
            m_dir = dir;
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir);
    }
    ~TempCwd() {
        std::error_code ec;
        std::filesystem::current_path(m_previous, ec);
        std::filesystem::remove_all(m_dir, ec);
    }
    TempCwd(const TempCwd&) = delete;
    TempCwd& operator=(const TempCwd&) = delete;

    const std::filesystem::path& Path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    std::filesystem::path m_previous;
};

} // namespace pg::test
