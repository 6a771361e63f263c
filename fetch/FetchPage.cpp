// The fetch of one address: request, filters, reading with progress, the
// title, the log lines, and the hand-over to the page writer.

#include "fetch/PageDownloader.h"
#include "fetch/RobotsFetch.h"

#include "job/DownloadJob.h"
#include "job/Pacing.h"
#include "job/RunObserver.h"
#include "page/ValueText.h"
#include "platform/Url.h"
#include "site/LocalName.h"
#include "site/OtherHosts.h"
#include "site/SitePath.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pg {
namespace {

std::uint32_t TickCount() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

int ClampToInt(std::int64_t n) {
    return static_cast<int>(std::clamp<std::int64_t>(n, INT_MIN, INT_MAX));
}

bool StartsWith(const std::string& s, const char* prefix) {
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

enum class EEnding { Read, Skipped, Failed, Cancelled, Stopped, WriteFailed, Unchanged, Gone };

// An overloaded server (429, 503) is asked again this many times, after
// the wait its Retry-After names or, without a usable one, after 1, 2, 4...
// seconds; either at most the "retry wait" setting.
constexpr int kMaxRetries = 3;

// The size of the regular file that an earlier run saved in the site folder
// for the site address; -1 when there is none (missing, or not a regular
// file: a link planted in its place proves nothing).
std::int64_t SavedFileSize(int folder, const std::string& address) {
    std::string name, fragment;
    struct stat st;
    if (!sitepath::LocalName(address, name, fragment) ||
        ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

// Whether an earlier run left a file for the site address: an address it
// skipped (a 404 then too) is not gone now, it never was there.
bool SavedBefore(int folder, const std::string& address) {
    return SavedFileSize(folder, address) >= 0;
}

// The size of the open file fd; -1 when unknown.
std::int64_t OpenFileSize(int fd) {
    struct stat st;
    return fd >= 0 && ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
}

// A file of the copy opened for reading: never through a link, never a
// pipe or a device planted under its name (which could hold the worker).
// -1 when it is no regular file.
int OpenCopyFile(int folder, const std::string& name, struct stat& st) {
    const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Whether the files a and b of the folder hold the same bytes.
bool SameBytes(int folder, const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const int fa = OpenCopyFile(folder, a, sa);
    const int fb = fa >= 0 ? OpenCopyFile(folder, b, sb) : -1;
    bool same = fa >= 0 && fb >= 0 && sa.st_size == sb.st_size;
    char pa[16384], pb[16384];
    while (same) {
        const ssize_t na = ::read(fa, pa, sizeof pa);
        if (na <= 0) {
            same = na == 0;
            break;
        }
        // Regular files give what is asked, but for their end.
        std::size_t got = 0;
        while (got < static_cast<std::size_t>(na)) {
            const ssize_t nb = ::read(fb, pb + got, static_cast<std::size_t>(na) - got);
            if (nb <= 0)
                break;
            got += static_cast<std::size_t>(nb);
        }
        same = got == static_cast<std::size_t>(na) && std::memcmp(pa, pb, got) == 0;
    }
    if (fa >= 0)
        ::close(fa);
    if (fb >= 0)
        ::close(fb);
    return same;
}

// The body is taken from the HTTP client in pieces of up to this size.
constexpr int kReadPiece = 64 * 1024;
// The page's title is looked for in its first this many bytes.
constexpr std::size_t kTitleWindow = 1024;
// A page or stylesheet whose length is announced gets its room at once, up
// to this much (an announcement alone is no reason to take more); past it
// the body grows as it comes.
constexpr std::int64_t kMaxReserve = 1024 * 1024;
// The most of a page or stylesheet held in memory for rewriting, decoded
// bytes counted; a longer body is saved as it came. The five fetches alive
// (one a row) may each hold this much at once, beside the program's own ~20 MB, the address list
// and the HTTP client's buffers, and a copy stays under 128 MB whatever a
// server sends: 8 MiB apiece makes 40 MB, well under it, while pages that
// large are rare (16 MiB would make 80 MB and leave too little room).
constexpr std::size_t kMaxHeldPage = 8 * 1024 * 1024;

// The most of a body a fetch made for the browser hands on to it.
constexpr std::size_t kMaxTapped = std::size_t{32} << 20;

// One buffer per worker thread, kept from fetch to fetch.
char* ReadBuffer() {
    thread_local std::unique_ptr<char[]> buffer(new char[kReadPiece]);
    return buffer.get();
}

// Errors that say the copy (in folder) cannot be written at all, rather
// than that one name cannot be a file here.
bool IsDiskTrouble(int error, int folder) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EROFS:
    case EACCES:
    case EPERM:
    case EIO:
        return true;
    case ENOENT: {
        // The site folder itself is gone.
        struct stat st;
        return ::fstatat(folder, ".", &st, 0) != 0 || st.st_nlink == 0;
    }
    default:
        return false;
    }
}

} // namespace

bool CPageDownloader::RedirectAllowed(const std::string& target, const std::string& scheme,
                                      const std::string& server, int port, int part) const {
    CParsedUrl url;
    if (!ParseUrl(target, url) || (url.service != "http" && url.service != "https"))
        return false;
    const int defaultPort = DefaultPort(url.service);
    const CDownloadJob& job = *m_pJob;
    // The same host, on its own port, or on the usual port of the other
    // scheme (http to https and back).
    struct CHost {
        const std::string& scheme;
        const std::string& name;
        int port;
    };
    for (const CHost& host :
         {CHost{scheme, server, port}, CHost{job.SiteScheme(), job.SiteHost(), job.SitePort()}})
        if (EqualsNoCase(url.server, host.name) &&
            ((url.service == host.scheme && url.port == host.port) ||
             (url.service != host.scheme && url.port == defaultPort)))
            return true;
    // Another host only where its file would have been taken from a page.
    const std::string_view path =
        std::string_view(url.object).substr(0, sitepath::PathEnd(url.object));
    return TakesOtherHostFile(job.Settings().diffRoot != 0, target, path, part != 0);
}

bool CPageDownloader::OpenPartFile(const std::string& localName, int number, bool named,
                                   std::string& reason) {
    // Written without a name, or under a name of its own beside the final
    // one, and named when whole: no reader and no crash ever sees a cut
    // file under the name.
    const std::size_t slash = localName.rfind('/');
    const std::size_t fileStart = slash == std::string::npos ? 0 : slash + 1;
    // Each entry of the list has a name of its own: two addresses with one
    // local name ("" and "index.htm") may be fetched at once, and the fetch
    // of an entry that a killed run left unfinished writes over the piece
    // that run left.
    const std::string suffix = "." + std::to_string(number) + ".pgpart";
    std::string temp = localName.substr(0, fileStart);
    temp += std::string_view(localName).substr(fileStart, 255 - suffix.size());
    temp += suffix;
    errno = 0;
    // An unnamed file costs the folder no entry to make and remove again.
    m_bPartUnnamed = false;
    if (!named) {
        m_partFile.Reset(OpenUnnamedFd(localName));
        m_bPartUnnamed = m_partFile.Get() >= 0;
        // A piece a killed run left under the temporary name goes.
        if (m_bPartUnnamed && static_cast<std::size_t>(number) < m_pJob->LoadedEntries())
            ::unlinkat(m_pJob->SiteFolderFd(), temp.c_str(), 0);
    }
    if (!m_bPartUnnamed)
        m_partFile.Reset(OpenLocalFd(temp));
    if (m_partFile.Get() >= 0) {
        m_strPartName = std::move(temp);
        m_strLocalName = localName;
        m_strOut.clear();
        m_nWriteError = 0;
        return true;
    }
    const int error = errno ? errno : EIO;
    if (IsDiskTrouble(error, m_pJob->SiteFolderFd())) {
        m_pJob->ReportWriteError(localName, error);
        return false;
    }
    reason = "cannot save as " + localName + ": " + std::strerror(error);
    return false;
}

bool CPageDownloader::CommitPartFile(std::int64_t& size) {
    const int folder = m_pJob->SiteFolderFd();
    errno = 0;
    bool ok = FlushOut();
    int error = m_nWriteError;
    size = ok ? OpenFileSize(m_partFile.Get()) : -1;
    if (m_bPartUnnamed) {
        // The name is given before the close: the file is gone with it.
        if (ok && LinkUnnamedFd(m_partFile.Get(), m_strLocalName, m_strPartName, folder) != 0) {
            ok = false;
            error = errno;
        } else if (m_partFile.Close() != 0 && ok) {
            ok = false;
            error = errno;
            ::unlinkat(folder, m_strLocalName.c_str(), 0);
        }
        m_partFile.Reset();
    } else {
        if (m_partFile.Close() != 0 && ok) {
            ok = false;
            error = errno;
        }
        if (ok && ::renameat(folder, m_strPartName.c_str(), folder, m_strLocalName.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (!ok)
            ::unlinkat(folder, m_strPartName.c_str(), 0);
    }
    if (!ok)
        m_pJob->ReportWriteError(m_strLocalName, error ? error : EIO);
    m_strPartName.clear();
    m_bPartUnnamed = false;
    return ok;
}

void CPageDownloader::DropPartFile() {
    m_partFile.Reset();
    m_strOut.clear();
    m_nWriteError = 0;
    if (!m_strPartName.empty()) {
        if (!m_bPartUnnamed)
            ::unlinkat(m_pJob->SiteFolderFd(), m_strPartName.c_str(), 0);
        m_strPartName.clear();
    }
    m_bPartUnnamed = false;
}

// What the steps of one fetch hand on to each other, from its transfer to
// its page work; its strings are the ones the fetch needs anyway.
struct CPageDownloader::CFetch {
    CFetch(std::string address, int number, const CEvent& cancel)
        : address(std::move(address)), number(number), cancel(cancel) {}

    const std::string address; // the entry's text
    const int number;          // the entry's index in the list
    const CEvent& cancel;      // the fetch's cancel, which its row's sets
    // Where the absolute address of another host's file begins in address;
    // npos for an address on the site.
    std::size_t marker = std::string::npos;
    // Whom the request goes to, and for what.
    std::string scheme, server;
    int port = 0;
    std::string request;
    // Another host's file: where on the site its local name starts.
    std::string localBase;
    std::string prefix; // begins every log line of the fetch
    int part = 0;       // 1: the address is a part of a saved page
    std::int64_t sizeLimit = 0;
    EEnding ending = EEnding::Read;
    std::string reason; // why it failed
    bool robotsRefused = false;
    // An update asks for a saved file only if it changed since; not so for
    // one found damaged (missing, or not of the size it was saved with),
    // which is asked for whole and repaired.
    bool recheck = false;
    bool damaged = false;
    std::string etag, lastModified;
    // The size of the entry's file in the copy once the fetch is done (the
    // bytes on disk); -1 when it has none or it was not touched.
    std::int64_t fileSize = -1;
    // An update's page written and compared with the copy's file already.
    bool written = false;
    int httpStatus = 0;
    std::int64_t length = 0; // announced; 0 when unknown
    std::string body;        // a page or a stylesheet, held for rewriting
    std::string contentType; // as the response gave it
    bool streamed = false;   // any other body goes to its file as it comes
    bool wantFile = false;
    std::string localName;
};

namespace {

EEnding Interrupted(const CEvent& cancel) {
    return cancel.Test() ? EEnding::Cancelled : EEnding::Stopped;
}

// Not this address's fault: a later run fetches it again.
void GiveBack(CDownloadJob& job, int number) {
    std::lock_guard lock(job.ListLock());
    job.SetCount(job.Count() - 1);
    job.Unclaim(static_cast<std::size_t>(number));
}

// Shows the page's title when its first bytes, head, hold one: its
// character references decoded by the attribute rules ("&#8212;" is
// "\xE2\x80\x94" in UTF-8; a legacy name followed by a letter or digit,
// "&copy2026", stays as written, where a browser would decode it in a
// title), and its white space, line breaks included, run
// together into single spaces, as a browser shows a title.
void ShowTitle(CDownloadJob& job, const std::string& head) {
    if (const char* open = FindNoCase(head.c_str(), "<title>", -1)) {
        const char* text = open + 7;
        if (const char* close = FindNoCase(text, "</title>", -1)) {
            std::string decoded;
            html::DecodeAttribute(std::string_view(text, static_cast<std::size_t>(close - text)),
                                  decoded);
            std::string title;
            for (char c : decoded) {
                const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
                if (!space)
                    title += c;
                else if (!title.empty() && title.back() != ' ')
                    title += ' ';
            }
            if (!title.empty() && title.back() == ' ')
                title.pop_back();
            job.LogTitle(title);
        }
    }
}

// The first bytes of a body, gathered for its title: shown once
// kTitleWindow bytes have come, or at the end of a shorter body.
class CTitleWatch {
public:
    void Take(CDownloadJob& job, const char* piece, std::size_t size) {
        if (m_sought)
            return;
        m_head.append(piece, std::min(size, kTitleWindow - m_head.size()));
        if (m_head.size() == kTitleWindow) {
            m_sought = true;
            ShowTitle(job, m_head);
        }
    }
    void Finish(CDownloadJob& job) {
        if (!m_sought && !m_head.empty())
            ShowTitle(job, m_head);
    }

private:
    std::string m_head;
    bool m_sought = false;
};

} // namespace

void CPageDownloader::LogLine(const std::string& line) {
    m_pJob->Log(line);
}

CPageDownloader::CPageDownloader() = default;

CPageDownloader::CPageDownloader(CDownloadJob& job, int worker) : m_pJob(&job), m_nWorker(worker) {
    if (worker == kLeastSharedRow) {
        m_ticket = job.Rows().JoinLeastShared(&m_cancel);
        m_nWorker = m_ticket.row;
    } else {
        m_ticket = job.Rows().Join(worker, &m_cancel);
    }
}

CPageDownloader::~CPageDownloader() {
    // Off the row first: its Cancel must not reach an event that is gone.
    if (m_pJob) {
        m_pJob->Rows().Leave(m_ticket);
        m_pJob->HeldMemory().Give(m_hold);
    }
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    // The connection always goes before the session.
    if (m_pConnection) {
        m_pConnection->Close();
        m_pConnection.reset();
    }
    if (m_pSession) {
        m_pSession->Close();
        m_pSession.reset();
    }
}

bool CPageDownloader::FetchPage(const std::string& address, int number) {
    if (!Transfer(address, number))
        return false;
    Complete();
    return true;
}

bool CPageDownloader::Transfer(std::string address, int number) {
    m_pFetch = std::make_unique<CFetch>(std::move(address), number, m_cancel);
    CFetch& f = *m_pFetch;
    if (!ResolveRequest(f)) {
        m_pFetch.reset();
        return false;
    }
    PrepareRequest(f);
    // Refused by robots.txt, or stopped before anything could be sent.
    if (f.ending == EEnding::Read)
        ReadResponse(f);
    // The connection goes back to the pool now, not when the page work is
    // done.
    if (m_pConnection) {
        m_pConnection->Close();
        m_pConnection.reset();
    }
    return true;
}

void CPageDownloader::Complete() {
    if (!m_pFetch)
        return;
    CFetch& f = *m_pFetch;
    // A page is run in the browser before its links are judged: what its
    // scripts build is linked too.
    if (f.ending == EEnding::Read && !f.streamed && m_eBody == EBody::Html && !m_bForeignPage &&
        !m_bNoRender && m_pJob->Browser()) {
        switch (RenderPage(f.body, f.contentType, f.prefix, f.cancel)) {
        case ERender::Cancelled:
            f.ending = EEnding::Cancelled;
            break;
        case ERender::Stopped:
            f.ending = EEnding::Stopped;
            break;
        case ERender::Rendered:
        case ERender::AsFetched:
            break;
        }
    }
    // The browser is answered only what came whole, or an error status;
    // kept before the entry is done, so that whoever waits for the entry
    // finds it.
    if (m_pTap && !(f.ending == EEnding::Read || (f.httpStatus >= 400 && f.body.empty())))
        m_bTapWhole = false;
    if (m_pTap && m_bTapWhole && m_pTap->status > 0)
        m_pJob->BrowserAnswers().Keep(f.address, m_pTap);
    SaveResult(f);
    m_pFetch.reset();
    m_pJob->HeldMemory().Give(m_hold);
}

bool CPageDownloader::ResolveRequest(CFetch& f) {
    const CDownloadJob& job = *m_pJob;
    f.scheme = job.SiteScheme();
    f.server = job.SiteHost();
    f.port = job.SitePort();
    f.request = f.address;
    f.marker = f.address.find(kOtherHostMarker);
    if (f.marker != std::string::npos) {
        CParsedUrl url;
        if (!ParseUrl(f.address.substr(f.marker + 1), url) ||
            (url.service != "http" && url.service != "https"))
            return false;
        f.scheme = url.service;
        f.server = url.server;
        f.port = url.port;
        f.request = url.object;
        // The file goes below the page's folder, under the other host's
        // name and path: where the page's rewritten link points.
        if (!localname::OtherHostBase(f.address, f.localBase))
            return false;
    }
    // Another site's file: its links are that site's, never the job's;
    // but for a stylesheet's, which are parts of the site's page too.
    m_bForeignPage = !f.localBase.empty();
    m_strOtherHostEntry = m_bForeignPage ? f.address : std::string();
    return true;
}

void CPageDownloader::PrepareRequest(CFetch& f) {
    const CDownloadJob& job = *m_pJob;
    AnnounceFetch(f);
    // The claim's flag spares the job's lock; without requisites nothing
    // is a part.
    if (job.Settings().requisites)
        f.part =
            (m_nPart >= 0 ? m_nPart != 0 : job.IsPart(static_cast<std::size_t>(f.number))) ? 1 : 0;
    f.sizeLimit = job.Settings().fileSizeKB > 0
                      ? static_cast<std::int64_t>(job.Settings().fileSizeKB) * 1024
                      : 0;
    if (job.IsUpdate())
        PrepareRecheck(f);
    ApplyRobots(f);
}

void CPageDownloader::AnnounceFetch(CFetch& f) {
    CDownloadJob& job = *m_pJob;
    f.prefix = "-------------" + std::to_string(f.number) + ":";
    const std::string shown = f.request.empty() ? std::string("index.htm") : f.request;
    std::string opening = f.prefix + shown;
    if (job.Settings().showThread)
        opening += ", thread:" + std::to_string(m_nWorker);
    LogLine(opening + "...");

    const std::size_t lastSlash = f.request.rfind('/');
    m_pageDir = lastSlash == std::string::npos ? std::string() : f.request.substr(0, lastSlash);
    m_strPageAddress = f.request;
    m_nBytes = 0;
    job.Rows().SetPos(m_ticket, 0);
}

void CPageDownloader::PrepareRecheck(CFetch& f) {
    CDownloadJob& job = *m_pJob;
    std::int64_t recorded = -1;
    {
        std::lock_guard lock(job.ListLock());
        f.recheck = job.IsRecheck(static_cast<std::size_t>(f.number));
        if (f.recheck) {
            job.Validators(static_cast<std::size_t>(f.number), f.etag, f.lastModified);
            recorded = job.SavedSize(static_cast<std::size_t>(f.number));
        }
    }
    // Validators only for a file that is still whole: a 304 keeps the
    // copy's file as it is. A file saved by an earlier version has no
    // recorded size to check: it is asked for whole once, and compared.
    if (f.recheck && (recorded < 0 ||
                      SavedFileSize(job.SiteFolderFd(),
                                    f.localBase.empty() ? f.request : f.localBase) != recorded)) {
        f.damaged = recorded >= 0;
        f.etag.clear();
        f.lastModified.clear();
    }
}

void CPageDownloader::ApplyRobots(CFetch& f) {
    switch (CheckRobots(*m_pJob, f.scheme, f.server, f.port, f.request, &f.cancel, f.reason)) {
    case ERobots::Allowed:
        break;
    case ERobots::Refused:
        f.ending = EEnding::Skipped;
        f.robotsRefused = true;
        break;
    case ERobots::Unavailable:
        // Nothing of a host whose rules are unknown is fetched; a later run
        // asks again.
        f.ending = EEnding::Failed;
        break;
    case ERobots::Stopped:
        f.ending = Interrupted(f.cancel);
        break;
    }
}

void CPageDownloader::ReadResponse(CFetch& f) {
    try {
        if (!m_pSession)
            m_pSession = std::make_unique<CHttpSession>(m_pJob ? m_pJob->HttpClient() : nullptr);
        m_pConnection = m_pSession->GetHttpConnection(f.scheme, f.server, f.port);
        std::unique_ptr<CHttpFile> file;
        try {
            SendRequest(f, file);
            if (!file)
                return; // stopped or cancelled while it waited its turn
            m_dwStartTick = TickCount();
            CheckResponse(f, *file);
            if (f.ending == EEnding::Read)
                OpenLocalCopy(f);
            if (f.ending == EEnding::Read)
                ReadBody(f, *file);
            KeepValidators(f, *file);
        } catch (const CHttpException& e) {
            if (file)
                m_signs.streamReset = file->StreamReset();
            // An abandon asked for by the row's cancel or by the stop ends
            // the fetch as such; anything else is a failure.
            if (f.ending != EEnding::Read) {
                // Its end was decided before the exception: it stands.
            } else if (f.cancel.Test()) {
                f.ending = EEnding::Cancelled;
            } else if (m_pJob->StopEvent().Test()) {
                f.ending = EEnding::Stopped;
            } else {
                f.ending = EEnding::Failed;
                f.reason = e.what();
            }
        }
        if (file)
            file->Close();
    } catch (const std::bad_alloc&) {
        std::string().swap(f.body);
        f.ending = EEnding::Failed;
        f.reason = "not enough memory for the body";
    } catch (const CHttpException& e) {
        // The connection or the request could not even be made.
        f.ending = EEnding::Failed;
        f.reason = e.what();
    }
}

void CPageDownloader::SendRequest(CFetch& f, std::unique_ptr<CHttpFile>& file) {
    CDownloadJob& job = *m_pJob;
    CPacing& pacing = job.Pacing();
    const long longestWait = std::clamp(job.Settings().retryWaitSeconds, 0, 3600);
    for (int attempt = 0; f.ending == EEnding::Read; ++attempt) {
        if (!pacing.AwaitTurn(m_nWorker, &f.cancel)) {
            f.ending = Interrupted(f.cancel);
            break;
        }
        file = m_pConnection->OpenRequest(f.request);
        // A server that sends nothing must not keep a stop or a cancel
        // waiting.
        file->SetAbandon([&cancel = f.cancel, &stop = m_pJob->StopEvent()] {
            return cancel.Test() || stop.Test();
        });
        file->SetRedirectCheck([this, &f](const std::string& target) {
            return RedirectAllowed(target, f.scheme, f.server, f.port, f.part);
        });
        if (!f.etag.empty())
            file->AddRequestHeader("If-None-Match: " + f.etag);
        if (!f.lastModified.empty())
            file->AddRequestHeader("If-Modified-Since: " + f.lastModified);
        file->SendRequest();
        m_signs.firstByteSeconds = file->FirstByteSeconds();
        m_signs.httpVersion = file->HttpVersion();
        const int status = file->QueryInfoStatusCode();
        m_signs.status = status;
        if (status != 429 && status != 503) {
            pacing.Answered();
            break;
        }
        // Given up: the answer fails the fetch as any error answer does,
        // and a later run asks again. After a few addresses in a row, the
        // run waits no more for this.
        if (attempt >= kMaxRetries || !pacing.WaitsForOverload()) {
            pacing.GaveUp();
            break;
        }
        // The server is overloaded: this address waits as long as it asks
        // ("Retry-After: 0" costs no more than the run's spacing). One that
        // names no usable wait gets a growing one, and the whole run slows
        // down for a while; a run slowed down for every named wait would
        // spend them one after another instead of side by side.
        const long after = file->QueryRetryAfter();
        const long wait =
            pacing.TakeOverloadWait(std::min(after >= 0 ? after : 1L << attempt, longestWait));
        file->Close();
        file.reset();
        if (after < 0)
            pacing.SlowDown(static_cast<double>(longestWait));
        LogLine(f.prefix + " status " + std::to_string(status) + ", asked again in " +
                std::to_string(wait) + (wait == 1 ? " second" : " seconds"));
        if (!m_pJob->Pacing().Sleep(std::chrono::seconds(wait), &f.cancel))
            f.ending = Interrupted(f.cancel);
    }
}

void CPageDownloader::CheckResponse(CFetch& f, CHttpFile& file) {
    const CDownloadJob& job = *m_pJob;
    const int status = file.QueryInfoStatusCode();
    f.httpStatus = status;
    if (!m_pTap && m_pJob->Browser()) {
        m_pTap = std::make_shared<CAnswer>();
        m_bOwnTap = true;
    }
    if (m_pTap)
        m_pTap->status = status;
    if (status == 304 && f.recheck && !(f.etag.empty() && f.lastModified.empty())) {
        f.ending = EEnding::Unchanged;
    } else if ((status == 404 || status == 410) && f.recheck &&
               SavedBefore(m_pJob->SiteFolderFd(), f.localBase.empty() ? f.request : f.localBase)) {
        // Gone from the site; the copy keeps what it had.
        f.ending = EEnding::Gone;
    } else if (status == 404) {
        f.ending = EEnding::Skipped;
    } else if (status >= 300) {
        // An error page is no copy of the page; nor is a redirect that
        // names no target.
        f.ending = EEnding::Failed;
        f.reason = "status " + std::to_string(status);
    }
    if (f.ending == EEnding::Read) {
        f.length = file.QueryContentLength();
        if (f.sizeLimit > 0 && f.length > f.sizeLimit)
            f.ending = EEnding::Skipped;
    }
    if (f.ending != EEnding::Read)
        return;
    if (f.length != 0)
        m_pJob->Rows().SetRange(m_ticket, 0, ClampToInt(f.length));
    const std::string type = file.QueryContentType();
    f.contentType = type;
    if (m_pTap)
        m_pTap->contentType = type;
    // A page of the list is no part the browser asks for: not kept twice.
    if (m_pTap && !m_bNoRender && StartsWith(type, "text/html"))
        m_pTap.reset();
    if (StartsWith(type, "text/")) {
        m_bIsText = true;
        m_eBody = StartsWith(type, "text/css")    ? EBody::Css
                  : StartsWith(type, "text/html") ? EBody::Html
                                                  : EBody::Other;
    } else {
        m_bIsText = false;
        m_eBody = EBody::Other;
        // A part of a saved page is wanted whatever it is; otherwise each
        // box says yes to its own kind.
        const bool wanted =
            StartsWith(type, "image/") ? job.Settings().image : job.Settings().others;
        if (!f.part && !wanted)
            f.ending = EEnding::Skipped;
    }
}

void CPageDownloader::OpenLocalCopy(CFetch& f) {
    f.streamed = m_eBody == EBody::Other;
    f.wantFile = !m_bIsText || m_pJob->Settings().text;
    if (!f.wantFile)
        return;
    const bool joined = !f.localBase.empty();
    if (!localname::FileName(joined ? f.localBase : f.request, f.localName) ||
        f.localName.empty()) {
        f.ending = EEnding::Failed;
        f.reason = "no local name for it";
        return;
    }
    MakeFolders(f.localName);
    if (!OpenPartFile(f.localName, f.number, f.recheck, f.reason))
        f.ending = f.reason.empty() ? EEnding::WriteFailed : EEnding::Failed;
}

bool CPageDownloader::HoldNoLonger(CFetch& f) {
    // What was held goes to the file first; the rest follows it as it comes.
    f.streamed = true;
    const bool saving = m_partFile.Get() >= 0;
    LogLine(f.prefix + " larger than " + std::to_string(kMaxHeldPage >> 20) + " MB: " +
            (saving ? "saved as it came, its links not followed" : "its links not followed"));
    if (saving)
        Emit(f.body.data(), f.body.size());
    std::string().swap(f.body);
    m_pJob->HeldMemory().Give(m_hold);
    return saving;
}

void CPageDownloader::ReadBody(CFetch& f, CHttpFile& file) {
    CWorkerRows& rows = m_pJob->Rows();
    if (!f.streamed && f.length > static_cast<std::int64_t>(kMaxHeldPage) &&
        (f.sizeLimit <= 0 || f.length <= f.sizeLimit) && !HoldNoLonger(f)) {
        // Not saved, and too large to read for its links.
        f.ending = EEnding::Skipped;
        return;
    }
    if (!f.streamed && f.length > 0 && (f.sizeLimit <= 0 || f.length <= f.sizeLimit))
        f.body.reserve(static_cast<std::size_t>(std::min(f.length, kMaxReserve)) + 1);
    char* piece = ReadBuffer();
    CTitleWatch title;
    for (;;) {
        const int n = file.Read(piece, kReadPiece);
        if (n <= 0)
            break;
        const auto size = static_cast<std::size_t>(n);
        title.Take(*m_pJob, piece, size);
        m_nBytes += n;
        if (!TakePiece(f, piece, size))
            break;
        // The bar moves once a piece.
        if (f.length != 0)
            rows.SetPos(m_ticket, ClampToInt(m_nBytes));
        else
            rows.Step(m_ticket);
        if (f.cancel.Test()) {
            f.ending = EEnding::Cancelled;
            break;
        }
        if (m_pJob->StopEvent().Test()) {
            f.ending = EEnding::Stopped;
            break;
        }
    }
    title.Finish(*m_pJob);
}

bool CPageDownloader::TakePiece(CFetch& f, const char* piece, std::size_t size) {
    if (m_pTap && m_bTapWhole) {
        // A fetch's own tap only feeds the run's answers, which keep
        // nothing larger than a sixteenth of their budget: a larger body is
        // not copied at all.
        const std::size_t most = m_bOwnTap ? CAnswerCache::kDefaultBudget / 16 : kMaxTapped;
        if (m_pTap->body.size() + size > most) {
            m_bTapWhole = false;
            std::string().swap(m_pTap->body);
        } else {
            m_pTap->body.append(piece, size);
        }
    }
    if (f.sizeLimit > 0 && m_nBytes > f.sizeLimit) {
        // A body without a length is measured as it comes.
        f.ending = EEnding::Skipped;
        return false;
    }
    if (!f.streamed && f.body.size() + size > kMaxHeldPage && !HoldNoLonger(f)) {
        f.ending = EEnding::Skipped;
        return false;
    }
    if (!f.streamed) {
        // Many fetches in flight hold their pages under one budget.
        if (!m_pJob->HeldMemory().Take(m_hold, size, f.cancel, m_pJob->StopEvent())) {
            f.ending = Interrupted(f.cancel);
            return false;
        }
        // Past the first megabyte the room for the whole cap is taken at
        // once, so that the body is not copied again at every doubling.
        if (f.body.size() + size > f.body.capacity() && f.body.size() + size > kMaxReserve)
            f.body.reserve(kMaxHeldPage + 1);
        f.body.append(piece, size);
    } else if (m_partFile.Get() >= 0) {
        Emit(piece, size);
        if (m_nWriteError) {
            m_pJob->ReportWriteError(f.localName, m_nWriteError);
            f.ending = EEnding::WriteFailed;
            return false;
        }
    }
    return true;
}

void CPageDownloader::KeepValidators(CFetch& f, CHttpFile& file) {
    if (f.ending != EEnding::Read)
        return;
    const std::string etag = file.QueryETag();
    const std::string modified = file.QueryLastModified();
    // An update also forgets what the server sends no more; a first fetch
    // without any has nothing to keep, and takes no lock for it.
    if (f.recheck || !etag.empty() || !modified.empty()) {
        std::lock_guard lock(m_pJob->ListLock());
        m_pJob->SetValidators(static_cast<std::size_t>(f.number), etag, modified);
    }
}

void CPageDownloader::SaveResult(CFetch& f) {
    CDownloadJob& job = *m_pJob;
    if (f.ending != EEnding::Read)
        DropPartFile();
    if (f.ending == EEnding::Read && f.number == 0 && f.wantFile)
        job.SetFirstPage(f.localName);
    if (f.ending == EEnding::Stopped || f.ending == EEnding::WriteFailed)
        GiveBack(job, f.number);

    const std::int64_t received = f.ending == EEnding::Read ? m_nBytes : 0;
    // An update's body is compared with the copy before the closing line,
    // which then says whether the file changed.
    if (f.ending == EEnding::Read && f.recheck)
        CompareWithCopy(f);

    // A failed fetch does not look done: its bar goes back to the start, and
    // its row says so.
    const auto range = job.Rows().Range(m_ticket);
    const bool failed = f.ending == EEnding::Failed;
    job.Rows().SetPos(m_ticket, failed ? range.first : range.second);
    if (failed)
        job.Rows().SetLabel(m_ticket, (f.address.empty() ? std::string("index.htm") : f.address) +
                                          " (failed)");

    int seconds = 0;
    if (m_dwStartTick)
        seconds = static_cast<int>(static_cast<std::int32_t>(TickCount() - m_dwStartTick) / 1000);
    if (f.ending == EEnding::Unchanged)
        LogLine(f.prefix + " unchanged");
    else
        LogLine(f.prefix + "(" + std::to_string(received) + " bytes, " + std::to_string(seconds) +
                " seconds)----------");

    CFetchReport report;
    report.number = f.number;
    report.address = f.marker != std::string::npos ? f.address.substr(f.marker + 1)
                                                   : job.AbsoluteAddress(f.request);
    report.status = f.httpStatus;
    report.bytes = received;
    report.outcome = EFetchOutcome::Stopped;
    RecordOutcome(f, report);
    job.ReportFetch(std::move(report));
}

void CPageDownloader::RecordOutcome(CFetch& f, CFetchReport& report) {
    CDownloadJob& job = *m_pJob;
    switch (f.ending) {
    case EEnding::Read:
        SaveBody(f, report);
        break;
    case EEnding::Skipped:
        if (f.robotsRefused) {
            LogLine(f.prefix + " refused by robots.txt");
            report.reason = "refused by robots.txt";
        }
        Finish(f, report, EFetchOutcome::Skipped);
        break;
    case EEnding::Unchanged:
        Finish(f, report, EFetchOutcome::Unchanged);
        break;
    case EEnding::Gone:
        LogLine(f.prefix + " gone (the server has it no more); the saved copy is kept");
        Finish(f, report, EFetchOutcome::Gone);
        break;
    case EEnding::Failed:
        LogLine(f.prefix + " failed: " + f.reason);
        report.reason = f.reason;
        Finish(f, report, EFetchOutcome::Failed);
        break;
    case EEnding::Cancelled:
        LogLine(f.prefix + " cancelled");
        Finish(f, report, EFetchOutcome::Cancelled);
        break;
    case EEnding::Stopped:
        break;
    case EEnding::WriteFailed:
        report.reason = job.WriteError();
        break;
    }
}

void CPageDownloader::WriteHeldPage(CFetch& f) {
    if (f.streamed || f.written)
        return;
    f.written = true;
    f.body.push_back('\0');
    m_nBytes = static_cast<std::int64_t>(f.body.size());
    WritePage(f.body.data());
}

void CPageDownloader::CompareWithCopy(CFetch& f) {
    WriteHeldPage(f);
    if (m_partFile.Get() >= 0 && FlushOut() &&
        SameBytes(m_pJob->SiteFolderFd(), m_strPartName, f.localName)) {
        // The same bytes again: the saved file is left as it is.
        f.fileSize = OpenFileSize(m_partFile.Get());
        DropPartFile();
        f.ending = EEnding::Unchanged;
    }
}

void CPageDownloader::SaveBody(CFetch& f, CFetchReport& report) {
    CDownloadJob& job = *m_pJob;
    const std::int64_t received = report.bytes;
    WriteHeldPage(f);
    bool saved = false;
    if (m_partFile.Get() >= 0) {
        if (!CommitPartFile(f.fileSize)) {
            GiveBack(job, f.number);
            report.reason = job.WriteError();
            return;
        }
        saved = true;
        report.file = f.localName;
    }
    Finish(f, report, saved ? EFetchOutcome::Saved : EFetchOutcome::Skipped, received);
}

void CPageDownloader::Finish(const CFetch& f, CFetchReport& report, EFetchOutcome outcome,
                             std::int64_t bytes) {
    report.outcome = outcome;
    m_pJob->FinishFetch(static_cast<std::size_t>(f.number), outcome, bytes, f.fileSize, f.damaged);
}

} // namespace pg
