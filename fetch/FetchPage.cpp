// The fetch of one address: request, filters, reading with progress, the
// title, the log lines, and the hand-over to the page writer.

#include "fetch/PageDownloader.h"

#include "job/DownloadJob.h"
#include "job/ProgressSurface.h"
#include "links/SitePath.h"
#include "platform/Url.h"
#include "workers/RunEvents.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <new>
#include <string>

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

enum class EEnding { Read, Skipped, Failed, Cancelled, Stopped };

} // namespace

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
            return -1;
        scheme = url.service;
        server = url.server;
        port = url.port;
        request = url.object;
        // The file goes below the page's folder, under the other host's
        // name and path: where the page's rewritten link points.
        localBase = address.substr(0, marker);
        if (!sitepath::AppendOtherHostPath(localBase, address.substr(marker + 1)))
            return -1;
    }

    auto log = [&](const std::string& line) {
        if (owner)
            owner->AppendLog(line);
        job.RefreshBox(kLogBox);
    };
    const std::string shown = request.empty() ? std::string("index.htm") : request;
    std::string opening = "-------------" + std::to_string(number) + ":" + shown;
    if (job.m_bShowThread)
        opening += ", thread:" + std::to_string(m_nWorker);
    log(opening + "...\r\n");

    const std::size_t lastSlash = request.rfind('/');
    m_szPageDir = lastSlash == std::string::npos ? std::string() : request.substr(0, lastSlash);
    m_strPageAddress = request;
    m_nBytes = 0;
    std::string body;
    bool haveBody = false;
    if (owner)
        owner->SetBarPos(row, 0);

    EEnding ending = EEnding::Read;
    std::int64_t length = 0;
    try {
        m_pConnection = m_pSession->GetHttpConnection(scheme, server, port);
        std::unique_ptr<CHttpFile> file = m_pConnection->OpenRequest(request);
        CEvent& cancel = g_hCancelEvents[static_cast<std::size_t>(row) % kWorkerCount];
        // A server that sends nothing must not keep a stop or a cancel waiting.
        file->SetAbandon([&cancel] { return cancel.Test() || g_hStopEvent.Test(); });
        try {
            file->SendRequest();
            m_dwStartTick = TickCount();

            if (file->QueryInfoStatusCode() == 404)
                ending = EEnding::Skipped;

            if (ending == EEnding::Read) {
                length = file->QueryContentLength();
                if (job.m_nFileSize > 0 &&
                    length > static_cast<std::int64_t>(job.m_nFileSize) * 1024)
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
                    const bool part = job.m_bRequisites &&
                                      job.IsPart(static_cast<std::size_t>(number));
                    const bool wanted = StartsWith(type, "image/") ? job.m_bImage : job.m_bOthers;
                    if (!part && !wanted)
                        ending = EEnding::Skipped;
                }
            }
            if (ending == EEnding::Read) {
                char chunk[1024 + 1];
                for (;;) {
                    int n = file->Read(chunk, 1024);
                    if (n <= 0)
                        break;
                    body.append(chunk, static_cast<std::size_t>(n));
                    if (m_nBytes == 0) {
                        chunk[n] = '\0';
                        if (const char* open = FindNoCase(chunk, "<title>", -1)) {
                            const char* text = open + 7;
                            if (const char* close = FindNoCase(text, "</title>", -1)) {
                                if (owner)
                                    owner->AppendTitle(std::string(text, close) + "\r\n");
                                job.RefreshBox(kTitleBox);
                            }
                        }
                    }
                    m_nBytes += n;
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
                haveBody = true;
            }
        } catch (const CHttpException&) {
            // The fetch finishes with what it has; an abandon asked for by the
            // row's cancel or by the stop ends it as such.
            if (cancel.Test())
                ending = EEnding::Cancelled;
            else if (g_hStopEvent.Test())
                ending = EEnding::Stopped;
            else
                ending = EEnding::Failed;
            haveBody = !body.empty();
        }
        file->Close();
    } catch (const std::bad_alloc&) {
        std::string().swap(body);
        haveBody = false;
        ending = EEnding::Failed;
        log("-------------" + std::to_string(number) + ": not enough memory for the body\r\n");
    } catch (const CHttpException&) {
        // The connection or the request could not even be made.
        ending = EEnding::Failed;
    }

    if (haveBody) {
        body.push_back('\0');
        m_nBytes += 1;
    }

    if (ending != EEnding::Skipped) {
        std::string localName;
        const bool joined = !localBase.empty();
        int mapped = MapLocalName(joined ? localBase : request, localName, 1, m_bIsText, 0,
                                  joined ? 1 : 0);
        if (number == 0)
            job.m_strFirstPage = localName;
        if (ending == EEnding::Stopped) {
            std::lock_guard lock(*job.m_pLock);
            --job.m_nCount;
            job.Unclaim(static_cast<std::size_t>(number));
        } else if ((!m_bIsText || job.m_bText) && mapped == 0 && !localName.empty()) {
            m_pFile = OpenLocalFile(localName);
        }
    }

    if (owner) {
        auto range = owner->GetBarRange(row);
        owner->SetBarPos(row, range.second);
    }

    const std::int64_t received = m_nBytes > 0 ? m_nBytes - (haveBody ? 1 : 0) : 0;
    const int seconds =
        m_dwStartTick ? static_cast<int>(static_cast<std::int32_t>(TickCount() - m_dwStartTick) / 1000)
                      : 0;
    log("-------------" + std::to_string(number) + ":(" + std::to_string(received) + " bytes, " +
        std::to_string(seconds) + " seconds)----------\r\n");

    if (haveBody) {
        if (ending != EEnding::Cancelled && ending != EEnding::Stopped)
            WritePage(body.data());
        job.RefreshBox(kLogBox);
    }
    if (m_pFile) {
        std::fclose(m_pFile);
        m_pFile = nullptr;
    }
    return 0;
}

} // namespace pg
