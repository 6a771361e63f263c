#pragma once
// The record of one fetch. A worker makes one for every address it claims,
// sets m_pJob and m_nWorker, calls FetchPage once and destroys it. The link
// scanner, admission, path mapping and page writer are members too: they run
// on the same thread during that fetch and read the page's fields from here.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Http.h"

namespace pg {

class CDownloadJob;

// What a walk over one page remembers between calls of FindNextLink: where
// the last searches for a tag and for "href" began and what they found.
struct CLinkScanState {
    struct CMemo {
        const char* from = nullptr;
        const char* found = nullptr; // null: nothing up to the terminator
    };
    CMemo aTag, href;
};

// Marks an address-list entry that holds another site's file: the page's
// directory and '/', this byte, then the absolute address (see AdmitLink).
constexpr char kOtherHostMarker = '\x01';
// Longest address, local name or link text; longer ones are not handled.
constexpr std::size_t kMaxName = 259;

class CPageDownloader {
public:
    CPageDownloader();
    ~CPageDownloader();
    CPageDownloader(const CPageDownloader&) = delete;
    CPageDownloader& operator=(const CPageDownloader&) = delete;

    // 1 for a text page (Content-Type beginning "text/"); 1 until known.
    int m_bIsText = 1;
    // The local file, open from the saving decision to the end of the fetch.
    std::FILE* m_pFile = nullptr;
    // Body bytes received; after reading, the body length plus one (the NUL).
    std::int64_t m_nBytes = 0;
    std::unique_ptr<CHttpSession> m_pSession;
    std::unique_ptr<CHttpConnection> m_pConnection;
    // The request address up to its last '/', "" when it has none.
    std::string m_szPageDir;
    // Milliseconds of the steady clock when the request had been sent.
    std::uint32_t m_dwStartTick = 0;
    CDownloadJob* m_pJob = nullptr;
    int m_nWorker = 0;

    // --- fetch/FetchPage.cpp ---
    // Fetches entry number of the job's list, whose text is address. Returns
    // 0, or -1 when the absolute part of a joined address cannot be parsed.
    int FetchPage(const std::string& address, int number);

    // --- links/LinkScanner.cpp ---
    // The next "href" of an "<a " tag with a quoted value or, with the job's
    // "image" setting on, "src" after an "<img " tag, in the NUL-terminated
    // text; null when there is none. *isLink is 1 for an "href". state, when
    // given, remembers searches that came up empty or ran far ahead, so that
    // walking a whole page call after call stays linear; one state serves
    // one text and one pair of tags.
    const char* FindNextLink(const char* text, const char* aTag, const char* imgTag, int* isLink,
                             CLinkScanState* state = nullptr);
    // p is the text right after "href": 1 when '=' and a quote follow.
    static int IsQuotedHref(const char* p);
    // p is the text right after "src": 1 when the value is quoted.
    static int IsQuotedValue(const char* p);

    // --- links/LinkAdmission.cpp ---
    // Classifies a link value of the page, admits its address into the job
    // (under the job's lock) and puts the text that replaces it into out.
    // Returns 0 admitted (or known), 1 another site (or a page of another
    // site, whose links are never admitted), 2 mail, "www." and every scheme
    // but http and https, 3 an address, local name or link text over the
    // length limits or that cannot be a local file, 4 fragment only,
    // 7 refused by the directory level. Except for 0 and 7, out is the link
    // unchanged. link ends up holding the normalised address.
    int AdmitLink(std::string& link, std::string& out, int isLink);
    // Rewrites link in place into the job's address form: "&amp;" folded,
    // prefixed with the page's directory (or joined, for otherHost), "."
    // and ".." resolved without climbing above the site root. Returns 0.
    int NormalizeLink(std::string& link, int rootRelative, int otherHost);

    // --- links/LocalPath.cpp ---
    // create 1: the local file name of address (directories are created);
    // create 0: the text that replaces a link to it in the saved page.
    // Returns 0; 1 / 2 when the directory level refuses the address (out
    // then holds its absolute form on the site); -1 when the address gives
    // no usable local name (too long, or no file name), out then empty.
    // In create mode otherHost 1 says that address is the local base of
    // another site's file: the level test is skipped and the page's links
    // will be written back unchanged.
    int MapLocalName(std::string_view address, std::string& out, int create, int addHtm,
                     int rootRelative, int otherHost);
    // Creates every directory of path below the current directory, never
    // through a symbolic link; 1 when path has no '/', -1 when it would
    // leave the current directory (nothing is created), else 0.
    static int MakeDirectories(std::string_view path);
    // Opens localName below the current directory for writing ("wb"),
    // following no symbolic link; null when it cannot.
    static std::FILE* CreateLocalFile(std::string_view localName);

    // --- links/PageWriter.cpp ---
    // Writes the NUL-terminated body (m_nBytes includes the NUL) to m_pFile,
    // a text page with its links rewritten; admits the links of a text page
    // even when no file is open. Returns 0.
    int WritePage(char* body);

private:
    // The page's folders, derived from m_szPageDir when it changes: where
    // relative links resolve on the site, and where the saved page lies.
    void UpdateFolders();
    // out = the address's absolute form on the site (level refusals).
    void AbsoluteForm(std::string_view address, std::string& out) const;

    // Working buffers of admission and the path mapping, kept for the whole
    // fetch so that the links of a page cost no allocation each.
    struct CLinkScratch {
        std::string pageDirSeen; // m_szPageDir the folders were made from
        bool foldersValid = false;
        std::string baseDir;     // relative links resolve here (site address)
        std::string savedFolder; // the saved page's folder (local name)
        std::string name, fragment, localBase, work, mapped, value, replacement;
    };
    CLinkScratch m_scratch;
    // Set when the fetch maps the local base of another site's file: its
    // links are that site's, never the job's.
    int m_bForeignPage = 0;
};

// The first place in text where pattern occurs, letter case ignored, or
// null. limit -1 searches up to the terminator, otherwise the first limit
// characters only.
const char* FindNoCase(const char* text, const char* pattern, int limit);
// The byte that the two characters at p stand for ("20" gives a space).
unsigned char HexPairToByte(const char* p);

} // namespace pg
