// One download of a site, from the typed address to the final question.

#include "job/DownloadJob.h"

#include "job/Pacing.h"
#include "job/Settings.h"
#include "platform/Browser.h"
#include "platform/Http.h"
#include "platform/Profile.h"
#include "platform/Url.h"
#include "run/WorkerPool.h"
#include "site/Robots.h"
#include "site/SitePath.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace pg {

std::string AsSentence(std::string_view reason) {
    std::string sentence(reason);
    if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z')
        sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
    if (!sentence.empty() && sentence.back() != '.')
        sentence += '.';
    return sentence;
}
namespace {

namespace fs = std::filesystem;

constexpr const char* kResumeQuestion =
    "This website has been downloaded, do you want to continue the previous download?";
constexpr const char* kViewQuestion = "Download finish. Do you want to view the download files?";
constexpr auto kCheckpointInterval = std::chrono::milliseconds(2000);
// A checkpoint writes the whole list: for a large site it waits this many
// times as long as the last one took, so that it costs the run at most a few
// percent whatever the size.
constexpr int kCheckpointSpacing = 20;
// The totals reach the front ends this often, however fast pages come: a
// fetch only bumps counters.
constexpr auto kTotalsInterval = std::chrono::milliseconds(250);

// A host name that can name a folder below the current one.
bool UsableFolderName(const std::string& host) {
    return !host.empty() && host != "." && host != ".." &&
           host.find_first_of(std::string("/\0", 2)) == std::string::npos;
}

// The freedesktop.org home trash exists before anything is moved there, so
// that nothing ends up in an odd place.
void EnsureHomeTrash() {
    QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (data.isEmpty())
        return;
    QDir trash(data + QStringLiteral("/Trash"));
    trash.mkpath(QStringLiteral("files"));
    trash.mkpath(QStringLiteral("info"));
}

// The log file's first line for a run: when, and of what.
std::string RunHeader(const char* address, bool resumed, bool update) {
    char when[64] = "";
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local))
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S %z", &local);
    std::string header = "==== ";
    header += when;
    header += update ? " update: " : resumed ? " download continued: " : " download: ";
    for (const char* c = address; *c; ++c)
        header += *c == '\r' || *c == '\n' ? ' ' : *c;
    header += " ====";
    return header;
}

// The typed address as a part of a one-line message: a control byte in it
// would break the line.
std::string AddressForMessage(const char* address) {
    std::string text = "the address ";
    for (const char* c = address; *c; ++c)
        text += static_cast<unsigned char>(*c) < 0x20 ? ' ' : *c;
    return text;
}

// How many of the longest waits for an overloaded server a run may spend.
constexpr double kOverloadWaits = 10;

// The largest cookies file taken: far more cookies than any browser keeps.
// A browser whose processes hold more than this is started afresh between
// pages: five tabs of ordinary pages stay well below it.
constexpr std::int64_t kBrowserMemoryCap = std::int64_t{1} << 30;

constexpr off_t kMaxCookiesFile = off_t{256} << 20;

// "NAME.N.pgpart": the piece of a file a fetch was writing.
bool IsPartFileName(std::string_view name) {
    constexpr std::string_view kSuffix = ".pgpart";
    if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
        return false;
    name.remove_suffix(kSuffix.size());
    std::size_t digits = 0;
    while (digits < name.size() && name[name.size() - 1 - digits] >= '0' &&
           name[name.size() - 1 - digits] <= '9')
        ++digits;
    return digits > 0 && digits < name.size() && name[name.size() - 1 - digits] == '.';
}

// Removes what a run that was killed left in the copy (folder, open as
// folderFd): the resume file's temporary and the pieces of files being
// fetched. The walk follows no link, and only names that end in ".pgpart"
// cost a look at the file's type.
void RemoveLeftovers(const fs::path& folder, int folderFd) {
    ::unlinkat(folderFd, "project.cfg.tmp", 0);
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        const std::string& path = it->path().native();
        const std::size_t slash = path.rfind('/');
        if (!IsPartFileName(std::string_view(path).substr(slash + 1)))
            continue;
        std::error_code typeError;
        if (it->symlink_status(typeError).type() == fs::file_type::regular)
            ::unlink(path.c_str());
    }
}

