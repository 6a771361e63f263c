// Running a fetched page in the job's browser: the page and every request
// its scripts make are answered by the run itself (the browser never goes
// to the network), and the document it shows once it has settled and been
// scrolled down takes the place of the page as fetched.
//
// A part the browser asks for is admitted as any part of the page is, and
// fetched out of turn by a fetch of its own, which saves it as the lanes
// would: it is asked for once, whether a page's script or the list found
// it first. What the rules refuse is failed in the browser.

#include "fetch/PageDownloader.h"
#include "fetch/RobotsFetch.h"

#include "job/DownloadJob.h"
#include "job/Pacing.h"
#include "job/RunObserver.h"
#include "platform/Browser.h"
#include "platform/Text.h"
#include "platform/Url.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace pg {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A page has settled once no request of it was paused for this long after
// its load; its load and first settling take at most kLoadLimit.
constexpr auto kQuiet = 500ms;
constexpr auto kLoadLimit = 15s;
// After each screen scrolled, what it asks for is let come: requests begin
// within a frame or two of the scroll.
constexpr auto kScrollQuiet = 50ms;
constexpr auto kScrollLimit = 3s;
constexpr auto kFinalLimit = 5s;
// Requests of one page answered at once, as a browser asks one host.
constexpr std::size_t kMostAnswering = 6;
// The longest wait for another fetch of a part the browser asks for.
constexpr auto kBusyWait = 20s;
// The largest document taken from the browser in a page's place: as much
// as a fetched page may hold for rewriting.
constexpr std::size_t kMaxShownPage = std::size_t{8} << 20;
// The largest body a fetch made only for the browser takes.
constexpr std::int64_t kMaxDirectBody = std::int64_t{32} << 20;

// The page's height and how far down it is shown, in one answer.
constexpr const char* kMeasure = "JSON.stringify([document.documentElement.scrollHeight,"
                                 "Math.ceil(window.scrollY + window.innerHeight)])";
constexpr const char* kScrollDown = "window.scrollBy(0, window.innerHeight); 0";

// The document as shown. The saved bytes are UTF-8 whatever the page
// declared, so its charset declarations give way to one that says so;
// without its scripts (a data block is no script), the saved page stays as
// it was shown instead of being built a second time over the first.
std::string SnapshotScript(bool keepScripts) {
    std::string script = "(() => {\n";
    if (!keepScripts)
        script += R"(  for (const s of Array.from(document.querySelectorAll('script'))) {
    const type = (s.getAttribute('type') || '').trim().toLowerCase();
    if (!type.includes('json') && !type.startsWith('text/x-') && type !== 'text/template')
      s.remove();
  }
  for (const l of Array.from(document.querySelectorAll(
           'link[rel~="modulepreload" i], link[rel~="preload" i][as="script" i]')))
    l.remove();
)";
    script += R"(  for (const m of Array.from(document.querySelectorAll(
           'meta[charset], meta[http-equiv="content-type" i]')))
    m.remove();
  const meta = document.createElement('meta');
  meta.setAttribute('charset', 'utf-8');
  if (document.head) document.head.prepend(meta);
  const type = document.doctype ? new XMLSerializer().serializeToString(document.doctype) + '\n' : '';
  const html = type + document.documentElement.outerHTML;
  // A page that built more than a copy would keep is not carried over the
  // pipe at all.
  return html.length > LIMIT ? '' : html;
})())";
    const std::string limit = std::to_string(kMaxShownPage);
    script.replace(script.find("LIMIT"), 5, limit);
    return script;
}

// Two whole numbers of kMeasure's answer.
bool ReadMeasure(const std::string& text, long long& height, long long& shown) {
    return std::sscanf(text.c_str(), "[%lld,%lld]", &height, &shown) == 2;
}

