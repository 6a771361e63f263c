// "project.cfg": the count, then one line per address: its status byte as a
// digit, the letter 'p' for a page part, 'd' and the depth for an entry
// found by following links (the first page and older files have none), 'c'
// for an entry an unfinished update has checked already, a space, the
// address. Lines end in a line feed; a file written on Windows, with CR LF,
// loads too, and so does a file without the letters (an earlier version
// passes over letters it does not know). An address whose last saved answer
// carried an ETag or a Last-Modified is followed by a tab and the one, a tab
// and the other; a saved file's size (the bytes on disk) follows as a third
// tab and the number, after empty validators if need be. No address holds
// a control byte, and a file of an earlier version, which has none of
// these, loads as it always did: its entries have no recorded size, so the
// first update asks for each without validators and compares the answer
// with the file (an earlier version reading a size takes the validators
// for unusable, and asks without them too).

#include "job/DownloadJob.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace pg {
namespace {

constexpr const char* kProjectFile = "project.cfg";
constexpr const char* kProjectTemp = "project.cfg.tmp";

// The stop is looked at once per this many lines of a load: often enough
// to answer within a second, rarely enough to cost nothing.
constexpr std::size_t kStopCheckLines = 4096;
// The read buffer of a project file: a large file is read in few calls.
constexpr std::size_t kReadBuffer = 1 << 20;

bool WriteAll(std::FILE* f, const std::string& s) {
    return std::fwrite(s.data(), 1, s.size(), f) == s.size();
}

constexpr std::size_t kMaxLine = 64 * 1024;

// Where a read of the line reader stopped: at a line feed, or at the end of
// the file.
enum class ELine { Ended, FileEnded };

// Reads lines through getline, which finds the line feed in the stream's
// buffer at once, instead of a call per byte.
class CLineReader {
public:
    explicit CLineReader(std::FILE* file) : m_file(file) {}
    ~CLineReader() { std::free(m_buffer); }
    CLineReader(const CLineReader&) = delete;
    CLineReader& operator=(const CLineReader&) = delete;
    // One line, without its line feed: Ended, or FileEnded when the file
    // ended first (what it held of a last line is dropped by callers).
    ELine Read(std::string& line) {
        const ssize_t got = ::getline(&m_buffer, &m_size, m_file);
        if (got <= 0) {
            line.clear();
            return ELine::FileEnded;
        }
        std::size_t length = static_cast<std::size_t>(got);
        // No line of a resume file is this long (an address and two
        // validators take a few kilobytes): such a line is read as an empty
        // one, which no resume file holds either.
        if (length > kMaxLine) {
            line.clear();
            return ELine::Ended;
        }
        const bool ended = m_buffer[length - 1] == '\n';
        if (ended) {
            // Line ends of CR LF, and stray CRs before them, are no part of
            // the line: no address ends in a CR.
            --length;
            while (length > 0 && m_buffer[length - 1] == '\r')
                --length;
        }
        line.assign(m_buffer, length);
        return ended ? ELine::Ended : ELine::FileEnded;
    }

private:
    std::FILE* m_file;
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
};

// The count line: a decimal number, nothing else.
bool IsCountLine(const std::string& line) {
    std::size_t at = !line.empty() && (line[0] == '-' || line[0] == '+') ? 1 : 0;
    if (at == line.size())
        return false;
    for (; at < line.size(); ++at)
        if (line[at] < '0' || line[at] > '9')
            return false;
    return true;
}

// Every entry line begins with its status digit.
bool IsEntryLine(const std::string& line) {
    return !line.empty() && line[0] >= '0' && line[0] <= '9';
}

// A recorded file size: decimal digits (a CR after them from a line end of
// Windows); -1 for anything else, or a number too large to be a file's.
std::int64_t ReadSize(std::string_view text) {
    while (!text.empty() && text.back() == '\r')
        text.remove_suffix(1);
    if (text.empty() || text.size() > 18)
        return -1;
    std::int64_t size = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        size = size * 10 + (c - '0');
    }
    return size;
}

// Writes text as the folder's project file: under a temporary name,
// renamed over the old file, so that a crash or a full disk never costs the
// previous resume file. Made new, never through a link: a link planted
// under the name is removed, not written through.
ESaveResult WriteProjectFile(int folder, const std::string& text) {
    constexpr int kNew = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int fd = ::openat(folder, kProjectTemp, kNew, 0666);
    if (fd < 0 && errno == EEXIST && ::unlinkat(folder, kProjectTemp, 0) == 0)
        fd = ::openat(folder, kProjectTemp, kNew, 0666);
    if (fd < 0)
        return ESaveResult::Failed;
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        ::unlinkat(folder, kProjectTemp, 0);
        return ESaveResult::Failed;
    }
    bool ok = WriteAll(f, text);
    ok = std::fflush(f) == 0 && ok;
    ok = ::fsync(fileno(f)) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    if (!ok || ::renameat(folder, kProjectTemp, folder, kProjectFile) != 0) {
        ::unlinkat(folder, kProjectTemp, 0);
        return ESaveResult::Failed;
    }
    return ESaveResult::Ok;
}

