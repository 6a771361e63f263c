// What a run reports and leaves behind when the server misbehaves: every
// failed fetch is logged and recorded as failed, leaves no file (whole,
// partial or error page), and a resume against a healthy server fetches it
// whole. A row's Cancel ends that one fetch only.

#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "platform/Http.h"
#include "platform/Profile.h"
#include "support/Compress.h"
#include "support/Files.h"
#include "support/Gzip.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pg {
namespace {

// Under a sanitizer most of a process's memory is the sanitizer's own
// (shadow, quarantine): the bounds are the program's, held in a plain build.
#ifdef PG_SANITIZED
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Names = std::set<std::string>;

using test::Slurp;

// Every file below dir, as paths relative to it.
Names FilesUnder(const fs::path& dir) {
    Names out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory())
            out.insert(fs::relative(it->path(), dir).string());
    return out;
}

// The status digit project.cfg records for address; '?' when it lists it not.
char ProjectStatus(const fs::path& project, const std::string& address) {
    std::ifstream in(project, std::ios::binary);
    std::string line;
    std::getline(in, line); // the site
    std::getline(in, line); // the count
    while (std::getline(in, line)) {
        const std::size_t space = line.find(' ');
        // The address ends at a tab (validators and the saved file's size).
        if (space != std::string::npos &&
            line.substr(space + 1, line.find('\t') - space - 1) == address)
            return line[0];
    }
    return '?';
}

// The text after "-------------N: failed: " up to its line's end; "" when the
// log has no such line.
std::string FailureReason(const std::string& log, int number) {
    const std::string mark = "-------------" + std::to_string(number) + ": failed: ";
    const std::size_t at = log.find(mark);
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + mark.size();
    return log.substr(from, log.find("\r\n", from) - from);
}

// Settings for one test; every key is written so that nothing of an earlier
// test leaks in.
struct Settings {
    int text = 1, image = 0, others = 0, fileSize = 0, showThread = 0;
    void Store() const {
        test::StoreDefaultSettings();
        const std::pair<ESetting, int> values[] = {{ESetting::Text, text},
                                                   {ESetting::Image, image},
                                                   {ESetting::Others, others},
                                                   {ESetting::FileSize, fileSize},
                                                   {ESetting::ShowThread, showThread}};
        for (auto [id, value] : values)
            WriteIntSetting(id, value);
    }
};

// Ways a server lets a fetch down.
enum class EAnswer {
    Reset,      // the connection reset half-way through the body
    Short,      // the connection closed before Content-Length bytes came
    Status500,  // an error page
    Status403,  // an error page
    Loop,       // a redirect to itself
    OtherHost,  // a redirect to the same server under the name "localhost"
    FileScheme, // a redirect to file:///etc/passwd
    Trickle,    // 10 bytes a second
    Silent,     // a few bytes, then nothing
    Huge,       // 50 MB, chunked, so that no length warns of it
    CutGzip,    // a whole message whose gzip stream stops half-way
    CutZstd,    // the same in zstd
};

struct Hostile {
    const char* path;
    EAnswer answer;
    // The log's reason; "" for any; nullptr: skipped, not failed.
    const char* reason;
};

const Hostile kHostile[] = {
    {"/reset.htm", EAnswer::Reset, ""},
    {"/short.htm", EAnswer::Short, "body shorter than its length"},
    {"/status500.htm", EAnswer::Status500, "status 500"},
    {"/status403.htm", EAnswer::Status403, "status 403"},
    {"/loop.htm", EAnswer::Loop, "too many redirects"},
    {"/otherhost.htm", EAnswer::OtherHost, "redirect refused"},
    {"/passwd.htm", EAnswer::FileScheme, "redirect refused"},
    {"/trickle.htm", EAnswer::Trickle, "transfer too slow"},
    // Silence is slow too, and the slow limit comes before the stall limit.
    {"/silent.htm", EAnswer::Silent, "transfer too slow"},
    {"/huge.bin", EAnswer::Huge, nullptr},
    {"/cutgzip.htm", EAnswer::CutGzip, "compressed body cut short"},
    {"/cutzstd.htm", EAnswer::CutZstd, "compressed body cut short"},
};

