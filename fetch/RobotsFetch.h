#pragma once
// Fetching robots.txt, and the check of every request against the rules of
// its host.

#include <functional>
#include <memory>
#include <string>

namespace pg {

class CDownloadJob;
class CEvent;
class CRobotsRules;
class CHttpClient;

// Asks scheme://server:port for its robots.txt through client (null: the
// default one): a 2xx answer gives its
// rules, a 4xx allows everything, a 5xx or no answer refuses everything
// (Unavailable). Follows up to 5 redirects. shouldAbandon is asked while it
// waits; null when it answered true.
std::shared_ptr<const CRobotsRules> FetchRobots(std::shared_ptr<const CHttpClient> client,
                                                const std::string& scheme,
                                                const std::string& server, int port,
                                                const std::function<bool()>& shouldAbandon);

// Whether path (request target of scheme://server:port) may be fetched
// under the host's robots.txt, fetched first when this run has not asked
// that host yet: Unavailable (why set) when robots.txt could not be had, so
// that nothing of the host is fetched; Stopped when the stop or cancel came
// first. Always Allowed when the job does not obey robots.txt.
enum class ERobots { Allowed, Refused, Unavailable, Stopped };
ERobots CheckRobots(CDownloadJob& job, const std::string& scheme, const std::string& server,
                    int port, const std::string& path, const CEvent* cancel, std::string& why);

} // namespace pg