// The count line's number, held to the range of an int.
int ReadCount(const std::string& line) {
    errno = 0;
    long count = std::strtol(line.c_str(), nullptr, 10);
    if (count > INT_MAX)
        count = INT_MAX;
    if (count < INT_MIN)
        count = INT_MIN;
    return static_cast<int>(count);
}

// One entry line of a resume file, read.
struct CEntryLine {
    unsigned char status = 0;
    int part = 0;
    bool checked = false;
    unsigned depth = 0;
    std::string address, etag, lastModified;
    std::int64_t fileSize = -1;
};

// The status digit and the letters after it; returns where the address
// begins (after the first space behind them).
std::size_t ReadStatusLetters(const std::string& line, CEntryLine& entry) {
    if (!line.empty() && line[0] >= '0' && line[0] <= '9')
        entry.status = static_cast<unsigned char>(line[0] - '0');
    // A failed fetch is tried again; a status this program does not know
    // counts as done.
    if (entry.status == kFailed)
        entry.status = kUnclaimed;
    else if (entry.status > kCancelled)
        entry.status = kDone;
    // Letters after the digit say what kind of entry it is.
    std::size_t at = line.empty() ? 0 : 1;
    while (at < line.size() && line[at] >= 'a' && line[at] <= 'z') {
        const char letter = line[at++];
        entry.part |= letter == 'p';
        entry.checked |= letter == 'c';
        if (letter == 'd') {
            entry.depth = 0;
            for (; at < line.size() && line[at] >= '0' && line[at] <= '9'; ++at)
                entry.depth = std::min(entry.depth * 10 + unsigned(line[at] - '0'), 65535u);
        }
    }
    if (at >= line.size() || line[at] != ' ')
        at = 1; // not a line of ours: the old reading, digit and one byte
    return at + 1;
}

CEntryLine ReadEntryLine(const std::string& line) {
    CEntryLine entry;
    const std::size_t at = ReadStatusLetters(line, entry);
    std::string& address = entry.address;
    address = line.size() > at ? line.substr(at) : std::string();
    const std::size_t tab = address.find('\t');
    if (tab == std::string::npos)
        return entry;
    const std::size_t second = address.find('\t', tab + 1);
    entry.etag = address.substr(tab + 1, second == std::string::npos ? second : second - tab - 1);
    if (second != std::string::npos) {
        const std::size_t third = address.find('\t', second + 1);
        entry.lastModified =
            address.substr(second + 1, third == std::string::npos ? third : third - second - 1);
        if (third != std::string::npos)
            entry.fileSize = ReadSize(std::string_view(address).substr(third + 1));
    }
    address.erase(tab);
    // As at the line's end: no address ends in a CR, or it would lose it on
    // the next save without validators.
    while (!address.empty() && address.back() == '\r')
        address.pop_back();
    return entry;
}

} // namespace

std::FILE* OpenProjectFile(int folder, std::string& why) {
    why.clear();
    // Non-blocking, so that a pipe planted under the name cannot hold the
    // run; never through a link, so that nothing outside the copy is read.
    const int fd = ::openat(folder, kProjectFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return nullptr;
        why = errno == ELOOP
                  ? std::string(kProjectFile) + " is not a regular file"
                  : std::string(kProjectFile) + " cannot be read: " + std::strerror(errno);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = std::string(kProjectFile) + " is not a regular file";
        return nullptr;
    }
    if (st.st_size > kMaxProjectFile) {
        ::close(fd);
        why = std::string(kProjectFile) + " is larger than 1 GB";
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        why = std::string(kProjectFile) + " cannot be read: " + std::strerror(errno);
        ::close(fd);
        return nullptr;
    }
    std::setvbuf(file, nullptr, _IOFBF, kReadBuffer);
    return file;
}

ELoadResult CheckProjectFile(std::FILE* file, std::string& site, std::size_t entries,
                             const CEvent* stop) {
    site.clear();
    CLineReader reader(file);
    std::string line;
    ELine ended = reader.Read(line);
    if (line.rfind("#site ", 0) == 0) {
        site.assign(line, 6);
        ended = ended == ELine::Ended ? reader.Read(line) : ELine::FileEnded;
    }
    ELoadResult result =
        ended == ELine::Ended && IsCountLine(line) ? ELoadResult::Ok : ELoadResult::NotProject;
    for (std::size_t lines = 1;
         result == ELoadResult::Ok && lines <= entries && reader.Read(line) == ELine::Ended;
         ++lines) {
        if (!IsEntryLine(line))
            result = ELoadResult::NotProject;
        else if (lines % kStopCheckLines == 0 && stop && stop->Test())
            result = ELoadResult::Stopped;
    }
    std::rewind(file);
    return result;
}