// What each hostile address serves once the server is healthy.
std::string HealthyBody(const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".bin") == 0)
        return std::string(3000, 'b');
    return "<html><head><title>whole</title></head><body>all of " + path + "</body></html>";
}

std::string Answer(const std::string& status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" +
           body;
}

// The healthy body of a compressed row, in its coding, whole or its first
// half as a message of its own.
std::string Compressed(EAnswer answer, const std::string& path, bool whole) {
    const std::string body = HealthyBody(path);
    const bool gzip = answer == EAnswer::CutGzip;
    std::string sent = gzip ? test::Gzip(body) : test::Zstd(body);
    if (!whole)
        sent.resize(sent.size() / 2);
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: " +
           std::string(gzip ? "gzip" : "zstd") +
           "\r\nContent-Length: " + std::to_string(sent.size()) + "\r\nConnection: close\r\n\r\n" +
           sent;
}

// A server on 127.0.0.1 that answers the paths of kHostile as they say, or
// all of them healthily while `healthy` is set, and serves plain pages
// besides (404 for anything else). One connection at a time.
class HostileSite {
public:
    explicit HostileSite(std::map<std::string, test::Page> pages = {})
        : m_pages(std::move(pages)),
          m_server([this](int fd, const std::string& head) { Serve(fd, head); }) {
        for (const Hostile& h : kHostile)
            m_answers[h.path] = h.answer;
        m_server.Start();
    }
    ~HostileSite() { m_server.Stop(); }

    std::atomic<bool> healthy{false};

