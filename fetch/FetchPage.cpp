// The fetch of one address: request, filters, reading with progress, the
// title, the log lines, and the hand-over to the page writer.

#include "links/PageDownloader.h"

#include "fetch/Robots.h"
#include "job/DownloadJob.h"
#include "job/ProgressSurface.h"
#include "links/SitePath.h"
#include "platform/Url.h"
#include "workers/Pacing.h"
#include "workers/RunEvents.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <sys/stat.h>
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
// the wait its Retry-After names (at most kMaxRetryWait) or, without one,
// after 1, 2, 4... seconds.
constexpr int kMaxRetries = 3;
constexpr long kMaxRetryWait = 600;

// Whether an earlier run left a file for the site address: an address it
// skipped (a 404 then too) is not gone now, it never was there.
bool SavedBefore(const std::string& address) {
    std::string name, fragment;
    struct stat st;
    return sitepath::LocalName(address, name, fragment) && ::stat(name.c_str(), &st) == 0 &&
           S_ISREG(st.st_mode);
}

// Whether the files a and b hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b) {
    std::FILE* fa = std::fopen(a.c_str(), "rb");
    if (!fa)
        return false;
    std::FILE* fb = std::fopen(b.c_str(), "rb");
    if (!fb) {
        std::fclose(fa);
        return false;
    }
    bool same = true;
    char pa[16384], pb[16384];
    for (;;) {
        const std::size_t na = std::fread(pa, 1, sizeof pa, fa);
        const std::size_t nb = std::fread(pb, 1, sizeof pb, fb);
        if (na != nb || std::memcmp(pa, pb, na) != 0) {
            same = false;
            break;
        }
        if (na == 0)
            break;
    }
    std::fclose(fa);
    std::fclose(fb);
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

// One buffer per worker thread, kept from fetch to fetch.
char* ReadBuffer() {
    thread_local std::unique_ptr<char[]> buffer(new char[kReadPiece]);
    return buffer.get();
}

// Errors that say the copy cannot be written at all, rather than that one
// name cannot be a file here.
bool IsDiskTrouble(int error) {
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
        return ::stat(".", &st) != 0 || st.st_nlink == 0;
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
    for (const CHost& host : {CHost{scheme, server, port},
                              CHost{job.m_strScheme, job.m_strHost, job.m_nPort}})
        if (EqualsNoCase(url.server, host.name) &&
            ((url.service == host.scheme && url.port == host.port) ||
             (url.service != host.scheme && url.port == defaultPort)))
            return true;
    // Another host only where its file would have been taken from a page.
    const std::string_view path = std::string_view(url.object).substr(0, sitepath::PathEnd(url.object));
    const bool image = EndsWithNoCase(path, ".jpg") || EndsWithNoCase(path, ".gif") ||
                       EndsWithNoCase(path, ".bmp");
    std::string probe;
    return job.m_bDiffRoot && (part || image) && sitepath::AppendOtherHostPath(probe, target);
}

bool CPageDownloader::OpenPartFile(const std::string& localName, int number,
                                   std::string& reason) {
    // Written under a name of its own beside the final one and renamed when
    // whole: no reader and no crash ever sees a cut file under the name.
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
    m_partFile.Reset(OpenLocalFd(temp));
    if (m_partFile.Get() >= 0) {
        m_strPartName = std::move(temp);
        m_strLocalName = localName;
        m_strOut.clear();
        m_nWriteError = 0;
        return true;
    }
    const int error = errno ? errno : EIO;
    if (IsDiskTrouble(error)) {
        m_pJob->ReportWriteError(localName, error);
        return false;
    }
    reason = "cannot save as " + localName + ": " + std::strerror(error);
    return false;
}