// The copy's lock: a run holds it from before the resume question to its
// end, so that a second run on the same copy is refused before it touches
// anything. The file holds the holder's process id, for the refusal to name,
// and goes when the run ends: a copy holds only the site's files.
class CCopyLock {
public:
    // Unlockable: the file system takes no locks (some network and FUSE
    // ones); the file is made and removed all the same, without a lock.
    enum class EResult { Taken, Held, Failed, Unlockable };
    CCopyLock() = default;
    ~CCopyLock() { Release(); }
    CCopyLock(const CCopyLock&) = delete;
    CCopyLock& operator=(const CCopyLock&) = delete;

    // Takes the lock in the folder (a descriptor). Held: another process
    // holds it (holder receives its process id, 0 when it has not written
    // it yet). Failed: errno says why.
    EResult Take(int folder, long& holder) {
        holder = 0;
        m_dir = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
        if (m_dir < 0)
            return EResult::Failed;
        // The holder removes the file as it lets go: the file locked may no
        // longer be the one under the name, and then the lock is taken anew.
        for (int attempt = 0; attempt < kAttempts; ++attempt) {
            const int fd = ::openat(m_dir, kLockFileName,
                                    O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
            if (fd < 0) {
                // A link planted under the name goes as a link.
                if (errno == ELOOP && ::unlinkat(m_dir, kLockFileName, 0) == 0)
                    continue;
                return EResult::Failed;
            }
            struct stat held, named;
            if (::fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
                ::close(fd);
                errno = EINVAL;
                return EResult::Failed;
            }
            if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
                const int error = errno;
                if (error == EWOULDBLOCK) {
                    char text[32] = "";
                    const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
                    text[got > 0 ? got : 0] = '\0';
                    holder = std::strtol(text, nullptr, 10);
                }
                if (error == ENOLCK || error == EOPNOTSUPP || error == ENOSYS) {
                    m_fd = fd;
                    errno = error;
                    return EResult::Unlockable;
                }
                ::close(fd);
                errno = error;
                return error == EWOULDBLOCK ? EResult::Held : EResult::Failed;
            }
            if (::fstatat(m_dir, kLockFileName, &named, AT_SYMLINK_NOFOLLOW) != 0 ||
                named.st_dev != held.st_dev || named.st_ino != held.st_ino) {
                ::close(fd);
                continue;
            }
            const std::string pid = std::to_string(::getpid()) + "\n";
            if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, pid.data(), pid.size(), 0) < 0) {
                // Held all the same: only the refusal of another run would
                // miss the number.
            }
            m_fd = fd;
            return EResult::Taken;
        }
        errno = EAGAIN;
        return EResult::Failed;
    }

    // Removes the file while it is still locked, so that a run waiting on
    // it sees it gone and takes a file of its own.
    void Release() {
        if (m_fd >= 0) {
            ::unlinkat(m_dir, kLockFileName, 0);
            ::close(m_fd);
            m_fd = -1;
        }
        if (m_dir >= 0) {
            ::close(m_dir);
            m_dir = -1;
        }
    }

private:
    static constexpr int kAttempts = 100;
    int m_dir = -1;
    int m_fd = -1;
};

// Closes the run's site folder, however the run ends; the job is left with
// the current directory again.
class CFolderScope {
public:
    explicit CFolderScope(int& fd) : m_fd(fd) {}
    ~CFolderScope() {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = AT_FDCWD;
    }
    CFolderScope(const CFolderScope&) = delete;
    CFolderScope& operator=(const CFolderScope&) = delete;

private:
    int& m_fd;
};

// Keeps the run's log file open until the run ends, however it ends.
class CLogFileScope {
public:
    explicit CLogFileScope(CDownloadJob& job) : m_job(job) {}
    ~CLogFileScope() { Close(); }
    CLogFileScope(const CLogFileScope&) = delete;
    CLogFileScope& operator=(const CLogFileScope&) = delete;
    // path: where the site folder's log file lies, as its messages name it.
    void Open(const fs::path& path, const std::string& header) {
        m_job.OpenRunLog(path.string(), header);
    }
    void Close() { m_job.CloseRunLog(); }

private:
    CDownloadJob& m_job;
};

