#pragma once
// A real HTTP server on 127.0.0.1 on a free port, running on its own thread
// for the life of the object. Tests register their handlers on Http() before
// calling Start().

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>

namespace pg::test {

class TestServer {
public:
    TestServer() = default;
    ~TestServer() { Stop(); }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    httplib::Server& Http() { return m_server; }

    // Binds a free port on 127.0.0.1 and starts serving.
    void Start() {
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        m_server.wait_until_ready();
    }
    void Stop() {
        if (m_thread.joinable()) {
            m_server.stop();
            m_thread.join();
        }
    }
    int Port() const { return m_port; }
    // "http://127.0.0.1:PORT" followed by path.
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // "127.0.0.1:PORT", the site folder's name is the host alone.
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

} // namespace pg::test