void CDownloadJob::AppendStatusLetters(std::string& text, std::size_t i, bool marks) const {
    unsigned char status = i < m_arrStatus.size() ? m_arrStatus[i] : kUnclaimed;
    const unsigned char bits = i < m_arrPart.size() ? m_arrPart[i] : 0;
    // A fetch under way is not done: a resume fetches it again.
    if (status == kInProgress)
        status = kUnclaimed;
    // A saved file the update has not checked yet (or could not) is still
    // the copy's, as it was before the update began: a later update asks
    // for it with validators, and never counts it new.
    if (IsRecheck(i) && !(bits & kCheckedBit))
        status = kDone;
    text += static_cast<char>('0' + status);
    if (bits & kPartBit)
        text += 'p';
    if (i < m_arrDepth.size() && m_arrDepth[i] != 0) {
        text += 'd';
        text += std::to_string(m_arrDepth[i]);
    }
    if (marks && (bits & kCheckedBit))
        text += 'c';
}

std::string CDownloadJob::ProjectText() const {
    // Sized once: a text grown step by step would need up to three times
    // its size while it moves.
    std::size_t size = 64 + SiteRecord().size() + m_validatorPool.size() + m_validators.size() * 2;
    // Three tabs, up to 18 digits of a file size and the mark 'c'.
    size += m_arrFileSize.size() * 22;
    for (const std::string& address : m_arrAddresses)
        size += address.size() + 10;
    std::string text;
    text.reserve(size);
    text += "#site " + SiteRecord() + "\n";
    text += std::to_string(m_nCount);
    text += '\n';
    // A finished update's marks go: the next update checks everything.
    const bool marks = !m_bUpdate || UpdateUnfinished();
    auto validator = m_validators.begin();
    std::string_view etag, lastModified;
    for (std::size_t i = 0; i < m_arrAddresses.size(); ++i) {
        AppendStatusLetters(text, i, marks);
        text += ' ';
        text += m_arrAddresses[i];
        // The pairs are sorted by entry: walked along with the list.
        while (validator != m_validators.end() && validator->first < i)
            ++validator;
        const bool hasValidators = validator != m_validators.end() && validator->first == i &&
                                   PooledValidators(validator->second, etag, lastModified);
        const std::int64_t fileSize = SavedSize(i);
        if (hasValidators || fileSize >= 0) {
            if (!hasValidators)
                etag = lastModified = {};
            text.append("\t").append(etag).append("\t").append(lastModified);
        }
        if (fileSize >= 0)
            text.append("\t").append(std::to_string(fileSize));
        text += '\n';
    }
    return text;
}

ESaveResult CDownloadJob::SaveProject() {
    // The list is copied under the lock, so that a checkpoint may be taken
    // while the workers run; the writing happens outside it.
    std::string text;
    {
        std::lock_guard lock(*m_pLock);
        text = ProjectText();
    }
    return WriteProjectFile(m_siteFolderFd, text);
}

ELoadResult CDownloadJob::LoadProject(std::FILE* file, std::string* site) {
    CLineReader reader(file);
    std::string line;
    ELine ended = reader.Read(line);
    if (site)
        site->clear();
    if (line.rfind("#site ", 0) == 0) {
        if (site)
            site->assign(line, 6);
        ended = ended == ELine::Ended ? reader.Read(line) : ELine::FileEnded;
    }
    m_nLoadedEntries = 0;
    if (ended != ELine::Ended || !IsCountLine(line))
        return ELoadResult::NotProject;
    m_nCount = ReadCount(line);

    // A list that does not fit in memory is refused whole, as a hostile
    // file would be, rather than ending the program.
    try {
        // A last line without its line feed is dropped, as it may be cut short.
        for (std::size_t lines = 1; reader.Read(line) == ELine::Ended; ++lines) {
            if (!IsEntryLine(line)) {
                ClearList();
                return ELoadResult::NotProject;
            }
            if (lines % kStopCheckLines == 0 && StopEvent().Test()) {
                ClearList();
                return ELoadResult::Stopped;
            }
            CEntryLine entry = ReadEntryLine(line);
            AppendEntry(std::move(entry.address), entry.status, entry.part, entry.depth);
            if (entry.checked)
                m_arrPart.back() |= kCheckedBit;
            m_arrFileSize.back() = entry.fileSize;
            if (!entry.etag.empty() || !entry.lastModified.empty())
                SetValidators(m_arrAddresses.size() - 1, entry.etag, entry.lastModified);
        }
    } catch (const std::bad_alloc&) {
        ClearList();
        return ELoadResult::TooLarge;
    }
    m_nLoadedEntries = m_arrAddresses.size();
    return ELoadResult::Ok;
}

} // namespace pg