// Why the cookies file at path cannot be taken; "" when it can. libcurl
// passes over a file it cannot read without a word: a run without the
// cookies the user gave would copy another site. Not blocking, so that a
// pipe given as the file cannot hold the run; the whole file is parsed, so
// its size has a bound.
std::string CookiesFileProblem(const std::string& path) {
    const int jar = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (jar < 0)
        return "cannot read the cookies file " + path + ": " + std::strerror(errno);
    struct stat st;
    const bool regular = ::fstat(jar, &st) == 0 && S_ISREG(st.st_mode);
    ::close(jar);
    if (!regular)
        return "the cookies file " + path + " is not a regular file";
    if (st.st_size > kMaxCookiesFile)
        return "the cookies file " + path + " is larger than 256 MB";
    return std::string();
}

// Saves the job's list while its workers run, until end is set: every
// checkpoint interval when the list has changed, and no more often than
// the last save's time allows (see kCheckpointSpacing). The log file is
// flushed at the same pace.
void KeepCheckpoints(CDownloadJob& job, const CEvent& end) {
    std::uint64_t saved = job.ListGeneration();
    std::chrono::milliseconds interval = kCheckpointInterval;
    while (!end.WaitFor(interval)) {
        job.FlushRunLog();
        const std::uint64_t now = job.ListGeneration();
        if (now == saved || !job.WriteError().empty())
            continue;
        const auto began = std::chrono::steady_clock::now();
        if (job.SaveProject() == ESaveResult::Ok)
            saved = now;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - began);
        interval =
            std::max<std::chrono::milliseconds>(kCheckpointInterval, took * kCheckpointSpacing);
    }
}

} // namespace

// Moves every entry of the site folder but the log file and the lock to
// the trash. An entry that cannot be trashed stays where it is, and the log
// says so: nothing is ever deleted outright. The log also says where the
// rest went, so that it can be found again.
static void TrashFolderContent(CDownloadJob& job, const fs::path& folder) {
    EnsureHomeTrash();
    std::set<std::string> trashFolders;
    std::size_t moved = 0;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        // The log of the site's runs is kept (the file is open for this
        // one), and the lock is this run's.
        if (entry.filename() == kLogFileName || entry.filename() == kLockFileName)
            continue;
        QString name = QString::fromLocal8Bit(entry.string());
        QString inTrash;
        if (QFile::moveToTrash(name, &inTrash)) {
            ++moved;
            if (!inTrash.isEmpty())
                trashFolders.insert(
                    fs::path(inTrash.toLocal8Bit().toStdString()).parent_path().string());
            continue;
        }
        job.LogError("Cannot move " + entry.filename().string() +
                     " to the trash; it stays in the site folder.");
    }
    if (moved > 0) {
        std::string line = "The previous copy (" + std::to_string(moved) +
                           (moved == 1 ? " entry" : " entries") + ") was moved to the trash";
        const char* joint = ": ";
        for (const std::string& trash : trashFolders) {
            line += joint + trash;
            joint = ", ";
        }
        job.Log(line);
    }
}

std::string CDownloadJob::Summarize(bool stopped, const std::string& folder, long long seconds) {
    const std::string startPage = StartPageFailure();
    std::string line;
    {
        std::lock_guard lock(*m_pLock);
        std::size_t left = 0;
        for (unsigned char status : m_arrStatus)
            left += status == kUnclaimed || status == kInProgress;
        line = stopped ? "Download stopped: " : "Download finished: ";
        line += std::to_string(m_nSaved) + " saved, " + std::to_string(m_nFailed) + " failed, " +
                std::to_string(m_nSkipped) + " skipped, " + std::to_string(m_nCancelled) +
                " cancelled, " + std::to_string(m_nBytesSaved) + " bytes, " +
                std::to_string(seconds) + " seconds";
        if (stopped)
            line += ", " + std::to_string(left) + " addresses left";
        if (m_bUpdate)
            line += "; update: " + std::to_string(m_nUnchanged) + " unchanged, " +
                    std::to_string(m_nUpdated) + " updated, " + std::to_string(m_nNew) + " new, " +
                    std::to_string(m_nGone) + " gone, " + std::to_string(m_nRepaired) + " repaired";
        if (!startPage.empty())
            line += "; " + startPage;
        line += ". The copy is in " + folder;
        m_outcome = stopped && left > 0                   ? kRunStopped
                    : m_nFailed > 0 || !startPage.empty() ? kRunFailedFetches
                                                          : kRunOk;
    }
    Log(line);
    return line;
}

