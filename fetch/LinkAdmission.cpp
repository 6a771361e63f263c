// Link admission: what a link of a page names, whether the job takes it,
// and the text that replaces it in the saved page.

#include "fetch/PageDownloader.h"

#include "job/DownloadJob.h"
#include "job/ProgressSurface.h"
#include "platform/Text.h"
#include "platform/Url.h"
#include "site/LocalName.h"
#include "site/OtherHosts.h"
#include "site/Robots.h"
#include "site/SitePath.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace pg {
namespace {

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

// "name:" at the start, as a browser reads a scheme: a letter, then
// letters, digits, '+', '-' or '.'.
bool HasScheme(std::string_view link) {
    if (link.empty() || !IsAsciiLetter(link.front()))
        return false;
    for (std::size_t i = 1; i < link.size(); ++i) {
        const char c = link[i];
        if (c == ':')
            return true;
        if (!IsAsciiLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    }
    return false;
}

// Every "&amp;" becomes "&"; the search goes on at the '&' just kept, so
// "&amp;amp;" too ends as one "&".
void FoldAmpersands(std::string& link) {
    std::size_t w = 0;
    for (std::size_t r = 0; r < link.size();) {
        if (link[r] == '&') {
            link[w++] = '&';
            ++r;
            while (link.compare(r, 4, "amp;") == 0)
                r += 4;
            continue;
        }
        link[w++] = link[r++];
    }
    link.resize(w);
}

} // namespace

int CPageDownloader::NormalizeLink(std::string& link, int rootRelative, int otherHost) {
    CLinkScratch& s = m_scratch;
    UpdateFolders();
    FoldAmpersands(link);
    if (otherHost) {
        // The file goes below the saved page's own folder.
        s.work.assign(s.savedFolder);
        if (!s.work.empty())
            s.work += '/';
        s.work += kOtherHostMarker;
        link.insert(0, s.work);
        return 0;
    }
    if (!rootRelative) {
        if (!link.empty() && link.front() == '?') {
            // A query alone replaces the query of the page's own address.
            const std::string_view base = s.baseSet ? s.baseAddress : m_strPageAddress;
            link.insert(0, base.substr(0, std::min(base.find_first_of("?#"), base.size())));
        } else if (!s.baseDir.empty()) {
            link.insert(link.begin(), '/');
            link.insert(0, s.baseDir);
        }
    }
    sitepath::NormalizeAddress(link, s.work);
    return 0;
}

int CPageDownloader::SetBase(std::string_view value) {
    CLinkScratch& s = m_scratch;
    UpdateFolders();
    std::string link(value);
    std::string out;
    // Resolved like a link of the page, but never admitted.
    const int result = ResolveLink(link, out);
    if (result == kLinkNotTaken) {
        if (!StartsWithNoCase(link, "http://") && !StartsWithNoCase(link, "https://"))
            return kBaseUnusable;
        s.foreignBase = link;
    } else if (result == kLinkAdmitted) {
        s.baseAddress = link;
        sitepath::BaseDir(sitepath::DirOf(link.substr(0, sitepath::PathEnd(link))), s.baseDir,
                          s.work);
        s.foreignBase.clear();
    } else {
        return kBaseUnusable;
    }
    s.baseSet = true;
    return kBaseTaken;
}

int CPageDownloader::AdmitLink(std::string& link, std::string& out, bool part) {
    out.assign(link);
    // A page of another site: its links are that site's, never the job's.
    if (!m_pJob || m_bForeignPage)
        return kLinkOtherSite;

    int rootRelative = 0, otherHost = 0;
    const int resolved = ResolveLink(link, out, &rootRelative, &otherHost, part);
    if (resolved == kLinkNotTaken)
        return kLinkOtherSite;
    if (resolved != kLinkAdmitted)
        return resolved;

    std::string& text = m_scratch.mapped;
    UpdateFolders();
    const CLinkScratch& folders = m_scratch;
    if (!otherHost && m_pJob->m_nLevel == 1 &&
        localname::SameDirectory(link, folders.baseDir) != localname::ELevel::Inside) {
        localname::AbsoluteForm(SiteOrigin(), link, out);
        return kLinkOutsideLevel;
    }
    if (!localname::LinkText(link, {folders.baseDir, folders.savedFolder}, rootRelative != 0,
                             otherHost != 0, text, m_scratch.names))
        return kLinkUnusable;
    out.assign(text);
    // An address robots.txt keeps us from is listed, so that its refusal is
    // logged and counted, but the page keeps pointing to the site for it.
    if (!otherHost && RobotsRefuses(m_pSiteRobots.get(), link))
        localname::AbsoluteForm(SiteOrigin(), link, out);

    // One entry per file: the fragment stays in the page's link only.
    const std::size_t hash =
        otherHost ? link.find('#', link.find(kOtherHostMarker)) : link.find('#');
    if (hash != std::string::npos)
        link.erase(hash);

    CLinkScratch& s = m_scratch;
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
        std::lock_guard lock(*job.m_pLock);
        if (s.pageDepth < 0)
            s.pageDepth = static_cast<int>(job.DepthOf(m_strPageAddress));
        const unsigned depth = static_cast<unsigned>(s.pageDepth) + 1;
        for (std::size_t i = 0; i < s.pendingCount; ++i) {
            CLinkScratch::CPending& entry = s.pending[i];
            entry.index =
                job.AdmitFound(entry.address, entry.part, entry.hash, depth, entry.refused);
            anyRefused |= entry.refused != nullptr;
        }
    }
    const std::size_t count = std::exchange(s.pendingCount, 0);
    if (!job.m_pOwner || (!anyRefused && !job.m_bShowLink))
        return;
    s.shownLinks.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const CLinkScratch::CPending& entry = s.pending[i];
        if (entry.index < 0 || (!entry.refused && !job.m_bShowLink))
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
        s.shownLinks += "\r\n";
    }
    if (!s.shownLinks.empty())
        job.m_pOwner->AppendLog(s.shownLinks);
}

