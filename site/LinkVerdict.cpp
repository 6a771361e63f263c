#include "site/LinkVerdict.h"

#include "platform/Text.h"
#include "platform/Url.h"
#include "site/LinkLimits.h"
#include "site/OtherHosts.h"
#include "site/Robots.h"
#include "site/SitePath.h"

#include <algorithm>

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

// The link as a browser reads it: tabs and line breaks dropped anywhere
// (kept, they would also split the address's line in the resume file),
// blanks and control characters around it ignored. False when a control
// byte is left inside: a page must not make up a joined address, whose
// marker is one.
bool Cleaned(std::string& link) {
    link.erase(std::remove_if(link.begin(), link.end(),
                              [](char c) { return c == '\t' || c == '\r' || c == '\n'; }),
               link.end());
    std::size_t begin = 0, end = link.size();
    while (begin < end && IsBlank(link[begin]))
        ++begin;
    while (end > begin && IsBlank(link[end - 1]))
        --end;
    link.erase(end);
    link.erase(0, begin);
    for (char c : link)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// Below a <base> of another site, relative links are that site's: the
// link is made absolute from base.
void JoinForeignBase(std::string& link, std::string_view base) {
    const std::size_t authority = base.find("://");
    if (link.front() == '/') {
        const std::size_t pathAt =
            base.find('/', authority == std::string_view::npos ? 0 : authority + 3);
        link.insert(0, base.substr(0, pathAt));
    } else if (link.front() == '?') {
        link.insert(0, base.substr(0, std::min(base.find_first_of("?#"), base.size())));
    } else {
        const std::size_t pathEnd = std::min(base.find_first_of("?#", authority + 3), base.size());
        const std::size_t slash = base.rfind('/', pathEnd);
        std::string dir(base.substr(
            0, slash == std::string_view::npos || slash < authority + 3 ? pathEnd : slash + 1));
        if (dir.back() != '/')
            dir += '/';
        link.insert(0, dir);
    }
}

// An absolute link ("http://", "https://" or "//"): the site's own becomes
// a site address from its root; another host's file the other-host rule
// takes stays absolute, marked in how; anything else is not taken.
ELinkVerdict ResolveAbsolute(std::string& link, const CLinkPage& page, bool part, std::string& out,
                             CResolved& how) {
    std::string absolute;
    if (link.front() == '/') {
        // Below another site's base, "//host/x" takes that base's scheme.
        const std::size_t colon = page.foreignBase.find(':');
        absolute.assign(colon == std::string_view::npos ? page.site.scheme
                                                        : page.foreignBase.substr(0, colon));
        absolute += ':';
    }
    absolute += link;
    // The path the server reads: "." and ".." resolved as a browser does.
    std::string work;
    sitepath::NormalizeAbsolute(absolute, work);
    CParsedUrl url;
    if (!ParseUrl(absolute, url))
        return kLinkNotTaken;
    const std::size_t hash = absolute.find('#');
    if (EqualsNoCase(url.server, page.site.host) && url.port == page.site.port) {
        std::string fragment = hash == std::string::npos ? std::string() : absolute.substr(hash);
        link.assign(url.object);
        link += fragment;
        how.fromRoot = true;
        return kLinkAdmitted;
    }
    const std::string_view upToFragment =
        std::string_view(absolute).substr(0, std::min(hash, absolute.size()));
    link.assign(absolute);
    if (!TakesOtherHostFile(page.takeOtherHosts, absolute, upToFragment, part)) {
        // Below another site's <base> the page's link was relative: the
        // copy links to where it leads on the web.
        if (!page.foreignBase.empty())
            out.assign(absolute);
        return kLinkNotTaken;
    }
    how.otherHost = true;
    return kLinkAdmitted;
}

// Rewrites link into the list's address form: "&amp;" folded, prefixed
// with the page's folder (or, for another host's file, joined below the
// saved page's folder), "." and ".." resolved without climbing above the
// site root.
void Normalize(std::string& link, const CLinkPage& page, const CResolved& how, std::string& work) {
    FoldAmpersands(link);
    if (how.otherHost) {
        // The file goes below the saved page's own folder; a file another
        // host's stylesheet names, beside that stylesheet.
        work.assign(page.otherHostSheet ? page.otherHostFolder : page.folders.savedFolder);
        if (!work.empty())
            work += '/';
        work += kOtherHostMarker;
        link.insert(0, work);
        return;
    }
    if (!how.fromRoot) {
        if (!link.empty() && link.front() == '?') {
            // A query alone replaces the query of the page's own address.
            const std::string_view base = page.queryBase;
            link.insert(0, base.substr(0, std::min(base.find_first_of("?#"), base.size())));
        } else if (!page.folders.baseDir.empty()) {
            link.insert(link.begin(), '/');
            link.insert(0, page.folders.baseDir);
        }
    }
    sitepath::NormalizeAddress(link, work);
    sitepath::FoldIndexFile(link);
}

} // namespace

