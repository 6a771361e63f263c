#pragma once
// The record of one fetch, in two halves: the transfer (the request, the
// response and its body, held or written to the part file as it comes) and
// the page work (the held page's links judged and rewritten, the file
// committed, the outcome counted and reported). The run makes one for every
// address it claims, runs Transfer on a transfer lane and Complete on a page
// worker, and destroys it; FetchPage runs both on one thread. Link
// admission and the page writer are members too: they run during Complete
// and read the page's fields from here. What they compute
// from values alone lives below: a page's references and its rewriting in
// page/, local names, link texts and the other-host rule in site/.

#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "job/AnswerCache.h"
#include "job/HeldMemory.h"
#include "job/WorkerRows.h"
#include "platform/Event.h"
#include "platform/Http.h"
#include "platform/Text.h"
#include "site/LinkLimits.h"
#include "site/LinkVerdict.h"
#include "site/LocalName.h"

namespace pg {

class CDownloadJob;
class CRobotsRules;
namespace html {
struct CReference;
class CRewriter;
} // namespace html
struct CFetchReport;
enum class EFetchOutcome;

// A file descriptor, closed when it goes.
class CFd {
public:
    explicit CFd(int fd = -1) noexcept : m_fd(fd) {}
    ~CFd() { Reset(); }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    int Release() noexcept { return std::exchange(m_fd, -1); }
    // Closes the descriptor held (if any) and holds fd instead.
    void Reset(int fd = -1) noexcept;
    // Closes it; close()'s result (0 when none was held), errno set.
    int Close() noexcept;

private:
    int m_fd;
};

// What MakeDirectories did.
enum class EDirs {
    Made,
    NoneNeeded, // the path has no '/'
    Outside,    // it would leave the folder
    Failed,     // one cannot be made or walked (a link, a file, no room)
};

class CPageDownloader {
public:
    CPageDownloader();
    // A fetch for job, on worker's row: shown there while it is the
    // oldest of the row's fetches, and cancelled by the row's "Cancel"
    // while shown.
    explicit CPageDownloader(CDownloadJob& job, int worker = 0);
    // As worker: the row with the fewest fetches on it.
    static constexpr int kLeastSharedRow = -2;
    ~CPageDownloader();
    CPageDownloader(const CPageDownloader&) = delete;
    CPageDownloader& operator=(const CPageDownloader&) = delete;

    // A text page (Content-Type beginning "text/"); true until known.
    bool m_bIsText = true;
    // A stream that WritePage writes the page to when no fetch of this
    // object has a file open (the fetch writes through a descriptor of its
    // own); closed with the object.
    std::FILE* m_pFile = nullptr;
    // Body bytes received; after reading, the body length plus one (the NUL).
    std::int64_t m_nBytes = 0;
    // Made by the first request, with the job's client.
    std::unique_ptr<CHttpSession> m_pSession;
    std::unique_ptr<CHttpConnection> m_pConnection;
    // The request address up to its last '/', "" when it has none.
    std::string m_pageDir;
    // The request address itself: a link that is only a query replaces its
    // query.
    std::string m_strPageAddress;
    // What the body is, from its Content-Type: an HTML page, a stylesheet,
    // or anything else (written as it is).
    enum class EBody { Html, Css, Other };
    EBody m_eBody = EBody::Html;
    // Milliseconds of the steady clock when the request had been sent.
    std::uint32_t m_dwStartTick = 0;
    CDownloadJob* m_pJob = nullptr;
    // The site's robots.txt rules as the page being written began; null
    // when none are obeyed or known.
    std::shared_ptr<const CRobotsRules> m_pSiteRobots;
    int m_nWorker = 0;
    // The fetch's place on its row, and what its "Cancel" sets.
    CEvent m_cancel;
    CRowTicket m_ticket;
    // The bytes of the page it holds, counted in the run's budget.
    CHold m_hold;
    // What the transfer learnt of the server, for the window of requests
    // in flight: its protocol (11, 20...; 0 when no answer came), the
    // seconds from the request going out to the answer's first byte (-1
    // when none came), the final status, and whether the server reset the
    // request's stream.
    struct CTransferSigns {
        int httpVersion = 0;
        double firstByteSeconds = -1;
        int status = 0;
        bool streamReset = false;
    };
    CTransferSigns m_signs;
    // The entry's page-part flag as the lane's claim read it; -1: the
    // fetch asks the job.
    int m_nPart = -1;
    // Set when the file fetched is another site's: its links are that
    // site's, never the job's.
    bool m_bForeignPage = false;
    // While pages are run in a browser, a fetch hands its answer to m_pTap
    // as well (the status, the Content-Type and the decoded body), and the
    // run keeps it for the browser's requests before the entry counts as
    // done; m_bTapWhole false when the body is not all there (cut short,
    // too large, or a 304 with nothing to show). Pages are not kept: the
    // browser asks for parts. A fetch made for the browser sets m_pTap
    // itself, and its page is never run (m_bNoRender).
    std::shared_ptr<CAnswer> m_pTap;
    bool m_bTapWhole = true;
    bool m_bOwnTap = false; // made by the fetch itself, not set by the caller
    bool m_bNoRender = false;
    // Another host's file: its list entry. A stylesheet of it is a page
    // part of the site's page, and its own links are taken as such.
    std::string m_strOtherHostEntry;