void CDownloadJob::PublishTotals(CTotalsMeter& meter, ERunPhase phase, double seconds,
                                 const std::string& summary) {
    if (!m_pObserver)
        return;
    CRunTotals totals = CountTotals();
    totals.phase = phase;
    totals.folder = m_strSiteFolder;
    totals.summary = summary;
    m_pObserver->TotalsUpdated(meter.Measure(std::move(totals), seconds));
}

// What the phases of one run hand on to each other. The scopes are
// declared in the order they are taken: they end in the reverse order, the
// log file first and the site folder last.
struct CDownloadJob::CRunState {
    explicit CRunState(const char* address) : address(address) {}

    const char* address;
    CParsedUrl url;
    // The current folder as the run began: relative names in the settings
    // mean names there.
    fs::path currentFolder;
    std::string cookiesFile; // absolute; "" for none
    fs::path siteFolder;
    std::optional<CFolderScope> folderScope;
    CCopyLock copyLock;
    // The list came from the resume file, or the user chose a fresh copy
    // over it (the old copy goes to the trash).
    bool resumed = false;
    bool declined = false;
    std::optional<CLogFileScope> logFile;
    std::chrono::steady_clock::time_point started;
    CTotalsMeter meter;
    bool stopped = false;

    double SecondsSinceStart() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
};

ERunResult CDownloadJob::Run(const char* address) {
    std::lock_guard runGuard(m_runGuard);
    CRunState run(address);
    BeginRun();
    if (const std::optional<ERunResult> end = TakeAddress(run))
        return *end;
    if (const std::optional<ERunResult> end = OpenSiteFolder(run))
        return *end;
    ResetForRun(run);
    if (const std::optional<ERunResult> end = ChooseStart(run))
        return *end;
    PrepareCopy(run);
    Crawl(run);
    return FinishRun(run);
}

ERunResult CDownloadJob::EndWith(ERunResult result, const std::string& reason) {
    std::lock_guard lock(m_errorLock);
    m_strRunError = reason;
    return result;
}

ERunResult CDownloadJob::Fail(ERunResult result, const std::string& reason) {
    LogError(AsSentence(reason));
    return EndWith(result, reason);
}

void CDownloadJob::BeginRun() {
    {
        std::lock_guard lock(m_errorLock);
        m_strRunError.clear();
        m_strStartPageFailure.clear();
        m_strWriteError.clear();
    }
    m_rows.Clear();
    // Nothing to show until this run has figures of its own.
    if (m_pObserver)
        m_pObserver->TotalsUpdated(CRunTotals{});
}

// Every way out before the workers start gives the reason, for the front
// end to show, and for the log (Fail) unless the address alone is at fault
// (EndWith: the front end says that with the reason, and no log has begun).
std::optional<ERunResult> CDownloadJob::TakeAddress(CRunState& run) {
    const char* address = run.address;
    if (!address || !*address)
        return EndWith(kRunError, "no address was given");

    ReadSettings();
    PrepareRules();
    if (HoldsControl(m_settings.userAgent))
        return Fail(kRunError, "the user agent holds a control character");

    CParsedUrl& url = run.url;
    if (!ParseUrl(address, url))
        return EndWith(kRunRefused, AddressForMessage(address) + " is malformed");
    if (url.service != "http" && url.service != "https")
        return EndWith(kRunRefused,
                       AddressForMessage(address) + " is not an http or https address");
    if (!UsableFolderName(url.server))
        return EndWith(kRunRefused, AddressForMessage(address) + " names no usable host");
    m_strHost = url.server;
    m_strScheme = url.service;
    m_nPort = url.port;

    WriteProfileString(keys::kSection, keys::kHistory, address);

    std::error_code ec;
    run.currentFolder = fs::current_path(ec);
    if (ec)
        return Fail(kRunError, "cannot read the current folder: " + ec.message());
    // Read from the site folder later on: a relative name means one here.
    if (!m_settings.cookiesFile.empty()) {
        run.cookiesFile = (run.currentFolder / m_settings.cookiesFile).string();
        const std::string problem = CookiesFileProblem(run.cookiesFile);
        if (!problem.empty())
            return Fail(kRunError, problem);
    }
    CHttpOptions http = DefaultHttpOptions();
    http.timeouts = m_httpTimeouts;
    http.userAgent = m_settings.userAgent;
    http.cookieFile = run.cookiesFile;
    m_httpClient = std::make_shared<const CHttpClient>(std::move(http));
    m_browserAnswers.Clear();
    m_browser.reset();
    if (m_settings.render) {
        // Started now, so that a missing browser ends the run before it
        // begins rather than leaving every page unrun.
        CBrowserOptions options;
        options.program = m_settings.chromium;
        options.tabs = kWorkerCount;
        options.memoryCapBytes = kBrowserMemoryCap;
        m_browser = std::make_unique<CBrowser>(std::move(options));
        std::string error;
        if (!m_browser->Start(error)) {
            m_browser.reset();
            return Fail(kRunError, "cannot run page scripts: " + error);
        }
    }
    return std::nullopt;
}

