// One download of a site, from the typed address to the final question.

#include "job/DownloadJob.h"

#include "fetch/Robots.h"
#include "job/ProgressSurface.h"
#include "job/Settings.h"
#include "platform/Http.h"
#include "platform/Profile.h"
#include "platform/Url.h"
#include "workers/Pacing.h"
#include "workers/RunEvents.h"
#include "workers/WorkerPool.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

namespace pg {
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

// Keeps the run's log file open until the run ends, however it ends.
class CLogFileScope {
public:
    explicit CLogFileScope(CProgressSurface* owner) : m_pOwner(owner) {}
    ~CLogFileScope() { Close(); }
    CLogFileScope(const CLogFileScope&) = delete;
    CLogFileScope& operator=(const CLogFileScope&) = delete;
    void Open(const fs::path& path, const std::string& header) {
        if (m_pOwner)
            m_pOwner->OpenLogFile(path.string(), header);
    }
    void Close() {
        if (m_pOwner)
            m_pOwner->CloseLogFile();
    }

private:
    CProgressSurface* m_pOwner;
};

} // namespace

// Moves every entry of the site folder but the log file to the trash. An
// entry that cannot be trashed stays where it is, and the log says so:
// nothing is ever deleted outright.
static void TrashFolderContent(CDownloadJob& job, const fs::path& folder) {
    EnsureHomeTrash();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        // The log of the site's runs is kept (the file is open for this one).
        if (entry.filename() == kLogFileName)
            continue;
        QString name = QString::fromLocal8Bit(entry.string());
        QString inTrash;
        if (QFile::moveToTrash(name, &inTrash))
            continue;
        if (job.m_pOwner)
            job.m_pOwner->AppendError("Cannot move " + entry.filename().string() +
                                      " to the trash; it stays in the site folder.\r\n");
    }
    job.RefreshBox(kLogBox);
}

std::string CDownloadJob::Summarize(bool stopped, const std::string& folder, long long seconds) {
    std::string line;
    {
        std::lock_guard lock(*m_pLock);
        std::size_t left = 0;
        for (unsigned char status : m_arrStatus)
            left += status == kUnclaimed || status == kFetching;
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
        line += ". The copy is in " + folder;
        m_nOutcome = stopped && left > 0 ? kRunStopped : m_nFailed > 0 ? kRunFailedFetches : kRunOk;
    }
    if (m_pOwner)
        m_pOwner->AppendLog(line + "\r\n");
    RefreshBox(kLogBox);
    return line;
}

void CDownloadJob::PublishTotals(CTotalsMeter& meter, ERunPhase phase, double seconds,
                                 const std::string& summary) {
    if (!m_pOwner)
        return;
    CRunTotals totals = CountTotals();
    totals.phase = phase;
    totals.folder = m_strSiteFolder;
    totals.summary = summary;
    m_pOwner->SetTotals(meter.Measure(std::move(totals), seconds));
}