ELinkVerdict ResolveLink(std::string& link, const CLinkPage& page, bool part, std::string& out,
                         CResolved& how, CLinkWork& work) {
    how = CResolved{};
    if (!Cleaned(link))
        return kLinkUnusable;
    if (link.empty())
        return kLinkPageItself; // the page itself
    if (!page.foreignBase.empty() && link.front() != '#' && !HasScheme(link) &&
        !StartsWithNoCase(link, "//"))
        JoinForeignBase(link, page.foreignBase);

    if (StartsWithNoCase(link, "http://") || StartsWithNoCase(link, "https://") ||
        StartsWithNoCase(link, "//")) {
        const ELinkVerdict absolute = ResolveAbsolute(link, page, part, out, how);
        if (absolute != kLinkAdmitted)
            return absolute;
    } else if (StartsWithNoCase(link, "mailto:") || StartsWithNoCase(link, "www.") ||
               StartsWithNoCase(link, "file://")) {
        return kLinkNoFetch;
    } else if (link.front() == '#') {
        return kLinkPageItself;
    } else if (HasScheme(link)) {
        return kLinkNoFetch; // javascript:, data:, tel:, ftp: ... name nothing to fetch
    }

    if (!how.otherHost && !link.empty() && link.front() == '/') {
        link.erase(0, 1);
        how.fromRoot = true;
    }
    Normalize(link, page, how, work.work);
    if (link.size() > kMaxName)
        return kLinkUnusable;
    return kLinkAdmitted;
}

ELinkVerdict JudgeLink(std::string& link, const CLinkPage& page, bool part, std::string& out,
                       CLinkWork& work) {
    out.assign(link);
    CResolved how;
    const ELinkVerdict resolved = ResolveLink(link, page, part, out, how, work);
    if (resolved == kLinkNotTaken)
        return kLinkOtherSite;
    if (resolved != kLinkAdmitted)
        return resolved;

    if (!how.otherHost && page.sameDirectory &&
        localname::SameDirectory(link, page.folders.baseDir) != localname::ELevel::Inside) {
        localname::AbsoluteForm(page.site, link, out);
        return kLinkOutsideLevel;
    }
    if (!localname::LinkText(link, page.folders, how.fromRoot, how.otherHost, work.text,
                             work.names))
        return kLinkUnusable;
    out.assign(work.text);
    // An address robots.txt keeps us from is listed, so that its refusal is
    // logged and counted, but the page keeps pointing to the site for it.
    if (!how.otherHost && RobotsRefuses(page.robots, link))
        localname::AbsoluteForm(page.site, link, out);

    // One entry per file: the fragment stays in the page's link only.
    const std::size_t hash =
        how.otherHost ? link.find('#', link.find(kOtherHostMarker)) : link.find('#');
    if (hash != std::string::npos)
        link.erase(hash);
    return kLinkAdmitted;
}

} // namespace pg
