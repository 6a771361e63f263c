#pragma once
// A test server on 127.0.0.1 whose answers the test writes as functions of
// the request, with a log of every request: its target, when it came, and
// the conditional headers it carried.

#include "support/TestServer.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace pg::test {

struct LoggedRequest {
    std::string target;
    std::chrono::steady_clock::time_point when;
    std::string ifNoneMatch, ifModifiedSince;
};

class LoggedSite {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    explicit LoggedSite(Handler handler) : m_handler(std::move(handler)) {
        m_server.Http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(m_mutex);
                m_log.push_back({req.target, std::chrono::steady_clock::now(),
                                 req.get_header_value("If-None-Match"),
                                 req.get_header_value("If-Modified-Since")});
            }
            m_handler(req, res);
        });
        m_server.Start();
    }
    ~LoggedSite() { m_server.Stop(); }

    int Port() const { return m_server.Port(); }
    std::string Url(const std::string& path = "/") const { return m_server.Url(path); }
    std::vector<LoggedRequest> Log() const {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    void ClearLog() {
        std::lock_guard lock(m_mutex);
        m_log.clear();
    }
    int Count(const std::string& target) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const LoggedRequest& r : m_log)
            n += r.target == target;
        return n;
    }

private:
    Handler m_handler;
    TestServer m_server;
    mutable std::mutex m_mutex;
    std::vector<LoggedRequest> m_log;
};

// Seconds from a to b.
inline double SecondsBetween(std::chrono::steady_clock::time_point a,
                             std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

} // namespace pg::test
