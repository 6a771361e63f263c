#pragma once
// The run's log file in the site folder: the whole log of every run there,
// each run's part below a header line of its own. A front end keeps only the
// end of the log; the file keeps every line.

#include <cstdio>
#include <string>
#include <string_view>

namespace pg {

// "pagegatherer.log" in the site folder.
constexpr const char* kLogFileName = "pagegatherer.log";

// One caller at a time: the job serializes its log. A failure is returned
// as the log line that tells of it ("Cannot write PATH: REASON"), for the
// caller to log; the file is closed then, and the run goes on without it.
class CRunLog {
public:
    CRunLog() = default;
    ~CRunLog();
    CRunLog(const CRunLog&) = delete;
    CRunLog& operator=(const CRunLog&) = delete;

    // Opens name in the folder (a descriptor; AT_FDCWD for the current
    // directory) for appending, closing a file still open, and writes header
    // as a line of its own. "" when the file is open; failures call it
    // shownPath.
    std::string Open(int folder, const std::string& name, const std::string& shownPath,
                     std::string_view header);
    // While the file is open: text (lines split at '\n') and a line end.
    std::string Write(std::string_view text);
    // Writes out what is buffered, so that a crash loses little.
    std::string Flush();
    std::string Close();

private:
    // Closes the file after error and returns the line that tells of it.
    std::string Failed(int error);
    std::FILE* m_file = nullptr;
    std::string m_path;
};

} // namespace pg