    // What FetchPage sets before it admits or writes a page, for admitting
    // and writing one without a fetch (tests, benchmarks).
    // The page's request address and its folder (the address up to its last
    // '/'), which its relative links resolve from.
    void SetPage(std::string folder, std::string address = std::string()) {
        m_pageDir = std::move(folder);
        m_strPageAddress = std::move(address);
    }
    // What the body is, and whether its Content-Type is a text type.
    void SetBody(EBody kind, bool isText = true) {
        m_eBody = kind;
        m_bIsText = isText;
    }
    // The page is another site's file: its links are never admitted.
    void SetForeignPage(bool foreign) { m_bForeignPage = foreign; }
    // The file is another host's, listed as entry (see FetchPage).
    void SetOtherHostEntry(std::string entry) {
        m_strOtherHostEntry = std::move(entry);
        m_bForeignPage = !m_strOtherHostEntry.empty();
    }
    // WritePage to file (left open; null: no file, the links are only
    // admitted), bytes counting the body's NUL.
    int WritePageTo(std::FILE* file, char* body, std::int64_t bytes) {
        m_pFile = file;
        m_nBytes = bytes;
        const int result = WritePage(body);
        m_pFile = nullptr;
        return result;
    }

    // --- fetch/FetchPage.cpp ---
    // Fetches entry number of the job's list, whose text is address: the
    // two halves below on the calling thread. False when the address names
    // nothing that can be asked for (the absolute part of another host's
    // address cannot be parsed).
    bool FetchPage(const std::string& address, int number);
    // The transfer half. False when the address names nothing that can be
    // asked for: nothing was sent, and there is nothing to complete.
    bool Transfer(std::string address, int number);
    // The page half, once, after Transfer returned true; on any thread, but
    // one at a time.
    void Complete();

    // --- fetch/LinkAdmission.cpp ---
    // Classifies a link value of the page, admits its address into the job
    // (under the job's lock; while WritePage runs, together with the page's
    // other links when the page is done) and puts the text that replaces it
    // into out.
    // part: the link is a page part (a stylesheet, image, script...): the
    // entry is marked so, and another site's part is taken like another
    // site's image. Returns the link's verdict (see JudgeLink), never
    // kLinkNotTaken (that is kLinkOtherSite here). Except for kLinkAdmitted
    // and kLinkOutsideLevel, out is the link unchanged.
    // link ends up holding the normalised address, without its fragment:
    // the list holds one entry per file.
    ELinkVerdict AdmitLink(std::string& link, std::string& out, bool part = false);
    // Takes the page's <base href> value: the page's relative links resolve
    // from there from now on. False when it names nothing usable.
    bool SetBase(std::string_view value);

