// "project.cfg": the count, then one line per address: its status byte as a
// digit, the letter 'p' for a page part, a space, the address. Lines end in a
// line feed; a file written on Windows, with CR LF, loads too, and so does a
// file without the letters.

#include "job/DownloadJob.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace pg {
namespace {

constexpr const char* kProjectFile = "project.cfg";
constexpr const char* kProjectTemp = "project.cfg.tmp";

bool WriteAll(std::FILE* f, const std::string& s) {
    return std::fwrite(s.data(), 1, s.size(), f) == s.size();
}

} // namespace

int ReadLine(std::FILE* file, std::string& line) {
    line.clear();
    for (;;) {
        int c = std::getc(file);
        if (c == EOF)
            return 1;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            return 2;
        }
        line.push_back(static_cast<char>(c));
    }
}

int CDownloadJob::SaveProject() {
    // Written under a temporary name and renamed over the old file, so that a
    // crash or a full disk never costs the previous resume file.
    std::FILE* f = std::fopen(kProjectTemp, "wb");
    if (!f)
        return -1;
    bool ok = WriteAll(f, std::to_string(m_nCount) + "\n");
    std::string line;
    for (std::size_t i = 0; ok && i < m_arrAddresses.size(); ++i) {
        line = std::to_string(i < m_arrStatus.size() ? m_arrStatus[i] : 0);
        if (i < m_arrPart.size() && m_arrPart[i])
            line += 'p';
        line += ' ';
        line += m_arrAddresses[i];
        line += '\n';
        ok = WriteAll(f, line);
    }
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || std::rename(kProjectTemp, kProjectFile) != 0) {
        std::remove(kProjectTemp);
        return -1;
    }
    return 0;
}

int CDownloadJob::LoadProject(std::FILE* file) {
    std::string line;
    ReadLine(file, line);
    errno = 0;
    long count = std::strtol(line.c_str(), nullptr, 10);
    if (count > INT_MAX)
        count = INT_MAX;
    if (count < INT_MIN)
        count = INT_MIN;
    m_nCount = static_cast<int>(count);

    // A last line without its line feed is dropped, as it may be cut short.
    while (ReadLine(file, line) == 2) {
        unsigned char status = 0;
        if (!line.empty() && line[0] >= '0' && line[0] <= '9')
            status = static_cast<unsigned char>(line[0] - '0');
        // Letters after the digit say what kind of entry it is; the address
        // begins after the first space behind them.
        std::size_t at = line.empty() ? 0 : 1;
        int part = 0;
        while (at < line.size() && line[at] >= 'a' && line[at] <= 'z')
            part |= line[at++] == 'p';
        if (at >= line.size() || line[at] != ' ')
            at = 1; // not a line of ours: the old reading, digit and one byte
        AppendEntry(line.size() > at + 1 ? line.substr(at + 1) : std::string(), status, part);
    }
    return 0;
}

} // namespace pg