    int Port() const { return m_server.Port(); }
    std::string Url(const std::string& path) const { return m_server.Url(path); }
    // Requests whose head holds text.
    int Count(const std::string& text) const {
        int n = 0;
        for (const std::string& head : m_server.Requests())
            n += head.find(text) != std::string::npos;
        return n;
    }

private:
    void Serve(int fd, const std::string& head) {
        const std::size_t from = head.find(' ') + 1;
        std::string path = head.substr(from, head.find(' ', from) - from);
        path = path.substr(0, path.find('?'));
        using test::RawServer;
        auto page = m_pages.find(path);
        auto hostile = m_answers.find(path);
        if (page != m_pages.end()) {
            RawServer::Send(fd, Answer("200 OK", page->second.type, page->second.body));
            return;
        }
        if (hostile == m_answers.end()) {
            RawServer::Send(fd, Answer("404 Not Found", "text/html", "<html>not here</html>"));
            return;
        }
        const bool compressed =
            hostile->second == EAnswer::CutGzip || hostile->second == EAnswer::CutZstd;
        if (compressed) {
            RawServer::Send(fd, Compressed(hostile->second, path, healthy));
            return;
        }
        if (healthy) {
            const bool binary = hostile->second == EAnswer::Huge;
            RawServer::Send(fd, Answer("200 OK", binary ? "application/octet-stream" : "text/html",
                                       HealthyBody(path)));
            return;
        }
        const std::string lengthy = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                    "Content-Length: 10000\r\nConnection: close\r\n\r\n";
        auto redirect = [&](const std::string& to) {
            RawServer::Send(fd, "HTTP/1.1 302 Found\r\nLocation: " + to +
                                    "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        };
        switch (hostile->second) {
        case EAnswer::Reset: {
            RawServer::Send(fd, lengthy + std::string(2000, 'r'));
            m_server.WaitForStop(100ms); // the bytes arrive before the reset
            const linger abort{1, 0};    // closing now sends a reset
            setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            break;
        }
        case EAnswer::Short:
            RawServer::Send(fd, lengthy + std::string(2000, 's'));
            break;
        case EAnswer::Status500:
            RawServer::Send(
                fd, Answer("500 Internal Server Error", "text/html", "<html>error page</html>"));
            break;
        case EAnswer::Status403:
            RawServer::Send(fd, Answer("403 Forbidden", "text/html", "<html>error page</html>"));
            break;
        case EAnswer::Loop:
            redirect(path);
            break;
        case EAnswer::OtherHost:
            redirect("http://localhost:" + std::to_string(Port()) + "/landing.htm");
            break;
        case EAnswer::FileScheme:
            redirect("file:///etc/passwd");
            break;
        case EAnswer::Trickle:
            // Never silent for long, always far below any usable rate; it
            // ends by itself (short) in case the client never gives up.
            RawServer::Send(fd, lengthy);
            for (int i = 0; i < 100 && RawServer::Send(fd, "t"); ++i)
                m_server.WaitForStop(100ms);
            break;
        case EAnswer::Silent: {
            RawServer::Send(fd, lengthy + "<html>");
            // Until the client hangs up (or 10 s have passed).
            for (int i = 0; i < 100; ++i) {
                pollfd p{fd, POLLIN, 0};
                char byte;
                if (poll(&p, 1, 100) > 0 && recv(fd, &byte, 1, 0) <= 0)
                    break;
            }
            break;
        }
        case EAnswer::Huge: {
            if (!RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                                     "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
                break;
            const std::string chunk = "10000\r\n" + std::string(0x10000, 'h') + "\r\n";
            bool open = true;
            for (int i = 0; open && i < 800; ++i) // 50 MB
                open = RawServer::Send(fd, chunk);
            if (open)
                RawServer::Send(fd, "0\r\n\r\n");
            break;
        }
        case EAnswer::CutGzip:
        case EAnswer::CutZstd:
            break; // answered above
        }
    }

    std::map<std::string, test::Page> m_pages;
    std::map<std::string, EAnswer> m_answers;
    test::RawServer m_server;
};

class Outcome : public ::testing::Test {
protected:
    void SetUp() override {
        Settings{}.Store();
        job.SetObserver(&surface);
    }

    // What "Download" does: a run starts with the stop event clear.
    void Run(const std::string& url) {
        job.Arm();
        job.Run(url.c_str());
    }
    fs::path Site(int port) const { return cwd.Path() / ("127.0.0.1_" + std::to_string(port)); }

    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
};

TEST_F(Outcome, EveryHostileAnswerFailsWithoutAFileAndAResumeFetchesItWhole) {
    // A short slow-transfer limit, so that the slow answers take seconds,
    // not minutes.
    CHttpTimeouts quick;
    quick.slowSeconds = 2;
    job.SetHttpTimeouts(quick);
    Settings settings;
    settings.others = 1;
    settings.fileSize = 64; // KB
    settings.Store();
    HostileSite server({{"/landing.htm", {"text/html", "<html>landed</html>"}}});
    const fs::path site = Site(server.Port());
    const fs::path project = site / "project.cfg";

    for (const Hostile& h : kHostile) {
        const std::string name = std::string(h.path).substr(1);
        SCOPED_TRACE(name);
        fs::remove_all(site);
        server.healthy = false;
        surface.ClearTexts();
        Run(server.Url(h.path));
        std::string log = surface.CopyText(kLogBox);

        // Nothing but the resume file: no file, no partial file, no error page.
        EXPECT_EQ(FilesUnder(site), (Names{"pagegatherer.log", "project.cfg"})) << log;
        EXPECT_NE(log.find("-------------0:" + name + "...\r\n"), std::string::npos) << log;
        EXPECT_NE(log.find("-------------0:("), std::string::npos) << log;
        if (h.reason) {
            const std::string reason = FailureReason(log, 0);
            EXPECT_NE(log.find("-------------0: failed: "), std::string::npos) << log;
            if (*h.reason) {
                EXPECT_EQ(reason, h.reason) << log;
            }
            EXPECT_EQ(ProjectStatus(project, name), '2') << Slurp(project);
            EXPECT_NE(log.find("Download finished: 0 saved, 1 failed, 0 skipped, 0 cancelled, "),
                      std::string::npos)
                << log;
        } else {
            EXPECT_EQ(log.find(" failed: "), std::string::npos) << log;
            EXPECT_EQ(ProjectStatus(project, name), '1') << Slurp(project);
            EXPECT_NE(log.find("Download finished: 0 saved, 0 failed, 1 skipped, 0 cancelled, "),
                      std::string::npos)
                << log;
        }

        const int asked = server.Count("GET " + std::string(h.path) + " ");
        server.healthy = true;
        surface.ClearTexts();
        surface.answerResume = true;
        Run(server.Url(h.path));
        log = surface.CopyText(kLogBox);
        if (h.reason) {
            // A failed address is fetched again, and whole.
            EXPECT_EQ(FilesUnder(site), (Names{"pagegatherer.log", "project.cfg", name})) << log;
            EXPECT_EQ(Slurp(site / name), HealthyBody(h.path));
            EXPECT_EQ(ProjectStatus(project, name), '1') << Slurp(project);
        } else {
            // A skipped one is done.
            EXPECT_EQ(server.Count("GET " + std::string(h.path) + " "), asked);
            EXPECT_EQ(FilesUnder(site), (Names{"pagegatherer.log", "project.cfg"})) << log;
        }
    }
    // The redirect to another host was never followed.
    EXPECT_EQ(server.Count("Host: localhost"), 0);
    EXPECT_EQ(server.Count("GET /landing.htm "), 0);
}

TEST_F(Outcome, CancelEndsOneFetchAndItsWorkerGoesOn) {
    Settings settings;
    settings.showThread = 1;
    settings.Store();
    std::map<std::string, std::string> pages;
    std::string links = "<a href=\"slow.htm\">s</a><a href=\"flaky.htm\">f</a>";
    for (int i = 1; i <= 30; ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        links += "<a href=\"" + name + "\">p</a>";
        pages["/" + name] = "<html>page " + std::to_string(i) + "</html>";
    }
    pages["/"] = "<html>" + links + "</html>";
    pages["/flaky.htm"] = "<html>up again</html>";

    std::mutex m;
    std::vector<std::string> requests;
    std::atomic<bool> slowEnded{false};
    std::atomic<bool> flakyDown{true};
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    test::TestServer server;
    server.Http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(m);
            requests.push_back(req.path);
        }
        if (req.path == "/slow.htm") {
            // Cancel the row that asked for it, while its body trickles in.
            const std::string log = surface.CopyText(kLogBox);
            const std::size_t at = log.find(":slow.htm, thread:");
            if (at != std::string::npos)
                job.Cancel((log[at + 18] - '0') % kWorkerCount);
            res.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink& sink) {
                bool open = true;
                for (int i = 0; open && i < 200; ++i) { // 10 s at most
                    open = sink.is_writable() && sink.write("<p>slow</p>", 11);
                    std::this_thread::sleep_for(50ms);
                }
                slowEnded = true;
                if (open)
                    sink.done();
                return open;
            });
            return;
        }
        if (req.path == "/flaky.htm" && flakyDown.exchange(false)) {
            res.status = 500;
            res.set_content("<html>down</html>", "text/html");
            return;
        }
        // The other pages wait for the cancelled fetch to end, so that its
        // row finds pages left to fetch.
        if (req.path != "/")
            while (!slowEnded && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(10ms);
        auto it = pages.find(req.path);
        if (it == pages.end()) {
            res.status = 404;
            return;
        }
        res.set_content(it->second, "text/html");
    });
    job.SetOverride(ESetting::Robots, 0); // every request counted is a page's
    server.Start();
    const fs::path site = Site(server.Port());
    Run(server.Url("/"));

    // The cancelled fetch: its number and row from its opening line.
    std::istringstream log(surface.CopyText(kLogBox));
    std::string slowNumber;
    char slowRow = '?';
    Names laterOfThatRow;
    for (std::string line; std::getline(log, line);) {
        const std::size_t colon = line.find(':'), thread = line.find(", thread:");
        if (line.rfind("-------------", 0) != 0 || thread == std::string::npos)
            continue;
        const std::string name = line.substr(colon + 1, thread - colon - 1);
        if (name == "slow.htm") {
            slowNumber = line.substr(13, colon - 13);
            slowRow = line[thread + 9];
        } else if (!slowNumber.empty() && line[thread + 9] == slowRow && name != "flaky.htm") {
            laterOfThatRow.insert(name);
        }
    }
    const std::string text = surface.CopyText(kLogBox);
    ASSERT_FALSE(slowNumber.empty()) << text;
    EXPECT_NE(text.find("-------------" + slowNumber + ": cancelled\r\n"), std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(site / "slow.htm"));
    EXPECT_EQ(ProjectStatus(site / "project.cfg", "slow.htm"), '3') << Slurp(site / "project.cfg");
    // The row's later fetches, and everyone else's, were not touched.
    EXPECT_FALSE(laterOfThatRow.empty()) << text;
    for (const std::string& name : laterOfThatRow)
        EXPECT_EQ(Slurp(site / name), pages.at("/" + name)) << name;
    for (int i = 1; i <= 30; ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        EXPECT_EQ(Slurp(site / name), pages.at("/" + name)) << name;
    }
    EXPECT_EQ(ProjectStatus(site / "project.cfg", "flaky.htm"), '2');
    EXPECT_NE(text.find(", 1 failed, 0 skipped, 1 cancelled, "), std::string::npos) << text;
    for (const std::string& f : FilesUnder(site))
        EXPECT_EQ(f.find(".pgpart"), std::string::npos) << f;

    // A resume fetches the failed address again, not the cancelled one.
    {
        std::lock_guard lock(m);
        requests.clear();
    }
    surface.answerResume = true;
    Run(server.Url("/"));
    {
        std::lock_guard lock(m);
        EXPECT_EQ(requests, std::vector<std::string>{"/flaky.htm"});
    }
    EXPECT_EQ(Slurp(site / "flaky.htm"), pages.at("/flaky.htm"));
    EXPECT_FALSE(fs::exists(site / "slow.htm"));
    EXPECT_EQ(ProjectStatus(site / "project.cfg", "slow.htm"), '3');
    EXPECT_EQ(ProjectStatus(site / "project.cfg", "flaky.htm"), '1');
}

