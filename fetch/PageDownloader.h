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
    // text; null when there is none. *isLink is 1 for an "href".
    const char* FindNextLink(const char* text, const char* aTag, const char* imgTag, int* isLink);
    // p is the text right after "href": 1 when '=' and a quote follow.
    static int IsQuotedHref(const char* p);
    // p is the text right after "src": 1 when the value is quoted.
    static int IsQuotedValue(const char* p);

    // --- links/LinkAdmission.cpp ---
    // Classifies a link value of the page, admits its address into the job
    // (under the job's lock) and puts the text that replaces it into out.
    // Returns 0 admitted (or known), 1 another site, 2 mail and other
    // schemes, 4 fragment only, 7 refused by the directory level.
    int AdmitLink(std::string& link, std::string& out, int isLink);
    // Rewrites link in place into the job's address form; returns 0.
    int NormalizeLink(std::string& link, int rootRelative, int otherHost);

    // --- links/LocalPath.cpp ---
    // create 1: the local file name of address (directories are created);
    // create 0: the text that replaces a link to it in the saved page.
    // Returns 0, or 1 / 2 when the directory level refuses the address (out
    // then holds its absolute form).
    int MapLocalName(std::string_view address, std::string& out, int create, int addHtm,
                     int rootRelative, int otherHost);
    // Creates every directory of path below the current directory; 1 when
    // path has no '/', else 0.
    static int MakeDirectories(std::string_view path);
    // Opens localName below the current directory for writing ("wb"),
    // following no symbolic link out of it; null when it cannot.
    static std::FILE* CreateLocalFile(std::string_view localName);

    // --- links/PageWriter.cpp ---
    // Writes the NUL-terminated body (m_nBytes includes the NUL) to m_pFile,
    // a text page with its links rewritten; admits the links of a text page
    // even when no file is open. Returns 0.
    int WritePage(char* body);
};

// The first place in text where pattern occurs, letter case ignored, or
// null. limit -1 searches up to the terminator, otherwise the first limit
// characters only.
const char* FindNoCase(const char* text, const char* pattern, int limit);
// The byte that the two characters at p stand for ("20" gives a space).
unsigned char HexPairToByte(const char* p);

} // namespace pg
