// The HTTP client against a real TLS server: nginx on 127.0.0.1 with a
// certificate made by the test, one port offering HTTP/2 and one HTTP/1.1.
#include "platform/Http.h"
#include "support/NginxTls.h"

#include <gtest/gtest.h>

#include <barrier>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pg {
namespace {

using test::NginxTls;

const std::string kPage = "<html><title>Over TLS</title>" + std::string(20000, 'p') + "</html>";
// Larger than what a transfer holds for a reader that is behind, so that a
// request left unread stays open.
const std::string kBig(4 << 20, 'b');

struct Response {
    int status = 0;
    int version = 0;
    double firstByte = -1;
    std::string type;
    std::string body;
};

// Trusts the test server's certificate; one client for the whole suite, so
// that its connections share TLS sessions.
std::shared_ptr<const CHttpClient> s_trusting;

Response Get(int port, const std::string& object,
             std::shared_ptr<const CHttpClient> client = s_trusting) {
    CHttpSession session(std::move(client));
    auto file = session.GetHttpConnection("https", "127.0.0.1", port)->OpenRequest(object);
    file->SendRequest();
    Response r;
    r.status = file->QueryInfoStatusCode();
    r.version = file->HttpVersion();
    r.firstByte = file->FirstByteSeconds();
    r.type = file->QueryContentType();
    char buf[1024];
    while (int n = file->Read(buf, sizeof buf))
        r.body.append(buf, static_cast<std::size_t>(n));
    file->Close();
    return r;
}

class HttpsTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        s_why = NginxTls::Missing();
        if (!s_why.empty())
            return;
        try {
            s_server = std::make_unique<NginxTls>(
                std::map<std::string, std::string>{{"page.html", kPage}, {"big.bin", kBig}});
            CHttpOptions options;
            options.caFile = s_server->CaFile();
            s_trusting = std::make_shared<const CHttpClient>(options);
        } catch (const std::exception& e) {
            s_failure = e.what();
        }
    }
    static void TearDownTestSuite() {
        s_trusting.reset();
        s_server.reset();
    }
    void SetUp() override {
        if (!s_why.empty())
            GTEST_SKIP() << "no TLS test server: " << s_why;
        ASSERT_TRUE(s_server) << s_failure;
    }

    // The log lines of requests to port for object, once there are at
    // least count of them: nginx may log a request after its answer has
    // come.
    static std::vector<std::vector<std::string>> LogOf(int port, const std::string& object,
                                                       std::size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            std::vector<std::vector<std::string>> lines;
            for (auto& line : s_server->Log())
                if (line.size() == 6 && line[0] == std::to_string(port) && line[4] == object)
                    lines.push_back(std::move(line));
            if (lines.size() >= count || std::chrono::steady_clock::now() > deadline)
                return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static inline std::unique_ptr<NginxTls> s_server;
    static inline std::string s_why;
    static inline std::string s_failure;
};

// ALPN gives HTTP/2 where the server offers it, HTTP/1.1 otherwise, and the
// page the server compressed arrives whole.
TEST_F(HttpsTest, PageComesOverTlsInTheProtocolTheServerOffers) {
    struct Case {
        int port;
        int version;
        const char* logged;
    } cases[] = {
        {s_server->Http2Port(), 20, "HTTP/2.0"},
        {s_server->Http1Port(), 11, "HTTP/1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        const std::size_t before = LogOf(c.port, "/page.html", 0).size();
        Response r = Get(c.port, "/page.html");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.version, c.version);
        EXPECT_GE(r.firstByte, 0);
        EXPECT_EQ(r.type, "text/html");
        EXPECT_EQ(r.body, kPage);
        auto log = LogOf(c.port, "/page.html", before + 1);
        ASSERT_EQ(log.size(), before + 1);
        EXPECT_EQ(log.back()[2], c.logged);
        EXPECT_EQ(log.back()[5], "gzip");
    }
}