// A part fetched for the browser alone, not saved: the list has it done
// already (its bytes were not kept) or it cannot be listed.
std::shared_ptr<const CAnswer> FetchDirect(CDownloadJob& job, const std::string& url, int worker,
                                           const CEvent& cancel) {
    CParsedUrl target;
    if (!ParseUrl(url, target) || (target.service != "http" && target.service != "https"))
        return nullptr;
    std::string why;
    if (CheckRobots(job, target.service, target.server, target.port, target.object, &cancel, why) !=
        ERobots::Allowed)
        return nullptr;
    if (!job.Pacing().AwaitTurn(worker, &cancel))
        return nullptr;
    auto answer = std::make_shared<CAnswer>();
    try {
        CHttpSession session(job.HttpClient());
        std::unique_ptr<CHttpConnection> connection =
            session.GetHttpConnection(target.service, target.server, target.port);
        std::unique_ptr<CHttpFile> file = connection->OpenRequest(target.object);
        file->SetAbandon(
            [&cancel, &stop = job.StopEvent()] { return cancel.Test() || stop.Test(); });
        // Redirects stay on the part's own host.
        file->SetRedirectCheck([&target](const std::string& next) {
            CParsedUrl to;
            return ParseUrl(next, to) && EqualsNoCase(to.server, target.server);
        });
        file->SendRequest();
        job.Pacing().Answered();
        answer->status = file->QueryInfoStatusCode();
        answer->contentType = file->QueryContentType();
        char piece[16384];
        for (;;) {
            const int n = file->Read(piece, static_cast<int>(sizeof piece));
            if (n <= 0)
                break;
            if (static_cast<std::int64_t>(answer->body.size()) + n > kMaxDirectBody)
                return nullptr;
            answer->body.append(piece, static_cast<std::size_t>(n));
        }
        file->Close();
        connection->Close();
    } catch (const CHttpException&) {
        return nullptr;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return answer;
}

// The answer to the browser's request for url, whose list entry is
// address: kept from an earlier page, fetched now by a fetch of the list
// entry (which saves it), waited for when another fetch has it, or fetched
// for the browser alone. Null: the browser is told the request failed.
std::shared_ptr<const CAnswer> AnswerPart(CDownloadJob& job, const std::string& address,
                                          const std::string& url, int worker,
                                          const CEvent& cancel) {
    CAnswerCache& kept = job.BrowserAnswers();
    if (auto answer = kept.Find(address))
        return answer;
    std::size_t index = 0;
    CDownloadJob::EEntryClaim claim;
    {
        std::lock_guard lock(job.ListLock());
        claim = job.ClaimEntry(address, index);
        // In the same hold: whoever finds the entry busy from now on waits
        // for this answer.
        if (claim == CDownloadJob::EEntryClaim::Taken)
            kept.Expect(address);
    }
    switch (claim) {
    case CDownloadJob::EEntryClaim::Refused:
    case CDownloadJob::EEntryClaim::Unknown:
        return nullptr;
    case CDownloadJob::EEntryClaim::Taken: {
        auto answer = std::make_shared<CAnswer>();
        bool whole = false;
        job.AddInFlight(1);
        {
            CPageDownloader part(job, CPageDownloader::kLeastSharedRow);
            job.Rows().SetLabel(part.m_ticket, address);
            part.m_pTap = answer;
            part.m_bNoRender = true;
            const bool sent = part.Transfer(address, static_cast<int>(index));
            job.AddInFlight(-1);
            if (sent) {
                part.Complete();
                whole = part.m_bTapWhole && answer->status != 0;
            } else {
                job.FinishFetch(index, EFetchOutcome::Skipped, 0);
            }
        }
        // Kept by the fetch itself, before the entry was done.
        if (whole)
            return answer;
        kept.Forget(address);
        break;
    }
    case CDownloadJob::EEntryClaim::Busy: {
        const auto until = Clock::now() + kBusyWait;
        // Fetched for another page's browser: its answer comes here.
        if (auto answer = kept.Await(address, until, cancel, job.StopEvent()))
            return answer;
        // Fetched by the list's own turn: saved, but its bytes not kept.
        for (;;) {
            {
                std::lock_guard lock(job.ListLock());
                if (job.Statuses()[index] != kInProgress)
                    break;
            }
            if (cancel.Test() || job.StopEvent().Test() || Clock::now() >= until)
                return nullptr;
            std::this_thread::sleep_for(50ms);
        }
        if (auto answer = kept.Find(address))
            return answer;
        break;
    }
    case CDownloadJob::EEntryClaim::Over:
        break;
    }
    if (cancel.Test() || job.StopEvent().Test())
        return nullptr;
    auto answer = FetchDirect(job, url, worker, cancel);
    if (answer && answer->status > 0)
        kept.Keep(address, answer);
    return answer;
}

} // namespace

