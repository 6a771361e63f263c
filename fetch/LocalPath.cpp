// The site folder's side of local names: folders made and files opened
// below it, never through a symbolic link, never outside it.

#include "fetch/PageDownloader.h"

#include "job/DownloadJob.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "site/LocalName.h"
#include "site/SitePath.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pg {
namespace {

// A name relative to a folder that stays inside it: not
// absolute, no ".." component, no component too long for a file name.
bool StaysInside(std::string_view path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos)
        return false;
    CPathComponents parts(path);
    std::string_view component;
    while (parts.Next(component))
        if (component == ".." || component.size() > kMaxComponent)
            return false;
    return true;
}

// Opens the directory component below dir, never through a symbolic link.
int OpenBelow(int dir, std::string_view component) {
    char name[kMaxComponent + 1];
    component.copy(name, component.size());
    name[component.size()] = '\0';
    return ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Walks the directories of dirs from folder, creating those that are
// missing when create is set. Returns the last one opened, or -1 when the
// walk cannot go on.
int WalkDirectories(int folder, std::string_view dirs, bool create) {
    CFd dir(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.Get() < 0)
        return -1;
    CPathComponents parts(dirs);
    std::string_view component;
    while (parts.Next(component)) {
        if (component.empty() || component == ".")
            continue;
        // Opened first: most folders exist already.
        int next = OpenBelow(dir.Get(), component);
        if (next < 0 && create && errno == ENOENT) {
            char name[kMaxComponent + 1];
            component.copy(name, component.size());
            name[component.size()] = '\0';
            // Made here or raced by another worker: either is fine, the
            // open decides.
            ::mkdirat(dir.Get(), name, 0777);
            next = OpenBelow(dir.Get(), component);
        }
        if (next < 0)
            return -1;
        dir.Reset(next);
    }
    return dir.Release();
}

} // namespace

void CFd::Reset(int fd) noexcept {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

int CFd::Close() noexcept {
    if (m_fd < 0)
        return 0;
    return ::close(std::exchange(m_fd, -1));
}

EDirs CPageDownloader::MakeDirectories(std::string_view path, int folder) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return EDirs::NoneNeeded;
    if (!StaysInside(path))
        return EDirs::Outside;
    CFd last(WalkDirectories(folder, path.substr(0, slash), true));
    return last.Get() >= 0 ? EDirs::Made : EDirs::Failed;
}

int CPageDownloader::CreateLocalFd(std::string_view localName, int folder) {
    if (!StaysInside(localName) || localName.back() == '/')
        return -1;
    const std::size_t slash = localName.rfind('/');
    const std::string_view file =
        slash == std::string_view::npos ? localName : localName.substr(slash + 1);
    if (file == ".")
        return -1;
    CFd dir(WalkDirectories(
        folder, slash == std::string_view::npos ? std::string_view() : localName.substr(0, slash),
        false));
    if (dir.Get() < 0)
        return -1;
    return OpenFdIn(dir.Get(), file);
}

int CPageDownloader::OpenLocalFd(std::string_view localName) {
    if (!m_pJob)
        return CreateLocalFd(localName);
    if (!StaysInside(localName) || localName.back() == '/')
        return -1;
    const std::string_view folder = sitepath::DirOf(localName);
    if (!folder.empty() && !m_pJob->IsKnownFolder(folder))
        return CreateLocalFd(localName, m_pJob->SiteFolderFd());
    // Every folder of the name was made or walked without following a
    // link, so the name can be opened from here in one call.
    const std::size_t slash = localName.rfind('/');
    const std::string_view file =
        slash == std::string_view::npos ? localName : localName.substr(slash + 1);
    if (file == ".")
        return -1;
    return OpenFdIn(m_pJob->SiteFolderFd(), localName);
}

namespace {

// Whether unnamed files can be made and named here: they are named
// through /proc, and a file system without O_TMPFILE says so once.
std::atomic<bool> g_bUnnamedFiles{::access("/proc/self/fd", X_OK) == 0};

} // namespace