// Five threads with a request open at the same time: over HTTP/2 they are
// streams of one connection.
TEST_F(HttpsTest, FiveThreadsAtOnceShareOneHttp2Connection) {
    constexpr int kThreads = 5;
    std::barrier allOpen(kThreads);
    std::vector<std::string> bodies(kThreads);
    std::vector<int> versions(kThreads);
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            bool arrived = false;
            try {
                CHttpSession session(s_trusting);
                auto file = session.GetHttpConnection("https", "127.0.0.1", s_server->Http2Port())
                                ->OpenRequest("/big.bin");
                file->SendRequest();
                versions[i] = file->HttpVersion();
                char buf[16384];
                int n = file->Read(buf, sizeof buf);
                bodies[i].append(buf, static_cast<std::size_t>(n));
                allOpen.arrive_and_wait();
                arrived = true;
                while ((n = file->Read(buf, sizeof buf)) > 0)
                    bodies[i].append(buf, static_cast<std::size_t>(n));
            } catch (const std::exception& e) {
                failures[i] = e.what();
                if (!arrived)
                    allOpen.arrive_and_drop();
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < kThreads; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(failures[i], "");
        EXPECT_EQ(versions[i], 20);
        EXPECT_TRUE(bodies[i] == kBig) << bodies[i].size() << " bytes";
    }
    const auto log = LogOf(s_server->Http2Port(), "/big.bin", kThreads);
    ASSERT_EQ(log.size(), static_cast<std::size_t>(kThreads));
    std::set<std::string> connections;
    for (const auto& line : log)
        connections.insert(line[1]);
    EXPECT_EQ(connections.size(), 1u);
}

// The HTTP/1.1 port closes every connection after its answer: the later
// connections resume the first one's TLS session, whichever transfer opens
// them (here two at once).
TEST_F(HttpsTest, TlsSessionIsResumedByLaterConnections) {
    const int port = s_server->Http1Port();
    const std::size_t before = LogOf(port, "/page.html", 0).size();
    Get(port, "/page.html");
    CHttpSession session(s_trusting);
    auto connection = session.GetHttpConnection("https", "127.0.0.1", port);
    auto big = connection->OpenRequest("/big.bin");
    big->SendRequest();
    EXPECT_EQ(Get(port, "/page.html").body, kPage);
    char buf[16384];
    std::size_t got = 0;
    while (int n = big->Read(buf, sizeof buf))
        got += static_cast<std::size_t>(n);
    EXPECT_EQ(got, kBig.size());
    const auto pages = LogOf(port, "/page.html", before + 2);
    const auto bigs = LogOf(port, "/big.bin", 1);
    ASSERT_EQ(pages.size(), before + 2);
    ASSERT_EQ(bigs.size(), 1u);
    const auto& second = pages.back();
    const auto& first = pages[pages.size() - 2];
    const auto& third = bigs.back();
    EXPECT_EQ(std::set<std::string>({first[1], second[1], third[1]}).size(), 3u)
        << "new connections";
    EXPECT_EQ(second[3], "r");
    EXPECT_EQ(third[3], "r");
}

// An exchange kept over either protocol reads as HTTP/1.1 would carry it:
// an HTTP/2 request line and status line in HTTP/1.1 form, a Host line,
// and the header lines as they came.
TEST_F(HttpsTest, KeptExchangeReadsAsHttp1OverEitherProtocol) {
    struct Case {
        int port;
        const char* coding; // a line of the answer's head, as it came
    } cases[] = {
        {s_server->Http2Port(), "\r\ncontent-encoding: gzip\r\n"},
        {s_server->Http1Port(), "\r\nContent-Encoding: gzip\r\n"},
    };
    for (const auto& [port, coding] : cases) {
        SCOPED_TRACE(port);
        CHttpSession session(s_trusting);
        auto file =
            session.GetHttpConnection("https", "127.0.0.1", port)->OpenRequest("/page.html");
        file->KeepExchange(true);
        file->SendRequest();
        std::string body;
        char buf[16384];
        while (int n = file->Read(buf, sizeof buf))
            body.append(buf, static_cast<std::size_t>(n));
        EXPECT_EQ(body, kPage);
        const std::string request = file->RequestHead();
        const std::string response = file->ResponseHead();
        EXPECT_EQ(request.rfind("GET /page.html HTTP/1.1\r\n", 0), 0u) << request;
        EXPECT_NE(request.find("\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"),
                  std::string::npos)
            << request;
        EXPECT_TRUE(request.ends_with("\r\n\r\n")) << request;
        EXPECT_EQ(response.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response;
        EXPECT_NE(response.find(coding), std::string::npos) << response;
        EXPECT_TRUE(response.ends_with("\r\n\r\n")) << response;
        EXPECT_EQ(file->ContentEncoding(), "gzip");
        EXPECT_EQ(file->PrimaryIp(), "127.0.0.1");
    }
}

// Without the test's certificate the server is not trusted.
TEST_F(HttpsTest, UntrustedCertificateFailsTheSend) {
    std::string failure;
    try {
        // The system's certificates only.
        Get(s_server->Http2Port(), "/page.html",
            std::make_shared<const CHttpClient>(CHttpOptions{}));
    } catch (const CHttpException& e) {
        failure = e.what();
    }
    EXPECT_EQ(failure.rfind("TLS error", 0), 0u) << failure;
}

} // namespace
} // namespace pg