    // --- fetch/LocalPath.cpp ---
    // Makes the folders of localName (a local name, see localname::FileName)
    // below the site folder, and remembers them in the job.
    void MakeFolders(std::string_view localName);
    // Creates every directory of path below folder (a descriptor; AT_FDCWD
    // for the current directory), never through a symbolic link; nothing is
    // created for a path Outside.
    static EDirs MakeDirectories(std::string_view path, int folder = AT_FDCWD);
    // Opens localName below folder for writing ("wb"), following no
    // symbolic link; null when it cannot.
    static std::FILE* CreateLocalFile(std::string_view localName, int folder = AT_FDCWD);
    // The same, but through the job's known folders: a name whose folders
    // were made or walked before in this run is opened in one call.
    std::FILE* OpenLocalFile(std::string_view localName);
    // Both as a bare descriptor (-1 when the name cannot be opened, errno
    // set when a system call failed): what the fetch writes through.
    static int CreateLocalFd(std::string_view localName, int folder = AT_FDCWD);
    int OpenLocalFd(std::string_view localName);
    // A file without a name in localName's folder, which LinkUnnamedFd
    // names once it is whole; -1 when the folder is not known yet or the
    // system cannot make such files (the caller then writes under a
    // temporary name).
    int OpenUnnamedFd(std::string_view localName);
    // Names the unnamed file fd localName; an existing file of that name is
    // replaced through tempName, which is gone afterwards. 0, or -1 with
    // errno set.
    static int LinkUnnamedFd(int fd, const std::string& localName, const std::string& tempName,
                             int folder);

    // --- fetch/PageWriter.cpp ---
    // Writes the NUL-terminated body (m_nBytes includes the NUL) to the
    // fetch's file or m_pFile, a text page with its links rewritten; admits
    // the links of a text page even when no file is open, all of a page's
    // in one hold of the job's lock. Returns 0.
    int WritePage(char* body);

private:
    // --- fetch/RenderPage.cpp ---
    // What running a page came to: body holds the document as the browser
    // shows it, or the page as fetched (a log line says why), or the fetch
    // was cancelled or stopped meanwhile.
    enum class ERender { Rendered, AsFetched, Cancelled, Stopped };
    // Loads the held page (body, of type contentType) in the job's browser,
    // answers every request it makes through the run, waits for it to
    // settle, scrolls it down and takes the document it shows.
    ERender RenderPage(std::string& body, const std::string& contentType, const std::string& prefix,
                       const CEvent& cancel);

    // --- fetch/FetchPage.cpp: the steps of FetchPage, in their order ---
    // What the steps share (defined there): made by Transfer, ended by
    // Complete.
    struct CFetch;
    std::unique_ptr<CFetch> m_pFetch;
    // Resolving: whom to ask for what (false: the other-host form names no
    // usable address), then the opening log line, the page's fields, the
    // update's validators and the robots.txt check.
    bool ResolveRequest(CFetch& f);
    void PrepareRequest(CFetch& f);
    void AnnounceFetch(CFetch& f);
    void PrepareRecheck(CFetch& f);
    void ApplyRobots(CFetch& f);
    // Reading: the request (asked again while the server is overloaded),
    // the status and the body's kind, the local name and its part file, and
    // the body with the bar moving. Ends with f.ending set: an HTTP error
    // or a body too large for memory ends the fetch, it throws nothing.
    void ReadResponse(CFetch& f);
    void SendRequest(CFetch& f, std::unique_ptr<CHttpFile>& file);
    void CheckResponse(CFetch& f, CHttpFile& file);
    void OpenLocalCopy(CFetch& f);
    void ReadBody(CFetch& f, CHttpFile& file);
    // One piece of the body: held for rewriting or written out; false when
    // it ends the fetch (f.ending set).
    bool TakePiece(CFetch& f, const char* piece, std::size_t size);
    // A page past the most held in memory for rewriting: what was held goes
    // to the file and the rest will follow as it comes, unrewritten, with a
    // log line saying so. False when no file is being written (the page
    // was read for its links only).
    bool HoldNoLonger(CFetch& f);
    void KeepValidators(CFetch& f, CHttpFile& file);
    // Saving: the part file committed or dropped, the closing log lines,
    // the job's counts and the report to the front ends.
    void SaveResult(CFetch& f);
    void RecordOutcome(CFetch& f, CFetchReport& report);
    void SaveBody(CFetch& f, CFetchReport& report);
    // Writes a held page (its links rewritten) to the part file, once.
    void WriteHeldPage(CFetch& f);
    // An update's body written whole: the same bytes as the copy's file end
    // the fetch as unchanged, the part file dropped.
    void CompareWithCopy(CFetch& f);
    // Ends the fetch as outcome: in its report and in the job's counts.
    void Finish(const CFetch& f, CFetchReport& report, EFetchOutcome outcome,
                std::int64_t bytes = 0);
    void LogLine(const std::string& line);