int CDownloadJob::Run(const char* address) {
    std::lock_guard run(m_runGuard);

    for (int i = 0; i < kWorkerCount; ++i) {
        if (m_pOwner) {
            m_pOwner->SetRowLabel(i, "");
            m_pOwner->SetBarPos(i, 0);
        }
    }
    RefreshBox(kTitleBox);
    RefreshBox(kLogBox);
    // Nothing to show until this run has figures of its own.
    if (m_pOwner)
        m_pOwner->SetTotals(CRunTotals{});

    if (!address || !*address)
        return kRunError;

    ReadSettings();
    PrepareRules();

    CParsedUrl url;
    if (!ParseUrl(address, url) || (url.service != "http" && url.service != "https") ||
        !UsableFolderName(url.server))
        return kRunRefused;
    m_strHost = url.server;
    m_strScheme = url.service;
    m_nPort = url.port;

    WriteProfileString(keys::kSection, keys::kHistory, address);

    std::error_code ec;
    const fs::path savedDir = fs::current_path(ec);
    if (ec)
        return kRunRefused;
    // Read from the site folder later on: a relative name means one here.
    std::string cookies;
    if (!m_strCookieFile.empty())
        cookies = (savedDir / m_strCookieFile).string();
    SetHttpIdentity({m_strUserAgent, cookies});
    // One folder per site: two servers on one host never share a copy.
    const int defaultPort = DefaultPort(m_strScheme);
    std::string folderName = m_strHost;
    if (m_nPort > 0 && m_nPort != defaultPort)
        folderName += "_" + std::to_string(m_nPort);
    fs::path outputFolder = savedDir;
    if (!m_strOutputFolder.empty()) {
        outputFolder = (savedDir / m_strOutputFolder).lexically_normal();
        fs::create_directories(outputFolder, ec);
        if (ec) {
            if (m_pOwner)
                m_pOwner->AppendLog("Cannot make the output folder " + outputFolder.string() +
                                    ": " + ec.message() + "\r\n");
            RefreshBox(kLogBox);
            return 2;
        }
    }
    const fs::path siteFolder = outputFolder / folderName;
    fs::create_directory(siteFolder, ec);
    fs::current_path(siteFolder, ec);
    if (ec) {
        // Fetching into whatever the current directory is would scatter the
        // site over the user's folder.
        if (m_pOwner)
            m_pOwner->AppendError("Cannot enter the site folder " + siteFolder.string() + "\r\n");
        RefreshBox(kLogBox);
        return kRunRefused;
    }

    {
        std::lock_guard lock(*m_pLock);
        ClearList();
        m_nSaved = m_nFailed = m_nSkipped = m_nCancelled = 0;
        m_nChecked = m_nUnchanged = m_nUpdated = m_nNew = m_nGone = m_nRepaired = 0;
        m_bUpdate = false;
        m_nBytesSaved = 0;
        m_nOutcome = kRunOk;
    }
    m_strSiteFolder = siteFolder.string();
    {
        std::lock_guard lock(m_errorLock);
        m_strWriteError.clear();
    }

    // Every run asks each host for its rules afresh, and starts at its own pace.
    m_pRobots = std::make_unique<CRobotsCache>();
    m_pPacing->Configure(m_dPause, m_dRate);

    bool resumed = false;
    bool declined = false;
    if (std::FILE* project = std::fopen("project.cfg", "rb")) {
        std::string site;
        CDownloadJob probe;
        probe.LoadProject(project, &site);
        if (!site.empty() && site != SiteRecord()) {
            // Neither resumed nor thrown away: it is another site's copy.
            std::fclose(project);
            if (m_pOwner)
                m_pOwner->AppendError("The folder " + siteFolder.string() +
                                      " holds a copy of another site (" + site +
                                      "); nothing was changed.\r\n");
            RefreshBox(kLogBox);
            fs::current_path(savedDir, ec);
            return kRunError;
        }
        std::rewind(project);
        const EResumeAnswer answer =
            m_pOwner ? m_pOwner->AskResume(kResumeQuestion) : EResumeAnswer::Fresh;
        if (answer == EResumeAnswer::Cancel) {
            // A dismissed question is no answer: the copy stays as it is.
            std::fclose(project);
            fs::current_path(savedDir, ec);
            std::lock_guard lock(m_errorLock);
            m_strRunError = "the download was cancelled at the question; nothing was changed";
            return kRunStopped;
        }
        if (answer != EResumeAnswer::Fresh) {
            std::lock_guard lock(*m_pLock);
            LoadProject(project);
            resumed = true;
            if (answer == EResumeAnswer::Update) {
                MarkForUpdate();
                m_bUpdate = true;
                // The count limit is of this run's requests.
                m_nCount = 0;
            }
        } else {
            declined = true;
        }
        std::fclose(project);
    }
    // From here on the site folder is this run's: the whole log goes to its
    // log file too.
    CLogFileScope logFile(m_pOwner);
    logFile.Open(siteFolder / kLogFileName, RunHeader(address, resumed, m_bUpdate));
    if (!cookies.empty()) {
        // libcurl passes over a file it cannot read without a word.
        std::FILE* jar = std::fopen(cookies.c_str(), "rb");
        if (jar)
            std::fclose(jar);
        else if (m_pOwner)
            m_pOwner->AppendLog("Cannot read the cookies file " + cookies + ": " +
                                std::strerror(errno) + "\r\n");
    }
    if (!resumed) {
        // Only a copy the user chose not to continue goes to the trash;
        // files of a copy without a resume file are simply fetched anew.
        if (declined)
            TrashFolderContent(*this, siteFolder);
        std::string path = url.object;
        if (!path.empty() && path.front() == '/')
            path.erase(0, 1);
        std::lock_guard lock(*m_pLock);
        AppendEntry(std::move(path), kUnclaimed);
        m_nCount = 0;
    }

    // The folder may have been emptied to the trash since the last run.
    ForgetFolders();
    // From the first moment on, a crash leaves a copy that can be resumed
    // (a resumed copy has its file already).
    if (!resumed)
        SaveProject();
    const auto started = std::chrono::steady_clock::now();
    const auto secondsSinceStart = [started] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    CTotalsMeter meter;
    CEvent totalsEnd;
    std::thread totals([&] {
        do
            PublishTotals(meter, ERunPhase::Running, secondsSinceStart());
        while (!totalsEnd.WaitFor(kTotalsInterval));
    });
    // The resume file is kept up to date while the workers run, so that a
    // crash costs seconds of work, not the whole copy.
    CEvent checkpointsEnd;
    std::thread checkpoints([this, &checkpointsEnd] {
        std::uint64_t saved = ListGeneration();
        std::chrono::milliseconds interval = kCheckpointInterval;
        while (!checkpointsEnd.WaitFor(interval)) {
            if (m_pOwner)
                m_pOwner->FlushLogFile();
            const std::uint64_t now = ListGeneration();
            if (now == saved || !WriteError().empty())
                continue;
            const auto began = std::chrono::steady_clock::now();
            if (SaveProject() == kSaveOk)
                saved = now;
            const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - began);
            interval =
                std::max<std::chrono::milliseconds>(kCheckpointInterval, took * kCheckpointSpacing);
        }
    });
    RunWorkers();
    const bool stopped = g_hStopEvent.Test();
    bool sizeReached = false;
    {
        std::lock_guard lock(*m_pLock);
        sizeReached = TotalSizeReached();
    }
    if (sizeReached && m_pOwner)
        m_pOwner->AppendLog("The total size limit was reached: no new address was fetched "
                            "after it.\r\n");
    RefreshBox(kLogBox);
    g_hStopEvent.Set();
    // Workers still on their last pass leave at once now; the list is saved
    // only after all of them have gone.
    JoinWorkers();
    checkpointsEnd.Set();
    checkpoints.join();
    totalsEnd.Set();
    totals.join();

    const std::string writeError = WriteError();
    // After a failure to write, the last good resume file stays as it is.
    if (writeError.empty() && SaveProject() != kSaveOk) {
        if (m_pOwner)
            m_pOwner->AppendError("Cannot write " + (siteFolder / "project.cfg").string() +
                                  ": the download cannot be resumed.\r\n");
    }
    fs::current_path(savedDir, ec);
    const double seconds = secondsSinceStart();
    const std::string summary = Summarize(stopped || !writeError.empty(), siteFolder.string(),
                                          static_cast<long long>(seconds));
    PublishTotals(meter, ERunPhase::Ended, seconds, summary);
    logFile.Close();
    if (!writeError.empty())
        return kRunError;

    if (m_pOwner && m_pOwner->AskYesNo(EQuestion::View, kViewQuestion)) {
        if (m_bText)
            m_pOwner->ViewCopy(
                (siteFolder / (m_strFirstPage.empty() ? std::string("index.htm") : m_strFirstPage))
                    .string(),
                true);
        else
            m_pOwner->ViewCopy(siteFolder.string(), false);
    }
    return kRunOk;
}

} // namespace pg
