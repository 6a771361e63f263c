#include "job/RunLog.h"

#include "platform/Files.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pg {

namespace {

// The log file is written in large pieces: a line of every fetch must not
// cost a system call.
constexpr std::size_t kLogFileBuffer = 64u << 10;

} // namespace

CRunLog::~CRunLog() {
    Close();
}

std::string CRunLog::Open(int folder, const std::string& name, const std::string& shownPath,
                          std::string_view header) {
    Close();
    const std::string& path = shownPath;
    m_path = shownPath;
    const int fd = OpenForAppend(folder, name);
    if (fd < 0) {
        const int error = errno;
        return "Cannot write " + path + ": " +
               (NotRegularFile(error)
                    ? std::string("it is not a regular file; the run goes on without a log file")
                    : std::string(std::strerror(error)));
    }
    std::FILE* f = ::fdopen(fd, "a+b");
    if (!f) {
        const int error = errno;
        ::close(fd);
        return "Cannot write " + path + ": " + std::strerror(error);
    }
    std::setvbuf(f, nullptr, _IOFBF, kLogFileBuffer);
    m_file = f;
    // A run cut short may have left its last line unfinished; the header
    // begins a line of its own.
    std::string line;
    if (std::fseek(f, -1, SEEK_END) == 0 && std::fgetc(f) != '\n')
        line = "\n";
    line.append(header);
    return Write(line);
}

std::string CRunLog::Write(std::string_view text) {
    if (!m_file)
        return std::string();
    if (std::fwrite(text.data(), 1, text.size(), m_file) == text.size() &&
        std::fputc('\n', m_file) != EOF)
        return std::string();
    return Failed(errno);
}

std::string CRunLog::Flush() {
    if (!m_file || std::fflush(m_file) == 0)
        return std::string();
    const int error = errno;
    // The close tries the buffer again, and may tell of its own failure.
    std::string lines = Close();
    if (!lines.empty())
        lines += '\n';
    return lines + "Cannot write " + m_path + ": " + std::strerror(error);
}

std::string CRunLog::Close() {
    if (!m_file)
        return std::string();
    std::FILE* f = m_file;
    m_file = nullptr;
    if (std::fclose(f) == 0)
        return std::string();
    return "Cannot write " + m_path + ": " + std::strerror(errno);
}

std::string CRunLog::Failed(int error) {
    std::fclose(m_file);
    m_file = nullptr;
    return "Cannot write " + m_path + ": " + std::strerror(error);
}

} // namespace pg
