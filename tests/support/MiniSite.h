#pragma once
// A small declared site served by a TestServer: path -> content type, body
// and status, every request recorded; but the request for robots.txt that every
// run makes first is recorded only when the site declares one. With
// pauseMs, every page but "/" is served after that pause, so that a run can
// be caught half-way.

#include "support/TestServer.h"

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pg::test {

struct Page {
    std::string type; // "" sends no Content-Type
    std::string body;
    int status = 200;
};

class MiniSite {
public:
    explicit MiniSite(std::map<std::string, Page> pages, int pauseMs = 0)
        : m_pages(std::move(pages)), m_pauseMs(pauseMs) {
        m_server.Http().Get(
            ".*", [this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); });
        m_server.Start();
    }

    // The handlers use members that are destroyed before m_server would
    // stop its threads, so the server stops first.
    ~MiniSite() { m_server.Stop(); }

    TestServer& Server() { return m_server; }
    std::string Url(const std::string& path = "/") const { return m_server.Url(path); }
    std::vector<std::string> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    void ClearRequests() {
        std::lock_guard lock(m_mutex);
        m_requests.clear();
    }
    int Count(const std::string& target) const {
        std::lock_guard lock(m_mutex);
        int n = 0;
        for (const std::string& r : m_requests)
            n += r == target;
        return n;
    }

private:
    void Serve(const httplib::Request& req, httplib::Response& res) {
        if (req.path != "/robots.txt" || m_pages.count(req.path)) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(req.target);
        }
        if (req.path != "/" && m_pauseMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(m_pauseMs));
        auto it = m_pages.find(req.path);
        if (it == m_pages.end()) {
            res.status = 404;
            res.set_content("not here", "text/html");
            return;
        }
        res.status = it->second.status;
        res.set_content(it->second.body, it->second.type.c_str());
        if (it->second.type.empty())
            res.headers.erase("Content-Type");
    }

    std::map<std::string, Page> m_pages;
    int m_pauseMs;
    TestServer m_server;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// A home page that links to count pages, p0.htm to p<count - 1>.htm.
inline std::map<std::string, Page> LinkedPages(int count) {
    std::string links;
    std::map<std::string, Page> pages;
    for (int i = 0; i < count; ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        links += "<a href=\"" + name + "\">" + name + "</a>";
        pages["/" + name] = {"text/html", "<p>" + name + "</p>"};
    }
    pages["/"] = {"text/html", links};
    return pages;
}

} // namespace pg::test