bool CPageDownloader::CommitPartFile() {
    errno = 0;
    bool ok = FlushOut();
    int error = m_nWriteError;
    if (m_partFile.Close() != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && std::rename(m_strPartName.c_str(), m_strLocalName.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        std::remove(m_strPartName.c_str());
        m_pJob->ReportWriteError(m_strLocalName, error ? error : EIO);
    }
    m_strPartName.clear();
    return ok;
}

void CPageDownloader::DropPartFile() {
    m_partFile.Reset();
    m_strOut.clear();
    m_nWriteError = 0;
    if (!m_strPartName.empty()) {
        std::remove(m_strPartName.c_str());
        m_strPartName.clear();
    }
}

int CPageDownloader::FetchPage(const std::string& address, int number) {
    CDownloadJob& job = *m_pJob;
    CProgressSurface* owner = job.m_pOwner;
    const int row = m_nWorker;

    std::string scheme = job.m_strScheme;
    std::string server = job.m_strHost;
    int port = job.m_nPort;
    std::string request = address;
    std::string localBase;
    const std::size_t marker = address.find(kOtherHostMarker);
    if (marker != std::string::npos) {
        CParsedUrl url;
        if (!ParseUrl(address.substr(marker + 1), url) ||
            (url.service != "http" && url.service != "https"))
            return kFetchBadJoin;
        scheme = url.service;
        server = url.server;
        port = url.port;
        request = url.object;
        // The file goes below the page's folder, under the other host's
        // name and path: where the page's rewritten link points.
        localBase = address.substr(0, marker);
        if (!sitepath::AppendOtherHostPath(localBase, address.substr(marker + 1)))
            return kFetchBadJoin;
    }

    // Another site's file: its links are that site's, never the job's.
    m_bForeignPage = localBase.empty() ? 0 : 1;

    auto log = [&](const std::string& line) {
        if (owner)
            owner->AppendLog(line);
        job.RefreshBox(kLogBox);
    };
    const std::string prefix = "-------------" + std::to_string(number) + ":";
    const std::string shown = request.empty() ? std::string("index.htm") : request;
    std::string opening = prefix + shown;
    if (job.m_bShowThread)
        opening += ", thread:" + std::to_string(m_nWorker);
    log(opening + "...\r\n");

    const std::size_t lastSlash = request.rfind('/');
    m_szPageDir = lastSlash == std::string::npos ? std::string() : request.substr(0, lastSlash);
    m_strPageAddress = request;
    m_nBytes = 0;
    if (owner)
        owner->SetBarPos(row, 0);

    const int part = job.m_bRequisites && (m_nPart >= 0 ? m_nPart != 0
                                                         : job.IsPart(static_cast<std::size_t>(number)))
                         ? 1
                         : 0;
    const std::int64_t sizeLimit =
        job.m_nFileSize > 0 ? static_cast<std::int64_t>(job.m_nFileSize) * 1024 : 0;
    CEvent& cancel = g_hCancelEvents[static_cast<std::size_t>(row) % kWorkerCount];
    EEnding ending = EEnding::Read;
    std::string reason;
    std::string body;     // a page or a stylesheet, held for rewriting
    bool streamed = false; // any other body goes to its file as it comes
    bool wantFile = false;
    std::string localName;
    std::int64_t length = 0;
    int httpStatus = 0;
    // An update asks for a saved file only if it changed since.
    bool recheck = false;
    std::string etag, lastModified;
    if (job.m_bUpdate) {
        std::lock_guard lock(*job.m_pLock);
        recheck = job.IsRecheck(static_cast<std::size_t>(number));
        if (recheck)
            job.Validators(static_cast<std::size_t>(number), etag, lastModified);
    }
    bool robotsRefused = false;
    auto interrupted = [&cancel] { return cancel.Test() ? EEnding::Cancelled : EEnding::Stopped; };
    switch (job.RobotsCheck(scheme, server, port, request, &cancel, reason)) {
    case CDownloadJob::ERobots::Allowed:
        break;
    case CDownloadJob::ERobots::Refused:
        ending = EEnding::Skipped;
        robotsRefused = true;
        break;
    case CDownloadJob::ERobots::Unavailable:
        // Nothing of a host whose rules are unknown is fetched; a later run
        // asks again.
        ending = EEnding::Failed;
        break;
    case CDownloadJob::ERobots::Stopped:
        ending = interrupted();
        break;
    }
    try {
        m_pConnection = m_pSession->GetHttpConnection(scheme, server, port);
        std::unique_ptr<CHttpFile> file;
        try {
            for (int attempt = 0; ending == EEnding::Read; ++attempt) {
                if (!job.m_pPacing->AwaitTurn(m_nWorker, &cancel)) {
                    ending = interrupted();
                    break;
                }
                file = m_pConnection->OpenRequest(request);
                // A server that sends nothing must not keep a stop or a cancel
                // waiting.
                file->SetAbandon([&cancel] { return cancel.Test() || g_hStopEvent.Test(); });
                file->SetRedirectCheck(
                    [this, &scheme, &server, port, part](const std::string& target) {
                        return RedirectAllowed(target, scheme, server, port, part);
                    });
                if (!etag.empty())
                    file->AddRequestHeader("If-None-Match: " + etag);
                if (!lastModified.empty())
                    file->AddRequestHeader("If-Modified-Since: " + lastModified);
                file->SendRequest();
                const int status = file->QueryInfoStatusCode();
                if ((status != 429 && status != 503) || attempt >= kMaxRetries)
                    break;
                // The server is overloaded: this address waits, and the
                // whole run slows down for a while.
                const long after = file->QueryRetryAfter();
                const long wait = after >= 0 ? std::min(after, kMaxRetryWait) : 1L << attempt;
                file->Close();
                file.reset();
                job.m_pPacing->SlowDown();
                log(prefix + " status " + std::to_string(status) + ", asked again in " +
                    std::to_string(wait) + " seconds\r\n");
                if (!CPacing::Sleep(std::chrono::seconds(wait), &cancel))
                    ending = interrupted();
            }
            if (!file)
                throw CHttpException("not sent");
            m_dwStartTick = TickCount();

            const int status = file->QueryInfoStatusCode();
            httpStatus = status;
            if (status == 304 && recheck) {
                ending = EEnding::Unchanged;
            } else if ((status == 404 || status == 410) && recheck &&
                       SavedBefore(localBase.empty() ? request : localBase)) {
                // Gone from the site; the copy keeps what it had.
                ending = EEnding::Gone;
            } else if (status == 404) {
                ending = EEnding::Skipped;
            } else if (status >= 300) {
                // An error page is no copy of the page; nor is a redirect
                // that names no target.
                ending = EEnding::Failed;
                reason = "status " + std::to_string(status);
            }
            if (ending == EEnding::Read) {
                length = file->QueryContentLength();
                if (sizeLimit > 0 && length > sizeLimit)
                    ending = EEnding::Skipped;
            }
            if (ending == EEnding::Read) {
                if (length != 0 && owner)
                    owner->SetBarRange32(row, 0, ClampToInt(length));
                const std::string type = file->QueryContentType();
                if (StartsWith(type, "text/")) {
                    m_bIsText = 1;
                    m_eBody = StartsWith(type, "text/css")    ? EBody::Css
                              : StartsWith(type, "text/html") ? EBody::Html
                                                              : EBody::Other;
                } else {
                    m_bIsText = 0;
                    m_eBody = EBody::Other;
                    // A part of a saved page is wanted whatever it is;
                    // otherwise each box says yes to its own kind.
                    const bool wanted = StartsWith(type, "image/") ? job.m_bImage : job.m_bOthers;
                    if (!part && !wanted)
                        ending = EEnding::Skipped;
                }
            }
            if (ending == EEnding::Read) {
                streamed = m_eBody == EBody::Other;
                wantFile = !m_bIsText || job.m_bText;
                if (wantFile) {
                    const bool joined = !localBase.empty();
                    if (MapLocalName(joined ? localBase : request, localName, 1, m_bIsText, 0,
                                     joined ? 1 : 0) != kNameMapped ||
                        localName.empty()) {
                        ending = EEnding::Failed;
                        reason = "no local name for it";
                    } else if (!OpenPartFile(localName, number, reason)) {
                        ending = reason.empty() ? EEnding::WriteFailed : EEnding::Failed;
                    }
                }
            }
            if (ending == EEnding::Read) {
                if (!streamed && length > 0 && (sizeLimit <= 0 || length <= sizeLimit))
                    body.reserve(static_cast<std::size_t>(std::min(length, kMaxReserve)) + 1);
                char* piece = ReadBuffer();
                std::string head; // the first bytes, for the title
                bool titleSought = false;
                auto seekTitle = [&] {
                    titleSought = true;
                    if (const char* open = FindNoCase(head.c_str(), "<title>", -1)) {
                        const char* text = open + 7;
                        if (const char* close = FindNoCase(text, "</title>", -1)) {
                            if (owner)
                                owner->AppendTitle(std::string(text, close) + "\r\n");
                            job.RefreshBox(kTitleBox);
                        }
                    }
                };
                for (;;) {
                    const int n = file->Read(piece, kReadPiece);
                    if (n <= 0)
                        break;
                    const auto size = static_cast<std::size_t>(n);
                    if (!titleSought) {
                        head.append(piece, std::min(size, kTitleWindow - head.size()));
                        if (head.size() == kTitleWindow)
                            seekTitle();
                    }
                    m_nBytes += n;
                    if (sizeLimit > 0 && m_nBytes > sizeLimit) {
                        // A body without a length is measured as it comes.
                        ending = EEnding::Skipped;
                        break;
                    }
                    if (!streamed) {
                        body.append(piece, size);
                    } else if (m_partFile.Get() >= 0) {
                        Emit(piece, size);
                        if (m_nWriteError) {
                            job.ReportWriteError(localName, m_nWriteError);
                            ending = EEnding::WriteFailed;
                            break;
                        }
                    }
                    // The bar moves once a piece.
                    if (owner) {
                        if (length != 0)
                            owner->SetBarPos(row, ClampToInt(m_nBytes));
                        else
                            owner->StepBar(row);
                    }
                    if (cancel.Test()) {
                        ending = EEnding::Cancelled;
                        break;
                    }
                    if (g_hStopEvent.Test()) {
                        ending = EEnding::Stopped;
                        break;
                    }
                }
                if (!titleSought && !head.empty())
                    seekTitle();
            }
            if (ending == EEnding::Read && recheck) {
                std::lock_guard lock(*job.m_pLock);
                job.SetValidators(static_cast<std::size_t>(number), file->QueryETag(),
                                  file->QueryLastModified());
            } else if (ending == EEnding::Read) {
                const std::string newEtag = file->QueryETag();
                const std::string newModified = file->QueryLastModified();
                if (!newEtag.empty() || !newModified.empty()) {
                    std::lock_guard lock(*job.m_pLock);
                    job.SetValidators(static_cast<std::size_t>(number), newEtag, newModified);
                }
            }
        } catch (const CHttpException& e) {
            // An abandon asked for by the row's cancel or by the stop ends
            // the fetch as such; anything else is a failure.
            if (ending != EEnding::Read) {
                // Refused by robots.txt, or stopped before anything was sent.
            } else if (cancel.Test()) {
                ending = EEnding::Cancelled;
            } else if (g_hStopEvent.Test()) {
                ending = EEnding::Stopped;
            } else {
                ending = EEnding::Failed;
                reason = e.what();
            }
        }
        if (file)
            file->Close();
    } catch (const std::bad_alloc&) {
        std::string().swap(body);
        ending = EEnding::Failed;
        reason = "not enough memory for the body";
    } catch (const CHttpException& e) {
        // The connection or the request could not even be made.
        ending = EEnding::Failed;
        reason = e.what();
    }

    if (ending != EEnding::Read)
        DropPartFile();
    if (ending == EEnding::Read && number == 0 && wantFile)
        job.m_strFirstPage = localName;
    if (ending == EEnding::Stopped || ending == EEnding::WriteFailed) {
        // Not this address's fault: a later run fetches it again.
        std::lock_guard lock(*job.m_pLock);
        --job.m_nCount;
        job.Unclaim(static_cast<std::size_t>(number));
    }

    if (owner) {
        auto range = owner->GetBarRange(row);
        owner->SetBarPos(row, range.second);
    }

    const std::int64_t received = ending == EEnding::Read ? m_nBytes : 0;
    const int seconds =
        m_dwStartTick ? static_cast<int>(static_cast<std::int32_t>(TickCount() - m_dwStartTick) / 1000)
                      : 0;
    log(prefix + "(" + std::to_string(received) + " bytes, " + std::to_string(seconds) +
        " seconds)----------\r\n");

    CFetchReport report;
    report.number = number;
    report.address =
        marker != std::string::npos ? address.substr(marker + 1) : job.AbsoluteAddress(request);
    report.status = httpStatus;
    report.bytes = received;
    report.outcome = EFetchOutcome::Stopped;
    switch (ending) {
    case EEnding::Read: {
        if (!streamed) {
            body.push_back('\0');
            m_nBytes = static_cast<std::int64_t>(body.size());
            WritePage(body.data());
            // The addresses it admitted are in the log.
            if (job.m_bShowLink)
                job.RefreshBox(kLogBox);
        }
        bool saved = false;
        if (m_partFile.Get() >= 0 && recheck && FlushOut() && SameBytes(m_strPartName, localName)) {
            // The same bytes again: the saved file is left as it is.
            DropPartFile();
            job.FinishFetch(static_cast<std::size_t>(number), EFetchEnd::Unchanged, 0);
            break;
        }
        if (m_partFile.Get() >= 0) {
            if (!CommitPartFile()) {
                std::lock_guard lock(*job.m_pLock);
                --job.m_nCount;
                job.Unclaim(static_cast<std::size_t>(number));
                report.reason = job.WriteError();
                break;
            }
            saved = true;
            report.file = localName;
        }
        job.FinishFetch(static_cast<std::size_t>(number),
                        saved ? EFetchEnd::Saved : EFetchEnd::Skipped, received);
        report.outcome = saved ? EFetchOutcome::Saved : EFetchOutcome::Skipped;
        break;
    }
    case EEnding::Skipped:
        if (robotsRefused) {
            log(prefix + " refused by robots.txt\r\n");
            report.reason = "refused by robots.txt";
        }
        job.FinishFetch(static_cast<std::size_t>(number), EFetchEnd::Skipped, 0);
        report.outcome = EFetchOutcome::Skipped;
        break;
    case EEnding::Unchanged:
        job.FinishFetch(static_cast<std::size_t>(number), EFetchEnd::Unchanged, 0);
        report.outcome = EFetchOutcome::Unchanged;
        break;
    case EEnding::Gone:
        log(prefix + " gone (the server has it no more); the saved copy is kept\r\n");
        job.FinishFetch(static_cast<std::size_t>(number), EFetchEnd::Gone, 0);
        report.outcome = EFetchOutcome::Gone;
        break;
    case EEnding::Failed:
        log(prefix + " failed: " + reason + "\r\n");
        job.FinishFetch(static_cast<std::size_t>(number), EFetchEnd::Failed, 0);
        report.outcome = EFetchOutcome::Failed;
        report.reason = reason;
        break;
    case EEnding::Cancelled:
        log(prefix + " cancelled\r\n");
        job.FinishFetch(static_cast<std::size_t>(number), EFetchEnd::Cancelled, 0);
        report.outcome = EFetchOutcome::Cancelled;
        break;
    case EEnding::Stopped:
        break;
    case EEnding::WriteFailed:
        report.reason = job.WriteError();
        break;
    }
    job.ReportFetch(std::move(report));
    return kFetchDone;
}

} // namespace pg
