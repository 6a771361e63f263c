// Link admission: what a link of a page names, whether the job takes it,
// and the text that replaces it in the saved page.

#include "fetch/PageDownloader.h"

#include "job/DownloadJob.h"
#include "job/ProgressSurface.h"
#include "links/SitePath.h"
#include "platform/Url.h"

#include <algorithm>
#include <mutex>

namespace pg {
namespace {

using sitepath::EndsNoCase;
using sitepath::StartsNoCase;

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "name:" at the start, as a browser reads a scheme: a letter, then
// letters, digits, '+', '-' or '.'.
bool HasScheme(std::string_view link) {
    if (link.empty() || !IsLetter(link.front()))
        return false;
    for (std::size_t i = 1; i < link.size(); ++i) {
        const char c = link[i];
        if (c == ':')
            return true;
        if (!IsLetter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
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
    if (!rootRelative && !s.baseDir.empty()) {
        link.insert(link.begin(), '/');
        link.insert(0, s.baseDir);
    }
    sitepath::NormalizeAddress(link, s.work);
    return 0;
}

int CPageDownloader::AdmitLink(std::string& link, std::string& out, int isLink) {
    out.assign(link);
    // A page of another site: its links are that site's, never the job's.
    if (!m_pJob || m_bForeignPage)
        return 1;
    CDownloadJob& job = *m_pJob;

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
    const std::string_view trimmed = std::string_view(link).substr(begin, end - begin);

    int rootRelative = 0;
    int otherHost = 0;
    if (StartsNoCase(trimmed, "http://") || StartsNoCase(trimmed, "https://") ||
        StartsNoCase(trimmed, "//")) {
        std::string absolute;
        if (trimmed.front() == '/')
            absolute = job.m_strScheme + ":";
        absolute += trimmed;
        CParsedUrl url;
        if (!ParseUrl(absolute, url))
            return 1;
        if (url.server != job.m_strHost || url.port != job.m_nPort) {
            std::string probe;
            if (!job.m_bDiffRoot ||
                !(EndsNoCase(trimmed, ".jpg") || EndsNoCase(trimmed, ".gif") ||
                  EndsNoCase(trimmed, ".bmp")) ||
                !sitepath::AppendOtherHostPath(probe, absolute))
                return 1;
            otherHost = 1;
            link.assign(absolute);
        } else {
            link.assign(url.object);
            rootRelative = 1;
        }
    } else if (StartsNoCase(trimmed, "mailto:") || StartsNoCase(trimmed, "www.") ||
               StartsNoCase(trimmed, "file://")) {
        return 2;
    } else if (!trimmed.empty() && trimmed.front() == '#') {
        return 4;
    } else if (HasScheme(trimmed)) {
        return 2; // javascript:, data:, tel:, ftp: ... name nothing to fetch
    } else {
        link.erase(end);
        link.erase(0, begin);
    }

    if (!otherHost && !link.empty() && link.front() == '/') {
        link.erase(0, 1);
        rootRelative = 1;
    }
    NormalizeLink(link, rootRelative, otherHost);
    if (link.size() > kMaxName)
        return 3;

    std::string& text = m_scratch.mapped;
    const int mapped = MapLocalName(link, text, 0, isLink, rootRelative, otherHost);
    if (mapped < 0)
        return 3;
    out.assign(text);
    if (mapped != 0)
        return 7;

    int index;
    {
        std::lock_guard lock(*job.m_pLock);
        index = job.AdmitAddress(link);
    }
    if (index >= 0 && job.m_bShowLink && job.m_pOwner) {
        std::string line = std::to_string(index);
        line += ':';
        line += link;
        line += "\r\n";
        job.m_pOwner->AppendLog(line);
    }
    return 0;
}

} // namespace pg
