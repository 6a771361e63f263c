#pragma once
// nginx on 127.0.0.1 speaking TLS with a certificate the test makes (with
// the openssl command), run from a private prefix in a temporary folder and
// stopped with the object. Two ports serve the same files: one offers
// HTTP/2, the other HTTP/1.1 only and closes each connection after its
// answer. Text is sent gzip-compressed to clients that accept it; files
// under slow/ are sent at 2 KB a second, so that their requests stay in
// flight for a while. Each
// request is logged as "PORT CONNECTION PROTOCOL SESSION_REUSED URI
// CONTENT_ENCODING" ('.' for a new TLS session, 'r' for a resumed one).

#include "support/Files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pg::test {

class NginxTls {
public:
    // The program of that name on the PATH or in a system folder, "" if none.
    static std::string FindProgram(const std::string& name) {
        std::string dirs = std::getenv("PATH") ? std::getenv("PATH") : "";
        dirs += ":/usr/sbin:/usr/local/sbin:/sbin";
        std::istringstream list(dirs);
        for (std::string dir; std::getline(list, dir, ':');) {
            if (dir.empty())
                continue;
            std::string path = dir + "/" + name;
            if (::access(path.c_str(), X_OK) == 0)
                return path;
        }
        return {};
    }

    // Why the server cannot run here, "" when it can.
    static std::string Missing() {
        for (const char* tool : {"nginx", "openssl"})
            if (FindProgram(tool).empty())
                return std::string(tool) + " is not installed (scripts/deps installs it)";
        return {};
    }

    // files: path under the root (no leading '/') and content. Throws
    // std::runtime_error with nginx's own words when it does not start.
    explicit NginxTls(const std::map<std::string, std::string>& files) {
        std::string dir = (std::filesystem::temp_directory_path() / "pg-nginx-XXXXXX").string();
        if (!::mkdtemp(dir.data()))
            throw std::runtime_error("no temporary folder");
        m_dir = dir;
        try {
            Prepare(files);
        } catch (...) {
            Stop();
            throw;
        }
    }
    ~NginxTls() { Stop(); }
    NginxTls(const NginxTls&) = delete;
    NginxTls& operator=(const NginxTls&) = delete;

    int Http2Port() const { return m_h2Port; }
    int Http1Port() const { return m_h1Port; }
    // The server's certificate, which is its own authority.
    std::string CaFile() const { return Path("cert.pem"); }

    // The access log so far, each line split at its spaces.
    std::vector<std::vector<std::string>> Log() const {
        std::vector<std::vector<std::string>> lines;
        std::ifstream log(Path("access.log"));
        for (std::string line; std::getline(log, line);) {
            std::istringstream fields(line);
            lines.emplace_back();
            for (std::string field; fields >> field;)
                lines.back().push_back(field);
        }
        return lines;
    }

private:
    void Prepare(const std::map<std::string, std::string>& files) {
        for (const auto& [path, content] : files) {
            std::filesystem::path file = m_dir / "html" / path;
            std::filesystem::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << content;
        }
        std::filesystem::create_directories(m_dir / "tmp");
        Run({FindProgram("openssl"), "req", "-x509", "-newkey", "ec", "-pkeyopt",
             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
             "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", Path("key.pem"), "-out",
             CaFile()});
        m_h2Port = FreePort();
        m_h1Port = FreePort();
        WriteConfig();
        m_pid = Spawn({FindProgram("nginx"), "-p", m_dir.string() + "/", "-c", Path("nginx.conf"),
                       "-e", Path("error.log")},
                      Path("nginx.out"));
        WaitUntilListening();
    }

    void Stop() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    static int FreePort() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            if (fd >= 0)
                ::close(fd);
            throw std::runtime_error("no free port");
        }
        ::close(fd);
        return ntohs(addr.sin_port);
    }

    void WriteConfig() const {
        const std::string d = m_dir.string() + "/";
        std::ofstream conf(Path("nginx.conf"));
        conf << "daemon off;\n"
                "master_process off;\n"
                "pid "
             << d << "nginx.pid;\n"
             << "error_log " << d << "error.log;\n"
             << "events { worker_connections 64; }\n"
                "http {\n"
                "  types { text/html html; application/octet-stream bin; }\n"
                "  default_type application/octet-stream;\n"
                "  log_format pg '$server_port $connection $server_protocol $ssl_session_reused "
                "$uri $sent_http_content_encoding';\n"
             << "  access_log " << d << "access.log pg;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << temp << "_temp_path " << d << "tmp/" << temp << ";\n";
        conf << "  ssl_certificate " << d << "cert.pem;\n"
             << "  ssl_certificate_key " << d << "key.pem;\n"
             << "  ssl_session_cache shared:pg:1m;\n"
                "  gzip on;\n"
                "  gzip_min_length 1;\n"
                "  root "
             << d << "html;\n"
             << "  server { listen 127.0.0.1:" << m_h2Port
             << " ssl http2; location /slow/ { limit_rate 2k; } }\n"
             << "  server { listen 127.0.0.1:" << m_h1Port
             << " ssl; keepalive_timeout 0; location /slow/ { limit_rate 2k; } }\n"
             << "}\n";
    }

    // Starts argv[0] with its output in outFile; returns its process id.
    static pid_t Spawn(const std::vector<std::string>& argv, const std::string& outFile) {
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        pid_t pid = ::fork();
        if (pid < 0)
            throw std::runtime_error("fork failed");
        if (pid == 0) {
            int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        return pid;
    }

    void Run(const std::vector<std::string>& argv) const {
        pid_t pid = Spawn(argv, Path("command.out"));
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            throw std::runtime_error(argv[0] + " failed: " + Slurp(Path("command.out")));
    }

    static bool Accepts(int port) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool ok =
            fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
        if (fd >= 0)
            ::close(fd);
        return ok;
    }

    void WaitUntilListening() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!(Accepts(m_h2Port) && Accepts(m_h1Port))) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                throw std::runtime_error("nginx ended: " + Slurp(Path("nginx.out")) +
                                         Slurp(Path("error.log")));
            }
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("nginx does not listen: " + Slurp(Path("error.log")));
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::filesystem::path m_dir;
    int m_h2Port = 0;
    int m_h1Port = 0;
    pid_t m_pid = -1;
};

} // namespace pg::test