std::optional<ERunResult> CDownloadJob::OpenSiteFolder(CRunState& run) {
    // One folder per site: two servers on one host never share a copy.
    const int defaultPort = DefaultPort(m_strScheme);
    std::string folderName = m_strHost;
    if (m_nPort > 0 && m_nPort != defaultPort)
        folderName += "_" + std::to_string(m_nPort);
    std::error_code ec;
    fs::path outputFolder = run.currentFolder;
    if (!m_settings.outputFolder.empty()) {
        outputFolder = (run.currentFolder / m_settings.outputFolder).lexically_normal();
        fs::create_directories(outputFolder, ec);
        if (ec)
            return Fail(kRunError, "cannot make the output folder " + outputFolder.string() + ": " +
                                       ec.message());
    }
    run.siteFolder = outputFolder / folderName;
    fs::create_directory(run.siteFolder, ec);
    run.folderScope.emplace(m_siteFolderFd);
    if (!ec) {
        m_siteFolderFd = ::open(run.siteFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (m_siteFolderFd < 0)
            ec.assign(errno, std::generic_category());
    }
    if (ec) {
        // Fetching into whatever the current directory is would scatter the
        // site over the user's folder.
        return Fail(kRunError, "cannot enter the site folder " + run.siteFolder.string() + ": " +
                                   ec.message());
    }
    return LockCopy(run);
}

// The lock comes before anything in the folder is looked at: a second run
// on the copy leaves it to the first.
std::optional<ERunResult> CDownloadJob::LockCopy(CRunState& run) {
    long holder = 0;
    switch (run.copyLock.Take(m_siteFolderFd, holder)) {
    case CCopyLock::EResult::Taken:
        break;
    case CCopyLock::EResult::Unlockable:
        // Refusing every run here would make the folder useless.
        Log(std::string("The site folder cannot be locked (") + std::strerror(errno) +
            "): a second run on this copy would not be refused.");
        break;
    case CCopyLock::EResult::Held:
        return Fail(kRunRefused,
                    "another run" +
                        (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                        " is copying into " + run.siteFolder.string());
    case CCopyLock::EResult::Failed: {
        // Most often a folder that cannot be written: told as any write is.
        const int error = errno;
        ReportWriteError((run.siteFolder / kLockFileName).string(), error);
        return EndWith(kRunError, WriteError());
    }
    }
    return std::nullopt;
}

void CDownloadJob::ResetForRun(const CRunState& run) {
    {
        std::lock_guard lock(*m_pLock);
        ClearList();
        m_nSaved = m_nFailed = m_nSkipped = m_nCancelled = 0;
        m_nChecked = m_nUnchanged = m_nUpdated = m_nNew = m_nGone = m_nRepaired = 0;
        m_bUpdate = false;
        m_nBytesSaved = 0;
        m_outcome = kRunOk;
    }
    m_strSiteFolder = run.siteFolder.string();

    // Every run asks each host for its rules afresh, and starts at its own pace.
    m_pRobots = std::make_unique<CRobotsCache>();
    m_pPacing->Configure(m_settings.pauseSeconds, m_settings.rate);
    // Ten of the longest waits in all: what a few addresses may wait.
    m_pPacing->SetOverloadBudget(kOverloadWaits * m_settings.retryWaitSeconds);
}

ERunResult CDownloadJob::NotAResumeFile(const CRunState& run) {
    return Fail(kRunError, (run.siteFolder / "project.cfg").string() +
                               " is not a resume file; nothing was changed");
}

// A stop while the file is read: the run ends as it began.
ERunResult CDownloadJob::StoppedReading() {
    return EndWith(kRunStopped,
                   "the download was stopped while project.cfg was read; nothing was changed");
}

std::optional<ERunResult> CDownloadJob::ChooseStart(CRunState& run) {
    std::string projectError;
    std::FILE* project = OpenProjectFile(m_siteFolderFd, projectError);
    if (!projectError.empty())
        return Fail(kRunError, (run.siteFolder / projectError).string() + "; nothing was changed");
    if (!project)
        return std::nullopt;
    std::string site;
    if (CheckProjectFile(project, site, kProbedEntries, &StopEvent()) != ELoadResult::Ok) {
        std::fclose(project);
        return NotAResumeFile(run);
    }
    if (!site.empty() && site != SiteRecord()) {
        // Neither resumed nor thrown away: it is another site's copy.
        std::fclose(project);
        return Fail(kRunError, "the folder " + run.siteFolder.string() +
                                   " holds a copy of another site (" + site +
                                   "); nothing was changed");
    }
    const EResumeAnswer answer =
        m_pObserver ? m_pObserver->AskResume(kResumeQuestion) : EResumeAnswer::Fresh;
    if (answer == EResumeAnswer::Cancel) {
        // A dismissed question is no answer: the copy stays as it is.
        std::fclose(project);
        return EndWith(kRunStopped,
                       "the download was cancelled at the question; nothing was changed");
    }
    return answer == EResumeAnswer::Fresh ? DeclineResume(run, project)
                                          : Resume(run, project, answer);
}

std::optional<ERunResult> CDownloadJob::Resume(CRunState& run, std::FILE* project,
                                               EResumeAnswer answer) {
    ELoadResult loaded = ELoadResult::Ok;
    {
        std::lock_guard lock(*m_pLock);
        loaded = LoadProject(project);
    }
    std::fclose(project);
    switch (loaded) {
    case ELoadResult::Ok:
        break;
    case ELoadResult::NotProject:
        return NotAResumeFile(run);
    case ELoadResult::TooLarge:
        return Fail(kRunError, (run.siteFolder / "project.cfg").string() +
                                   " holds more addresses than fit in memory; nothing "
                                   "was changed");
    case ELoadResult::Stopped:
        return StoppedReading();
    }
    run.resumed = true;
    if (answer == EResumeAnswer::Update) {
        std::lock_guard lock(*m_pLock);
        MarkForUpdate();
        m_bUpdate = true;
        // The count limit is of this run's requests.
        m_nCount = 0;
    }
    return std::nullopt;
}

// Only a resume file of ours is worth the trash: any other file is the
// user's, and stays where it is with the whole copy.
std::optional<ERunResult> CDownloadJob::DeclineResume(CRunState& run, std::FILE* project) {
    std::string site;
    const ELoadResult checked = CheckProjectFile(project, site, SIZE_MAX, &StopEvent());
    std::fclose(project);
    if (checked == ELoadResult::NotProject)
        return NotAResumeFile(run);
    if (checked == ELoadResult::Stopped)
        return StoppedReading();
    run.declined = true;
    return std::nullopt;
}

void CDownloadJob::PrepareCopy(CRunState& run) {
    // What a killed run left goes before this one writes anything; a run
    // that ended at the question or at the resume file changed nothing.
    RemoveLeftovers(run.siteFolder, m_siteFolderFd);
    // From here on the site folder is this run's: the whole log goes to its
    // log file too.
    run.logFile.emplace(*this);
    run.logFile->Open(run.siteFolder / kLogFileName,
                      RunHeader(run.address, run.resumed, m_bUpdate));
    if (!run.resumed) {
        // Only a copy the user chose not to continue goes to the trash;
        // files of a copy without a resume file are simply fetched anew.
        if (run.declined)
            TrashFolderContent(*this, run.siteFolder);
        std::string path = run.url.object;
        if (!path.empty() && path.front() == '/')
            path.erase(0, 1);
        // Listed as the pages' links to it are: "index.html" is its folder.
        sitepath::FoldIndexFile(path);
        std::lock_guard lock(*m_pLock);
        AppendEntry(std::move(path), kUnclaimed);
        m_nCount = 0;
    }

    // The folder may have been emptied to the trash since the last run.
    ForgetFolders();
    // From the first moment on, a crash leaves a copy that can be resumed
    // (a resumed copy has its file already).
    if (!run.resumed)
        SaveProject();
}

void CDownloadJob::Crawl(CRunState& run) {
    run.started = std::chrono::steady_clock::now();
    CEvent totalsEnd;
    std::thread totals([&] {
        do
            PublishTotals(run.meter, ERunPhase::Running, run.SecondsSinceStart());
        while (!totalsEnd.WaitFor(kTotalsInterval));
    });
    // The resume file is kept up to date while the workers run, so that a
    // crash costs seconds of work, not the whole copy.
    CEvent checkpointsEnd;
    std::thread checkpoints([this, &checkpointsEnd] { KeepCheckpoints(*this, checkpointsEnd); });
    CFetchStages stages(*this, m_transferLanes, m_pageWorkers);
    stages.Start();
    stages.AwaitEnd();
    run.stopped = StopEvent().Test();
    bool sizeReached = false;
    {
        std::lock_guard lock(*m_pLock);
        sizeReached = TotalSizeReached();
    }
    if (sizeReached)
        Log("The total size limit was reached: no new address was fetched after it.");
    Stop();
    // Lanes still on their last pass leave at once now; the list is saved
    // only after all of them have gone.
    stages.Join();
    if (m_browser) {
        const int restarts = m_browser->Restarts();
        // The copier's own peak beside it: what a reaped child held is not
        // in it.
        struct rusage self {};
        ::getrusage(RUSAGE_SELF, &self);
        Log("Page scripts: the browser's memory peaked at " +
            std::to_string(m_browser->PeakMemory() >> 20) + " MB, the copier's own at " +
            std::to_string(self.ru_maxrss >> 10) + " MB" +
            (restarts == 0   ? std::string(".")
             : restarts == 1 ? std::string("; it was started again once.")
                             : "; it was started again " + std::to_string(restarts) + " times."));
        m_browser.reset();
        m_browserAnswers.Clear();
    }
    checkpointsEnd.Set();
    checkpoints.join();
    totalsEnd.Set();
    totals.join();
}

ERunResult CDownloadJob::FinishRun(CRunState& run) {
    const std::string writeError = WriteError();
    // After a failure to write, the last good resume file stays as it is.
    if (writeError.empty() && SaveProject() != ESaveResult::Ok) {
        LogError("Cannot write " + (run.siteFolder / "project.cfg").string() +
                 ": the download cannot be resumed.");
    }
    const double seconds = run.SecondsSinceStart();
    const std::string summary = Summarize(run.stopped || !writeError.empty(),
                                          run.siteFolder.string(), static_cast<long long>(seconds));
    PublishTotals(run.meter, ERunPhase::Ended, seconds, summary);
    run.logFile->Close();
    // The copy is the user's again once its files are all written.
    run.copyLock.Release();
    if (!writeError.empty())
        return EndWith(kRunError, writeError);
    OfferView(run);
    return kRunOk;
}

// Only a copy worth looking at is offered: failures are told instead.
void CDownloadJob::OfferView(const CRunState& run) {
    if (!m_pObserver || (m_outcome != kRunOk && m_outcome != kRunStopped) ||
        !m_pObserver->AskYesNo(EQuestion::View, kViewQuestion))
        return;
    if (m_settings.text)
        m_pObserver->ViewCopy(
            (run.siteFolder / (m_strFirstPage.empty() ? std::string("index.htm") : m_strFirstPage))
                .string(),
            true);
    else
        m_pObserver->ViewCopy(run.siteFolder.string(), false);
}

} // namespace pg