    // Whether a redirect of this fetch (from scheme://server:port) may be
    // followed to target: the same host (or the site's) on its port or on
    // the other scheme's usual one, or another host whose file the job
    // would take (part: the address is a page part).
    bool RedirectAllowed(const std::string& target, const std::string& scheme,
                         const std::string& server, int port, int part) const;
    // The file being written for localName (entry number of the list):
    // m_partFile, without a name where the system allows (unless named is
    // set, for a file compared by name before it is kept) or on a temporary
    // name, given localName by CommitPartFile (false, and the job told, when
    // that fails; size set to the bytes on disk), dropped by DropPartFile. OpenPartFile fails with
    // reason set when the name cannot be a file, and with reason empty after telling the job that
    // nothing can be written.
    bool OpenPartFile(const std::string& localName, int number, bool named, std::string& reason);
    bool CommitPartFile(std::int64_t& size);
    void DropPartFile();
    std::string m_strLocalName, m_strPartName;
    CFd m_partFile;
    bool m_bPartUnnamed = false;

    // The file's bytes gather in m_strOut and go out in writes of up to
    // kOutPiece (a larger piece at once), the rest at the end: a page of a
    // few kilobytes is one write. The first failure's errno stays in
    // m_nWriteError, and nothing is written after it.
    static constexpr std::size_t kOutPiece = 64 * 1024;
    bool HasOutput() const { return m_partFile.Get() >= 0 || m_pFile; }
    void Emit(const char* data, std::size_t size);
    // Hands what has gathered to the file; false once a write has failed.
    bool FlushOut();
    void WriteOut(const char* data, std::size_t size);
    std::string m_strOut;
    int m_nWriteError = 0;

    // Opens name in the folder dir for writing: a new file is created, an
    // existing regular file truncated; -1 for anything else.
    static int OpenFdIn(int dir, std::string_view name);
    // The page being written as its links are judged: the job's settings,
    // the page's folders and <base>, the site's robots.txt rules.
    CLinkPage LinkPage();
    // One reference of the page being written: a base taken, anything else
    // admitted; its replacement goes to copy when the page is written.
    void TakeReference(const html::CReference& ref, html::CRewriter* copy);
    // Admits the addresses AdmitLink gathered while a page was written.
    void AdmitPending();
    // The page's folders, derived from m_pageDir when it changes: where
    // relative links resolve on the site, and where the saved page lies.
    void UpdateFolders();
    // The job's site, for the absolute form of an address kept on the web.
    CSiteOrigin SiteOrigin() const;

    // Working buffers of admission and the path mapping, kept for the whole
    // fetch so that the links of a page cost no allocation each.
    struct CLinkScratch {
        std::string pageDirSeen; // m_pageDir the folders were made from
        bool foldersValid = false;
        std::string baseDir;     // relative links resolve here (site address)
        std::string savedFolder; // the saved page's folder (local name)
        std::string work, link, replacement;
        CLinkWork verdict;
        // The page's <base>: on the site (baseAddress, baseDir) or another
        // site's absolute address (foreignBase).
        bool baseSet = false;
        std::string baseAddress, foreignBase;
        // Another host's stylesheet being written (see CLinkPage).
        bool otherHostSheet = false;
        std::string sheetEntryFolder, sheetSavedFolder;
        // While a page is written its links are gathered here (the first
        // pendingCount entries) and admitted together.
        struct CPending {
            std::string address;
            int part = 0;
            std::size_t hash = 0;          // CDownloadJob::FoldedHash(address)
            int index = -1;                // what the admission gave
            const char* refused = nullptr; // why the rules refused it
        };
        // The depth of this fetch's page in the list; -1 until looked up.
        int pageDepth = -1;
        bool gathering = false;
        std::vector<CPending> pending;
        std::size_t pendingCount = 0;
        std::string shownLinks;
    };
    CLinkScratch m_scratch;
};

} // namespace pg