TEST_F(Outcome, SummaryCountsWhatTheRunCameTo) {
    Settings settings;
    settings.others = 1;
    settings.fileSize = 64; // KB: huge.bin is skipped
    settings.Store();
    HostileSite server({
        {"/",
         {"text/html", "<html><a href=\"a.htm\">a</a><a href=\"b.htm\">b</a>"
                       "<a href=\"status500.htm\">x</a><a href=\"gone.htm\">x</a>"
                       "<a href=\"huge.bin\">x</a></html>"}},
        {"/a.htm", {"text/html", "<html>a</html>"}},
        {"/b.htm", {"text/html", "<html>b</html>"}},
    });
    const fs::path site = Site(server.Port());
    Run(server.Url("/"));

    const std::string log = surface.CopyText(kLogBox);
    const std::size_t at = log.find("Download finished: ");
    ASSERT_NE(at, std::string::npos) << log;
    const std::string line = log.substr(at, log.find("\r\n", at) - at);
    int saved = -1, failed = -1, skipped = -1, cancelled = -1, path = 0;
    long long bytes = -1, seconds = -1;
    std::sscanf(line.c_str(),
                "Download finished: %d saved, %d failed, %d skipped, %d cancelled, %lld bytes, "
                "%lld seconds. The copy is in %n",
                &saved, &failed, &skipped, &cancelled, &bytes, &seconds, &path);
    EXPECT_EQ(saved, 3) << line;
    EXPECT_EQ(failed, 1) << line;
    EXPECT_EQ(skipped, 2) << line; // 404 and over the size limit
    EXPECT_EQ(cancelled, 0) << line;
    EXPECT_GE(bytes, 0) << line;
    EXPECT_GE(seconds, 0) << line;
    ASSERT_GT(path, 0) << line;
    std::string copy = line.substr(static_cast<std::size_t>(path));
    if (copy.size() > 1 && copy.back() == '/')
        copy.pop_back();
    EXPECT_EQ(copy, site.string());
    EXPECT_EQ(FilesUnder(site),
              (Names{"pagegatherer.log", "project.cfg", "index.htm", "a.htm", "b.htm"}));
    std::ifstream project(site / "project.cfg");
    std::string first;
    std::getline(project, first);
    EXPECT_EQ(first, "#site http://127.0.0.1:" + std::to_string(server.Port()) + "/");
}

