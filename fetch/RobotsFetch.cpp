/*
 * Fetches a host's robots.txt and decides whether a request path may be fetched under it.
 * FetchRobots sends one request for /robots.txt and turns the status into rules: parsed rules on
 * 2xx, Unavailable on a thrown HTTP error or 5xx, empty rules otherwise. CheckRobots asks the
 * job's robots cache for the origin's rules first, calls FetchRobots only when none are known, and
 * waits for the run's pacing turn before it does. It then maps the rules to an ERobots answer.
 */
#include "fetch/RobotsFetch.h"

#include "job/DownloadJob.h"
#include "job/Pacing.h"
#include "job/RunObserver.h"
#include "platform/Http.h"
#include "site/Robots.h"

#include <cstdio>
#include <string>

namespace pg {

std::shared_ptr<const CRobotsRules> FetchRobots(std::shared_ptr<const CHttpClient> client,
                                                const std::string& scheme,
                                                const std::string& server, int port,
                                                const std::function<bool()>& shouldAbandon) {
    std::string text;
    int status = 0;
    try {
        CHttpConnection connection(scheme, server, port, std::move(client));
        std::unique_ptr<CHttpFile> file = connection.OpenRequest("/robots.txt");
        file->SetAbandon(shouldAbandon);
        int hops = 0;
        // hops lives across calls, so the check passes for the first five redirects and fails from
        // the sixth on.
        file->SetRedirectCheck([&hops](const std::string&) { return ++hops <= 5; });
        file->SendRequest();
        status = file->QueryInfoStatusCode();
        if (status >= 200 && status < 300) {
            char piece[16384];
            for (;;) {
                const int n = file->Read(piece, sizeof piece);
                if (n <= 0)
                    break;
                text.append(piece, static_cast<std::size_t>(n));
                // The cap is tested after appending, so the text may run up to one piece less a
                // byte past kRobotsMaxBytes.
                if (text.size() >= kRobotsMaxBytes)
                    break;
            }
        }
        file->Close();
    } catch (const CHttpException& e) {
        // A failure caused by abandoning gives null, not Unavailable, so CheckRobots reports
        // Stopped instead of shutting out the host.
        if (shouldAbandon && shouldAbandon())
            return nullptr;
        return std::make_shared<CRobotsRules>(CRobotsRules::Unavailable(e.what()));
    }
    if (status >= 200 && status < 300)
        return std::make_shared<CRobotsRules>(CRobotsRules::Parse(text));
    if (status >= 500) {
        return std::make_shared<CRobotsRules>(
            CRobotsRules::Unavailable("robots.txt: status " + std::to_string(status)));
    }
    // 4xx, and a redirect that named no target: the site sets no rules.
    return std::make_shared<CRobotsRules>();
}

ERobots CheckRobots(CDownloadJob& job, const std::string& scheme, const std::string& server,
                    int port, const std::string& path, const CEvent* cancel, std::string& why) {
    if (!job.Settings().robots)
        return ERobots::Allowed;
    const std::string origin = CDownloadJob::Origin(scheme, server, port);
    // Rules already known for the origin skip the lambda entirely, so no pacing wait or fetch
    // happens for them.
    std::shared_ptr<const CRobotsRules> rules = job.RobotsCache().Known(origin);
    if (!rules) {
        rules = job.RobotsCache().Rules(origin, [&] {
            // cancel may be null; the job's stop event is always tested.
            auto abandon = [cancel, &stop = job.StopEvent()] {
                return stop.Test() || (cancel && cancel->Test());
            };
            // The request for the rules keeps the run's pace too.
            if (!job.Pacing().AwaitTurn(-1, cancel))
                return std::shared_ptr<const CRobotsRules>();
            auto fetched = FetchRobots(job.HttpClient(), scheme, server, port, abandon);
            // A positive delay changes the run's pacing; "%g" prints 2.5 as "2.5" and 10 as "10".
            if (fetched && fetched->CrawlDelay() > 0) {
                job.Pacing().SetCrawlDelay(fetched->CrawlDelay());
                char seconds[32];
                std::snprintf(seconds, sizeof seconds, "%g", fetched->CrawlDelay());
                job.Log("robots.txt of " + origin + " asks for " + seconds +
                        " seconds between requests.");
            }
            return fetched;
        });
    }
    if (!rules)
        return ERobots::Stopped;
    // A non-empty reason marks rules that refuse the whole host.
    if (!rules->UnavailableWhy().empty()) {
        why = rules->UnavailableWhy();
        return ERobots::Unavailable;
    }
    return rules->Allowed(path) ? ERobots::Allowed : ERobots::Refused;
}

} // namespace pg
