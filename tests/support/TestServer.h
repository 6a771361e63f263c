#pragma once
// A real HTTP server on 127.0.0.1 on a free port, running on its own thread
// for the life of the object. Tests register their handlers on Http() before
// calling Start().

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
        // Without it every answer waits for the client's delayed ACK between
        // the header and body writes: ~40 ms a request.
        m_server.set_tcp_nodelay(true);
        // Clients keep their connections for reuse; stopping waits for
        // them no longer than this.
        m_server.set_keep_alive_timeout(1);
        m_port = m_server.bind_to_any_port("127.0.0.1");
        if (m_port <= 0)
            throw std::runtime_error("test server: no port");
        m_thread = std::thread([this] {
            m_server.listen_after_bind();
            m_ended = true;
        });
        // The socket already listens, so clients may connect at once; but a
        // stop() before the accept loop runs would be lost.
        while (!m_server.is_running() && !m_ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
    std::atomic<bool> m_ended{false};
    int m_port = 0;
};

// A server on 127.0.0.1 that hands each connection, once the request's head
// has arrived, to a handler that writes raw bytes: for answers an HTTP library
// would not give (no Content-Type, a body cut short, silence). Connections are
// served one after another and closed when the handler returns; answers should
// say "Connection: close".
class RawServer {
public:
    // fd is the connection's socket; head is the request up to its blank line.
    using Handler = std::function<void(int fd, const std::string& head)>;

    explicit RawServer(Handler handler) : m_handler(std::move(handler)) {}
    ~RawServer() { Stop(); }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    void Start() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("raw test server: no socket");
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    void Stop() {
        if (!m_thread.joinable())
            return;
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stopped.notify_all();
        ::shutdown(m_listen, SHUT_RDWR);
        m_thread.join();
        ::close(m_listen);
    }
    int Port() const { return m_port; }
    std::string Url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    // The heads of the requests received so far.
    std::vector<std::string> Requests() const {
        std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // For handlers that keep a client waiting: returns once Stop is called,
    // or after limit.
    void WaitForStop(std::chrono::milliseconds limit) {
        std::unique_lock lock(m_mutex);
        m_stopped.wait_for(lock, limit, [this] { return m_stopping; });
    }
    // Writes all of text; false once the client has gone.
    static bool Send(int fd, std::string_view text) {
        while (!text.empty()) {
            ssize_t n = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    void Serve() {
        for (;;) {
            int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0)
                return;
            std::string head;
            char buf[4096];
            while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
                ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(head);
            }
            m_handler(fd, head);
            ::close(fd);
        }
    }

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_stopping = false;
    std::vector<std::string> m_requests;
};

} // namespace pg::test
