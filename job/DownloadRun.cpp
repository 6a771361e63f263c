// One download of a site, from the typed address to the final question.

#include "job/DownloadJob.h"

#include "job/ProgressSurface.h"
#include "job/SettingsKeys.h"
#include "platform/Profile.h"
#include "platform/Url.h"
#include "workers/RunEvents.h"
#include "workers/WorkerPool.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>

#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace pg {
namespace {

namespace fs = std::filesystem;

constexpr const char* kResumeQuestion =
    "This website has been downloaded, do you want to continue the previous download?";
constexpr const char* kViewQuestion = "Download finish. Do you want to view the download files?";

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

} // namespace

// Moves every entry of the site folder to the trash. An entry that cannot be
// trashed stays where it is, and the log says so: nothing is ever deleted
// outright.
static void TrashFolderContent(CDownloadJob& job, const fs::path& folder) {
    EnsureHomeTrash();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        QString name = QString::fromLocal8Bit(entry.string());
        QString inTrash;
        if (QFile::moveToTrash(name, &inTrash))
            continue;
        if (job.m_pOwner)
            job.m_pOwner->AppendLog("Cannot move " + entry.filename().string() +
                                    " to the trash; it stays in the site folder.\r\n");
    }
    job.RefreshBox(kLogBox);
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

    if (!address || !*address)
        return 1;

    ReadSettings();

    CParsedUrl url;
    if (!ParseUrl(address, url) || (url.service != "http" && url.service != "https") ||
        !UsableFolderName(url.server))
        return 2;
    m_strHost = url.server;
    m_strScheme = url.service;
    m_nPort = url.port;

    WriteProfileString(keys::kSection, keys::kHistory, address);

    std::error_code ec;
    const fs::path savedDir = fs::current_path(ec);
    if (ec)
        return 2;
    const fs::path siteFolder = savedDir / m_strHost;
    fs::create_directory(siteFolder, ec);
    fs::current_path(siteFolder, ec);
    if (ec) {
        // Fetching into whatever the current directory is would scatter the
        // site over the user's folder.
        if (m_pOwner)
            m_pOwner->AppendLog("Cannot enter the site folder " + siteFolder.string() + "\r\n");
        RefreshBox(kLogBox);
        return 2;
    }

    {
        std::lock_guard lock(*m_pLock);
        ClearList();
    }

    bool resumed = false;
    if (std::FILE* project = std::fopen("project.cfg", "rb")) {
        if (m_pOwner && m_pOwner->AskYesNo(EQuestion::Resume, kResumeQuestion)) {
            std::lock_guard lock(*m_pLock);
            LoadProject(project);
            resumed = true;
        }
        std::fclose(project);
    }
    if (!resumed) {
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
    RunWorkers();
    RefreshBox(kLogBox);
    g_hStopEvent.Set();
    // Workers still on their last pass leave at once now; the list is saved
    // only after all of them have gone.
    JoinWorkers();
    SaveProject();
    fs::current_path(savedDir, ec);

    if (m_pOwner && m_pOwner->AskYesNo(EQuestion::View, kViewQuestion)) {
        if (m_bText)
            m_pOwner->ViewCopy((siteFolder / (m_strFirstPage.empty() ? std::string("index.htm")
                                                                     : m_strFirstPage))
                                   .string(),
                               true);
        else
            m_pOwner->ViewCopy(siteFolder.string(), false);
    }
    return 0;
}

} // namespace pg