// A server on 127.0.0.1 that answers each connection on a thread of its
// own, with handler(fd, path): for large answers made on the fly, several
// at once. The connection is closed when the handler returns.
class ParallelServer {
public:
    using Handler = std::function<void(int fd, const std::string& path)>;
    explicit ParallelServer(Handler handler) : m_handler(std::move(handler)) {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listen, 16) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            throw std::runtime_error("parallel test server: no socket");
        m_port = ntohs(addr.sin_port);
        m_accepter = std::thread([this] {
            for (;;) {
                const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd < 0)
                    return;
                std::lock_guard lock(m_mutex);
                m_connections.emplace_back([this, fd] { Answer(fd); });
            }
        });
    }
    ~ParallelServer() {
        ::shutdown(m_listen, SHUT_RDWR);
        m_accepter.join();
        ::close(m_listen);
        for (std::thread& t : m_connections)
            t.join();
    }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    int Port() const { return m_port; }

private:
    void Answer(int fd) {
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && ::recv(fd, &c, 1, 0) == 1)
            head += c;
        const std::size_t from = head.find(' ') + 1;
        m_handler(fd, head.substr(from, head.find(' ', from) - from));
        ::close(fd);
    }
    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_accepter;
    std::mutex m_mutex;
    std::vector<std::thread> m_connections;
};

