#pragma once
// robots.txt: the rules one host sets for this program (RFC 9309), and the
// run's record of them for every host it has asked.

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace pg {

// The product token the groups of a robots.txt are matched against.
constexpr std::string_view kRobotsAgent = "pagegatherer";
// Only this much of a robots.txt is read; the rest is ignored.
constexpr std::size_t kRobotsMaxBytes = 500 * 1024;

class CRobotsRules {
public:
    // No rule: everything is allowed.
    CRobotsRules() = default;
    static CRobotsRules DisallowAll();
    // A robots.txt that could not be had (a 5xx answer, no answer): all is
    // refused, for the reason given.
    static CRobotsRules Unavailable(std::string why);
    const std::string& UnavailableWhy() const { return m_unavailable; }
    // The groups of text that name agent (letter case ignored), or else the
    // '*' groups.
    static CRobotsRules Parse(std::string_view text, std::string_view agent = kRobotsAgent);

    // path is the request target: '/', path and query (the '/' may be
    // left out, as the site's own addresses leave it).
    bool Allowed(std::string_view path) const;
    // No rule at all (no robots.txt, or one without a group for us).
    bool AllowsAll() const { return m_rules.empty(); }
    // The group's Crawl-delay in seconds; 0 when it sets none.
    double CrawlDelay() const { return m_crawlDelay; }

private:
    struct CRule {
        std::string pattern; // normalised
        bool allow = false;
    };
    std::vector<CRule> m_rules;
    double m_crawlDelay = 0;
    std::string m_unavailable;
};

// Whether rules (the site's own robots.txt, may be null) refuse the site
// address (fragment ignored).
bool RobotsRefuses(const CRobotsRules* rules, std::string_view address);

// The rules of every host a run has asked, each fetched once: the first
// fetch for a host asks, any other fetch for it waits for that answer.
class CRobotsCache {
public:
    // Fetches robots.txt of origin ("scheme://host:port") and returns its
    // rules, or null when the fetch was given up (stop or cancel).
    using Fetcher = std::function<std::shared_ptr<const CRobotsRules>()>;

    // The rules of origin, fetched with fetch when nobody has yet; null
    // when that fetch was given up (a later call fetches again).
    std::shared_ptr<const CRobotsRules> Rules(const std::string& origin, const Fetcher& fetch);
    // The rules of origin when they are known already; null otherwise.
    std::shared_ptr<const CRobotsRules> Known(const std::string& origin) const;

private:
    struct CEntry {
        bool fetching = false;
        std::shared_ptr<const CRobotsRules> rules;
    };
    mutable std::mutex m_mutex;
    std::condition_variable m_answered;
    std::map<std::string, CEntry> m_entries;
};

} // namespace pg
