// Link admission: a page's links judged (site/LinkVerdict.h) from the
// fetch's page and the job's settings, and those admitted added to the
// job's list together.

#include "fetch/PageDownloader.h"

#include "job/DownloadJob.h"
#include "job/RunObserver.h"
#include "platform/Text.h"
#include "site/SitePath.h"

#include <mutex>
#include <utility>

namespace pg {

CLinkPage CPageDownloader::LinkPage() {
    UpdateFolders();
    const CLinkScratch& s = m_scratch;
    CLinkPage page;
    page.site = SiteOrigin();
    page.takeOtherHosts = m_pJob->Settings().diffRoot != 0;
    page.sameDirectory = m_pJob->Settings().level == 1;
    page.folders = {s.baseDir, s.savedFolder};
    if (s.otherHostSheet) {
        // Every relative link resolves on the stylesheet's host (from
        // foreignBase); only the saved file's folder counts here.
        page.folders = {std::string_view(), s.sheetSavedFolder};
        page.otherHostSheet = true;
        page.otherHostFolder = s.sheetEntryFolder;
    }
    page.queryBase = s.baseSet ? std::string_view(s.baseAddress) : m_strPageAddress;
    page.foreignBase = s.foreignBase;
    page.robots = m_pSiteRobots.get();
    return page;
}

bool CPageDownloader::SetBase(std::string_view value) {
    CLinkScratch& s = m_scratch;
    std::string link(value);
    std::string out;
    CResolved how;
    // Resolved like a link of the page, but never admitted.
    const ELinkVerdict result = ResolveLink(link, LinkPage(), false, out, how, s.verdict);
    if (result == kLinkNotTaken) {
        if (!StartsWithNoCase(link, "http://") && !StartsWithNoCase(link, "https://"))
            return false;
        s.foreignBase = link;
    } else if (result == kLinkAdmitted) {
        s.baseAddress = link;
        sitepath::BaseDir(sitepath::DirOf(link.substr(0, sitepath::PathEnd(link))), s.baseDir,
                          s.work);
        s.foreignBase.clear();
    } else {
        return false;
    }
    s.baseSet = true;
    return true;
}

ELinkVerdict CPageDownloader::AdmitLink(std::string& link, std::string& out, bool part) {
    // A page of another site: its links are that site's, never the job's;
    // but for another host's stylesheet, whose files are parts of the page.
    if (!m_pJob || (m_bForeignPage && !m_scratch.otherHostSheet)) {
        out.assign(link);
        return kLinkOtherSite;
    }
    CLinkScratch& s = m_scratch;
    const ELinkVerdict verdict = JudgeLink(link, LinkPage(), part, out, s.verdict);
    if (verdict != kLinkAdmitted)
        return verdict;

    if (s.pendingCount == s.pending.size()) {
        if (s.pending.empty())
            s.pending.reserve(64); // room for the links of most pages at once
        s.pending.emplace_back();
    }
    CLinkScratch::CPending& entry = s.pending[s.pendingCount++];
    entry.address.assign(link);
    entry.part = part ? 1 : 0;
    // A page with a great many links still never holds the lock for long.
    constexpr std::size_t kMaxPending = 256;
    if (!s.gathering || s.pendingCount >= kMaxPending)
        AdmitPending();
    return kLinkAdmitted;
}

void CPageDownloader::AdmitPending() {
    CLinkScratch& s = m_scratch;
    if (s.pendingCount == 0 || !m_pJob)
        return;
    CDownloadJob& job = *m_pJob;
    // Hashed before the lock is taken: under it only the look-ups remain.
    for (std::size_t i = 0; i < s.pendingCount; ++i)
        s.pending[i].hash = CDownloadJob::FoldedHash(s.pending[i].address);
    bool anyRefused = false;
    {
        std::lock_guard lock(job.ListLock());
        if (s.pageDepth < 0)
            s.pageDepth = static_cast<int>(
                job.DepthOf(m_strOtherHostEntry.empty() ? m_strPageAddress : m_strOtherHostEntry));
        const unsigned depth = static_cast<unsigned>(s.pageDepth) + 1;
        for (std::size_t i = 0; i < s.pendingCount; ++i) {
            CLinkScratch::CPending& entry = s.pending[i];
            entry.index =
                job.AdmitFound(entry.address, entry.part, entry.hash, depth, entry.refused);
            anyRefused |= entry.refused != nullptr;
        }
    }
    const std::size_t count = std::exchange(s.pendingCount, 0);
    if (!anyRefused && !job.Settings().showLink)
        return;
    s.shownLinks.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const CLinkScratch::CPending& entry = s.pending[i];
        if (entry.index < 0 || (!entry.refused && !job.Settings().showLink))
            continue;
        // Refused addresses are listed as done, so each is told of once.
        if (entry.refused)
            s.shownLinks += "-------------";
        s.shownLinks += std::to_string(entry.index);
        s.shownLinks += ':';
        s.shownLinks += entry.address;
        if (entry.refused) {
            s.shownLinks += " skipped: ";
            s.shownLinks += entry.refused;
        }
        s.shownLinks += '\n';
    }
    if (!s.shownLinks.empty()) {
        s.shownLinks.pop_back();
        job.Log(s.shownLinks);
    }
}

} // namespace pg