// The copy a child process made of address in folder, with the file size
// limit given (KB, 0: none), and the child's peak resident memory in MB.
// The child is this test program itself, running only Memory.DISABLED_Child.
struct ChildRun {
    int status = -1;
    long peakMb = 0;
};
ChildRun CopyInChild(const std::string& address, const fs::path& folder, int fileSizeKb) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<std::string> args = {self, "--gtest_filter=Memory.DISABLED_Child",
                                     "--gtest_also_run_disabled_tests"};
    std::vector<std::string> env = {"PG_CHILD_ADDRESS=" + address,
                                    "PG_CHILD_FOLDER=" + folder.string(),
                                    "PG_CHILD_FILE_SIZE=" + std::to_string(fileSizeKb)};
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    auto pointers = [](std::vector<std::string>& v) {
        std::vector<char*> p;
        for (std::string& s : v)
            p.push_back(s.data());
        p.push_back(nullptr);
        return p;
    };
    std::vector<char*> argv = pointers(args), envp = pointers(env);
    pid_t pid = 0;
    ChildRun run;
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0)
        return run;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    run.peakMb = usage.ru_maxrss / 1024;
    return run;
}

// The copy of CopyInChild, made in the child process.
TEST(Memory, DISABLED_Child) {
    const char* address = std::getenv("PG_CHILD_ADDRESS");
    const char* folder = std::getenv("PG_CHILD_FOLDER");
    const char* fileSize = std::getenv("PG_CHILD_FILE_SIZE");
    ASSERT_TRUE(address && folder && fileSize);
    ASSERT_EQ(::chdir(folder), 0);
    test::StoreDefaultSettings();
    test::RecordingSurface surface; // for the log file
    CDownloadJob job;
    job.SetObserver(&surface);
    job.SetOverride(ESetting::Robots, 0);
    job.SetOverride(ESetting::FileSize, std::atoi(fileSize));
    job.Arm();
    EXPECT_EQ(job.Run(address), kRunOk);
}

// One chunk of a page made on the fly: 64 lines "<p>...</p>" of 1 KB.
std::string TextChunk() {
    std::string line = "<p>" + std::string(1016, 'w') + "</p>\n"; // 1 KB
    std::string chunk;
    for (int i = 0; i < 64; ++i)
        chunk += line;
    char size[16];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    return size + chunk + "\r\n";
}

TEST(Memory, AGigabytePageIsSavedWholeAsItCameInBoundedMemory) {
    test::TempCwd cwd;
    constexpr std::int64_t kChunks = 16384; // of 64 KB: 1 GB
    const std::string chunk = TextChunk();
    ParallelServer server([&](int fd, const std::string&) {
        if (!test::RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                       "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"))
            return;
        bool open = true;
        for (std::int64_t i = 0; open && i < kChunks; ++i)
            open = test::RawServer::Send(fd, chunk);
        if (open)
            test::RawServer::Send(fd, "0\r\n\r\n");
    });
    const ChildRun run = CopyInChild(server.Url("/big.htm"), cwd.Path(), 0);
    const fs::path site = cwd.Path() / ("127.0.0.1_" + std::to_string(server.Port()));
    EXPECT_EQ(run.status, 0);
    if (kMeasuresMemory) {
        EXPECT_LT(run.peakMb, 128);
    }
    std::error_code ec;
    EXPECT_EQ(fs::file_size(site / "big.htm", ec), std::uintmax_t{64 * 1024} * kChunks);
    const std::string log = Slurp(site / "pagegatherer.log");
    EXPECT_NE(log.find("-------------0: larger than 8 MB: saved as it came, its links not "
                       "followed\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Download finished: 1 saved, 0 failed"), std::string::npos) << log;
    fs::remove(site / "big.htm", ec);
}