int CPageDownloader::ResolveLink(std::string& link, std::string& out, int* rootRelativeOut,
                                 int* otherHostOut, int part) {
    CDownloadJob& job = *m_pJob;
    CLinkScratch& s = m_scratch;
    UpdateFolders();

    // Browsers drop tabs and line breaks anywhere in an address; kept, they
    // would also split the address's line in the resume file.
    link.erase(std::remove_if(link.begin(), link.end(),
                              [](char c) { return c == '\t' || c == '\r' || c == '\n'; }),
               link.end());

    // Browsers ignore blanks and control characters around a link.
    std::size_t begin = 0, end = link.size();
    while (begin < end && IsBlank(link[begin]))
        ++begin;
    while (end > begin && IsBlank(link[end - 1]))
        --end;
    link.erase(end);
    link.erase(0, begin);
    // A control byte inside (the other-host marker among them) never
    // reaches the list: a page must not make up a joined address.
    for (char c : link)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return kLinkUnusable;
    if (link.empty())
        return kLinkPageItself; // the page itself

    // Below a <base> of another site, relative links are that site's.
    if (!s.foreignBase.empty() && link.front() != '#' && !HasScheme(link) &&
        !StartsWithNoCase(link, "//")) {
        const std::string_view base = s.foreignBase;
        const std::size_t authority = base.find("://");
        if (link.front() == '/') {
            const std::size_t pathAt =
                base.find('/', authority == std::string_view::npos ? 0 : authority + 3);
            link.insert(0, base.substr(0, pathAt));
        } else if (link.front() == '?') {
            link.insert(0, base.substr(0, std::min(base.find_first_of("?#"), base.size())));
        } else {
            const std::size_t pathEnd =
                std::min(base.find_first_of("?#", authority + 3), base.size());
            const std::size_t slash = base.rfind('/', pathEnd);
            std::string dir(base.substr(
                0, slash == std::string_view::npos || slash < authority + 3 ? pathEnd : slash + 1));
            if (dir.back() != '/')
                dir += '/';
            link.insert(0, dir);
        }
    }

    int rootRelative = 0;
    int otherHost = 0;
    if (StartsWithNoCase(link, "http://") || StartsWithNoCase(link, "https://") ||
        StartsWithNoCase(link, "//")) {
        std::string absolute;
        if (link.front() == '/')
            absolute = job.m_strScheme + ":";
        absolute += link;
        CParsedUrl url;
        if (!ParseUrl(absolute, url))
            return kLinkNotTaken;
        const std::size_t hash = absolute.find('#');
        if (!EqualsNoCase(url.server, job.m_strHost) || url.port != job.m_nPort) {
            const std::string_view upToFragment =
                std::string_view(absolute).substr(0, std::min(hash, absolute.size()));
            if (!TakesOtherHostFile(job.m_bDiffRoot != 0, absolute, upToFragment, part != 0)) {
                // Below another site's <base> the page's link was relative:
                // the copy links to where it leads on the web.
                if (!s.foreignBase.empty())
                    out.assign(absolute);
                link.assign(absolute);
                return kLinkNotTaken;
            }
            otherHost = 1;
            link.assign(absolute);
        } else {
            std::string fragment =
                hash == std::string::npos ? std::string() : absolute.substr(hash);
            link.assign(url.object);
            link += fragment;
            rootRelative = 1;
        }
    } else if (StartsWithNoCase(link, "mailto:") || StartsWithNoCase(link, "www.") ||
               StartsWithNoCase(link, "file://")) {
        return kLinkNoFetch;
    } else if (link.front() == '#') {
        return kLinkPageItself;
    } else if (HasScheme(link)) {
        return kLinkNoFetch; // javascript:, data:, tel:, ftp: ... name nothing to fetch
    }

    if (!otherHost && !link.empty() && link.front() == '/') {
        link.erase(0, 1);
        rootRelative = 1;
    }
    NormalizeLink(link, rootRelative, otherHost);
    if (link.size() > kMaxName)
        return kLinkUnusable;
    if (rootRelativeOut)
        *rootRelativeOut = rootRelative;
    if (otherHostOut)
        *otherHostOut = otherHost;
    return kLinkAdmitted;
}

} // namespace pg