CPageDownloader::ERender CPageDownloader::RenderPage(std::string& body,
                                                     const std::string& contentType,
                                                     const std::string& prefix,
                                                     const CEvent& cancel) {
    CDownloadJob& job = *m_pJob;
    const CEvent& stop = job.StopEvent();
    std::string error;
    CBrowser::CLease tab = job.Browser()->Acquire(&cancel, &stop, error);
    if (!tab) {
        if (cancel.Test())
            return ERender::Cancelled;
        if (stop.Test())
            return ERender::Stopped;
        LogLine(prefix + " saved as fetched: " + error);
        // A browser that gives no tab is started afresh for the next page.
        job.Browser()->Restart();
        return ERender::AsFetched;
    }

    // The requests the page has made, answered on threads of their own
    // (a part may take a fetch), at most kMostAnswering at once.
    struct CWaiting {
        std::string id, address, url;
    };
    struct CAnswering {
        std::string id;
        std::future<std::shared_ptr<const CAnswer>> answer;
    };
    std::deque<CWaiting> waiting;
    std::vector<CAnswering> answering;
    bool documentAnswered = false;
    bool loaded = false;
    bool crashed = false;
    int answered = 0;
    // The page's last sign of life: a request, or its load.
    Clock::time_point lastRequest = Clock::now();
    const std::string pageUrl = job.AbsoluteAddress(m_strPageAddress);
    const int worker = m_nWorker;

    const auto take = [&](const CPausedRequest& request) {
        lastRequest = Clock::now();
        if (request.mainDocument) {
            // The page itself, once; a page that would go elsewhere stays.
            if (documentAnswered) {
                tab->Fail(request.id);
                return;
            }
            documentAnswered = true;
            std::vector<std::pair<std::string, std::string>> headers;
            headers.emplace_back("Content-Type",
                                 contentType.empty() ? std::string("text/html") : contentType);
            if (!tab->Fulfill(request.id, 200, headers, body))
                tab->Fail(request.id);
            return;
        }
        // The run's client asks only with GET.
        if (request.method != "GET" && request.method != "HEAD") {
            tab->Fail(request.id);
            return;
        }
        std::string link = request.url, out;
        if (AdmitLink(link, out, true) != kLinkAdmitted) {
            tab->Fail(request.id);
            return;
        }
        // The page asks for itself: its own fetch holds it, in progress.
        if (EqualsNoCase(link, m_strPageAddress)) {
            std::vector<std::pair<std::string, std::string>> headers;
            headers.emplace_back("Content-Type", contentType);
            if (!tab->Fulfill(request.id, 200, headers, body))
                tab->Fail(request.id);
            return;
        }
        waiting.push_back({request.id, std::move(link), request.url});
    };
    // Hands the answers that are ready to the browser and starts the
    // waiting requests there is room for.
    const auto deliver = [&] {
        for (auto it = answering.begin(); it != answering.end();) {
            if (it->answer.wait_for(0s) != std::future_status::ready) {
                ++it;
                continue;
            }
            std::shared_ptr<const CAnswer> answer;
            try {
                answer = it->answer.get();
            } catch (const std::exception&) {
                // Out of memory on the way: failed like any unanswered part.
            }
            if (!answer || answer->status <= 0) {
                tab->Fail(it->id);
            } else {
                std::vector<std::pair<std::string, std::string>> headers;
                if (!answer->contentType.empty())
                    headers.emplace_back("Content-Type", answer->contentType);
                // What the run got stands for the whole run: the browser
                // need not ask for a page's shared parts again on the next.
                if (answer->status == 200)
                    headers.emplace_back("Cache-Control", "max-age=86400");
                // An answer the browser will not take (a status it does not
                // know, a type with a control byte) fails, or the page would
                // wait for it until it is left.
                if (tab->Fulfill(it->id, answer->status, headers, answer->body))
                    ++answered;
                else
                    tab->Fail(it->id);
            }
            lastRequest = Clock::now();
            it = answering.erase(it);
        }
        while (!waiting.empty() && answering.size() < kMostAnswering) {
            CWaiting next = std::move(waiting.front());
            waiting.pop_front();
            try {
                answering.push_back(
                    {next.id,
                     std::async(std::launch::async, [&job, address = std::move(next.address),
                                                     url = std::move(next.url), worker, &cancel] {
                         return AnswerPart(job, address, url, worker, cancel);
                     })});
            } catch (const std::system_error&) {
                // No thread to answer it on: the page does without it.
                tab->Fail(next.id);
            }
        }
    };
    enum class ESettle { Settled, TimedOut, Crashed, Cancelled, Stopped };
    // Answers the page until no request was paused for quiet since its
    // last sign of life or since this wait began (and, with needLoad, its
    // load event came), or until limit.
    const auto settle = [&](Clock::duration quiet, Clock::duration limit, bool needLoad) {
        const auto begun = Clock::now();
        const auto until = begun + limit;
        CPausedRequest request;
        for (;;) {
            deliver();
            if (crashed || tab->Crashed())
                return ESettle::Crashed;
            if (cancel.Test())
                return ESettle::Cancelled;
            if (stop.Test())
                return ESettle::Stopped;
            const auto now = Clock::now();
            if ((loaded || !needLoad) && waiting.empty() && answering.empty() &&
                now - std::max(lastRequest, begun) >= quiet)
                return ESettle::Settled;
            if (now >= until)
                return ESettle::TimedOut;
            switch (tab->Next(answering.empty() ? 50ms : 10ms, request)) {
            case ETabEvent::RequestPaused:
                take(request);
                break;
            case ETabEvent::Loaded:
                loaded = true;
                lastRequest = Clock::now();
                break;
            case ETabEvent::Crashed:
                crashed = true;
                break;
            case ETabEvent::Navigated:
            case ETabEvent::Timeout:
                break;
            }
        }
    };
    // Every answer is in before the page's fetch goes on: the threads use
    // this fetch's cancel.
    const auto finish = [&](ERender result) {
        for (CAnswering& a : answering)
            a.answer.wait();
        answering.clear();
        return result;
    };
    const auto ended = [&](ESettle how, const char* what) -> std::optional<ERender> {
        switch (how) {
        case ESettle::Settled:
        case ESettle::TimedOut:
            return std::nullopt;
        case ESettle::Cancelled:
            return finish(ERender::Cancelled);
        case ESettle::Stopped:
            return finish(ERender::Stopped);
        case ESettle::Crashed:
            break;
        }
        LogLine(prefix + " saved as fetched: the browser failed " + what);
        return finish(ERender::AsFetched);
    };

    if (!tab->Navigate(pageUrl)) {
        LogLine(prefix + " saved as fetched: the browser did not load it");
        return finish(ERender::AsFetched);
    }
    const ESettle load = settle(kQuiet, kLoadLimit, true);
    if (auto end = ended(load, "while loading it"))
        return *end;
    if (!loaded) {
        LogLine(
            prefix + " saved as fetched: it did not finish loading within " +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kLoadLimit).count()) +
            " seconds");
        return finish(ERender::AsFetched);
    }

    // Down a screen at a time, for what loads as it comes into view, until
    // the page ends and stops growing there.
    int screens = 0;
    const int mostScreens = std::max(0, job.Settings().renderScreens);
    long long lastHeight = -1;
    bool settled = false; // at the end, and quiet there
    while (screens < mostScreens) {
        const std::optional<std::string> measure = tab->Evaluate(kMeasure);
        long long height = 0, shown = 0;
        if (!measure || !ReadMeasure(*measure, height, shown))
            break;
        if (shown + 1 >= height) {
            // At the end: once more after what it asked for, unless it has
            // stopped growing.
            if (height == lastHeight) {
                settled = true;
                break;
            }
            lastHeight = height;
            if (auto end = ended(settle(kQuiet, kFinalLimit, false), "while it was scrolled"))
                return *end;
            continue;
        }
        if (!tab->Evaluate(kScrollDown))
            break;
        ++screens;
        if (auto end = ended(settle(kScrollQuiet, kScrollLimit, false), "while it was scrolled"))
            return *end;
    }
    if (!settled)
        if (auto end = ended(settle(kQuiet, kFinalLimit, false), "after it was scrolled"))
            return *end;

    std::optional<std::string> shown =
        tab->Evaluate(SnapshotScript(job.Settings().keepScripts), 15s);
    if (!shown || shown->empty() || shown->size() > kMaxShownPage) {
        // The script gives nothing for a page past the limit.
        LogLine(prefix + (shown
                              ? " saved as fetched: the page the browser showed is too large"
                              : " saved as fetched: the browser did not give the page it showed"));
        return finish(ERender::AsFetched);
    }
    finish(ERender::Rendered);
    // The shown page is held in the fetched one's place, under the same
    // limits.
    if (shown->size() > body.size()) {
        if (!job.HeldMemory().Take(m_hold, shown->size() - body.size(), cancel, stop))
            return cancel.Test() ? ERender::Cancelled : ERender::Stopped;
    }
    body = std::move(*shown);
    LogLine(prefix + " run in the browser: " + std::to_string(answered) +
            (answered == 1 ? " request" : " requests") + " answered, " + std::to_string(screens) +
            (screens == 1 ? " screen" : " screens") + " scrolled");
    return ERender::Rendered;
}

} // namespace pg