int CPageDownloader::OpenUnnamedFd(std::string_view localName) {
    if (!m_pJob || !g_bUnnamedFiles.load(std::memory_order_relaxed) || !StaysInside(localName) ||
        localName.back() == '/')
        return -1;
    const std::string_view folder = sitepath::DirOf(localName);
    const std::string_view file = localName.substr(folder.empty() ? 0 : folder.size() + 1);
    // Only a folder made or walked in this run, without following a link.
    if (file == "." || file == ".." || (!folder.empty() && !m_pJob->IsKnownFolder(folder)))
        return -1;
    char path[kMaxName + 1];
    if (folder.size() > kMaxName)
        return -1;
    const std::string_view dir = folder.empty() ? std::string_view(".") : folder;
    dir.copy(path, dir.size());
    path[dir.size()] = '\0';
    const int fd = ::openat(m_pJob->SiteFolderFd(), path, O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        g_bUnnamedFiles.store(false, std::memory_order_relaxed);
        errno = 0;
    }
    return fd;
}

int CPageDownloader::LinkUnnamedFd(int fd, const std::string& localName,
                                   const std::string& tempName, int folder) {
    char self[48];
    std::snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
    if (::linkat(AT_FDCWD, self, folder, localName.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != EEXIST)
        return -1;
    // A file of the name is there already (an earlier run's, or another
    // entry's of the same name): replaced whole, as a rename does.
    ::unlinkat(folder, tempName.c_str(), 0);
    if (::linkat(AT_FDCWD, self, folder, tempName.c_str(), AT_SYMLINK_FOLLOW) != 0)
        return -1;
    if (::renameat(folder, tempName.c_str(), folder, localName.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder, tempName.c_str(), 0);
        errno = error;
        return -1;
    }
    return 0;
}

namespace {

std::FILE* AsStream(int fd) {
    if (fd < 0)
        return nullptr;
    std::FILE* stream = ::fdopen(fd, "wb");
    if (!stream) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return stream;
}

} // namespace

std::FILE* CPageDownloader::CreateLocalFile(std::string_view localName, int folder) {
    return AsStream(CreateLocalFd(localName, folder));
}

std::FILE* CPageDownloader::OpenLocalFile(std::string_view localName) {
    return AsStream(OpenLocalFd(localName));
}

int CPageDownloader::OpenFdIn(int dir, std::string_view name) {
    char path[kMaxName + 1];
    if (name.size() > kMaxName)
        return -1;
    name.copy(path, name.size());
    path[name.size()] = '\0';
    // A new file needs no truncation, and on ext4 a truncation makes the
    // close write the file back at once.
    CFd fd(::openat(dir, path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (fd.Get() < 0) {
        if (errno != EEXIST)
            return -1;
        // Non-blocking so that a pipe planted under the name cannot hold
        // the worker; only a regular file is written.
        fd.Reset(::openat(dir, path, O_WRONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
        if (fd.Get() < 0)
            return -1;
        struct stat st;
        if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
            return -1;
        if (::ftruncate(fd.Get(), 0) != 0)
            return -1;
        const int flags = ::fcntl(fd.Get(), F_GETFL);
        if (flags < 0 || ::fcntl(fd.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
            return -1;
    }
    return fd.Release();
}

void CPageDownloader::UpdateFolders() {
    CLinkScratch& s = m_scratch;
    if (s.foldersValid && s.pageDirSeen == m_pageDir)
        return;
    if (!s.baseSet)
        sitepath::BaseDir(m_pageDir, s.baseDir, s.work);
    sitepath::SavedFolder(m_pageDir, s.savedFolder);
    s.pageDirSeen = m_pageDir;
    s.foldersValid = true;
}

CSiteOrigin CPageDownloader::SiteOrigin() const {
    return {m_pJob->SiteScheme(), m_pJob->SiteHost(), m_pJob->SitePort()};
}

void CPageDownloader::MakeFolders(std::string_view localName) {
    const std::string_view folder = sitepath::DirOf(localName);
    if (folder.empty() || (m_pJob && m_pJob->IsKnownFolder(folder)) || !StaysInside(localName))
        return;
    // One walk makes the folders and shows that each is a real one; the
    // folder is remembered only when it reaches the end.
    CFd walked(WalkDirectories(m_pJob ? m_pJob->SiteFolderFd() : AT_FDCWD, folder, true));
    if (walked.Get() >= 0 && m_pJob)
        m_pJob->AddKnownFolder(folder);
}

} // namespace pg