// Five bombs of one coding at once in a real copy: each held page and its
// decoder's window (8 MB at most for br and zstd) are measured together.
TEST(Memory, FiveBombsAtOnceStayInBoundedMemory) {
    struct Bomb {
        const char* coding;
        std::string body; // about 1 MB or less
    };
    const Bomb bombs[] = {
        {"gzip", test::GzipOfZeros(std::uint64_t{1} << 30)},
        {"br", test::BrotliOfZeros(std::uint64_t{1} << 30, 23)},
        {"zstd", test::ZstdOfZeros(std::uint64_t{1} << 30)},
    };
    std::string home = "<html><body>";
    for (int i = 0; i < 5; ++i)
        home += "<a href=\"b" + std::to_string(i) + ".htm\">b</a>";
    home += "</body></html>";
    for (const Bomb& b : bombs) {
        SCOPED_TRACE(b.coding);
        test::TempCwd cwd;
        ParallelServer server([&](int fd, const std::string& path) {
            const bool front = path == "/";
            const std::string& body = front ? home : b.body;
            test::RawServer::Send(
                fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n" +
                        (front ? std::string()
                               : "Content-Encoding: " + std::string(b.coding) + "\r\n") +
                        "Content-Length: " + std::to_string(body.size()) +
                        "\r\nConnection: close\r\n\r\n" + body);
        });
        // Each bomb is held up to the cap, then written to its file until the
        // file size limit (40 MB) ends it: past the cap nothing grows in memory.
        const ChildRun run = CopyInChild(server.Url("/"), cwd.Path(), 40 * 1024);
        const fs::path site = cwd.Path() / ("127.0.0.1_" + std::to_string(server.Port()));
        EXPECT_EQ(run.status, 0);
        if (kMeasuresMemory) {
            EXPECT_LT(run.peakMb, 128);
        }
        std::printf("five %s bombs at once in a copy: peak %ld MB\n", b.coding, run.peakMb);
        const std::string log = Slurp(site / "pagegatherer.log");
        std::size_t overCap = 0;
        for (std::size_t at = log.find(": larger than 8 MB"); at != std::string::npos;
             at = log.find(": larger than 8 MB", at + 1))
            ++overCap;
        EXPECT_EQ(overCap, 5u) << log;
        EXPECT_NE(log.find("Download finished: 1 saved, 0 failed, 5 skipped"), std::string::npos)
            << log;
        EXPECT_EQ(FilesUnder(site), (Names{"pagegatherer.log", "project.cfg", "index.htm"}));
    }
}

TEST_F(Outcome, TitlesShowTheirCharacterReferencesDecodedAndAFailedRowSaysSo) {
    HostileSite server({{"/",
                         {"text/html", "<html><head><title>An Introduction &#8212; Python&nbsp;3 "
                                       "&amp;\n  more &#x1F600; &bogus;</title></head><body>"
                                       "<a href=\"status500.htm\">x</a></body></html>"}}});
    Run(server.Url("/"));
    EXPECT_EQ(surface.CopyText(kTitleBox), "An Introduction \xE2\x80\x94 Python\xC2\xA0"
                                           "3 & more \xF0\x9F\x98\x80 &bogus;\r\n");
    // The failed fetch's row: its bar at the start, its label saying so.
    bool failedRow = false;
    for (int row = 0; row < kWorkerCount; ++row) {
        const CRowProgress r = surface.Row(row);
        if (r.label == "status500.htm (failed)") {
            failedRow = true;
            EXPECT_EQ(r.pos, r.low);
        } else {
            EXPECT_EQ(r.label.find("(failed)"), std::string::npos) << r.label;
        }
    }
    EXPECT_TRUE(failedRow);
}

} // namespace
} // namespace pg
