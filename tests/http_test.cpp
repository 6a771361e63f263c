#include "platform/ContentDecoder.h"
#include "platform/Http.h"
#include "platform/Profile.h"
#include "support/ChildProcess.h"
#include "support/Compress.h"
#include "support/Files.h"
#include "support/Gzip.h"
#include "support/TempCwd.h"
#include "support/TestServer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace pg {
namespace {

// Under a sanitizer most of a process's memory is the sanitizer's own
// (shadow, quarantine): the bounds are the program's, held in a plain build.
#ifdef PG_SANITIZED
constexpr bool kMeasuresMemory = false;
#else
constexpr bool kMeasuresMemory = true;
#endif

using test::RawServer;
using test::TestServer;
using Clock = std::chrono::steady_clock;

struct Response {
    int status = 0;
    std::int64_t length = -1;
    std::string type;
    std::string body;
};

// One whole GET the way the fetch makes it: session, connection, request,
// reads of up to 1024 bytes until 0.
Response Get(int port, const std::string& object, const std::string& scheme = "http",
             const std::string& server = "127.0.0.1",
             std::shared_ptr<const CHttpClient> client = nullptr) {
    CHttpSession session(std::move(client));
    auto connection = session.GetHttpConnection(scheme, server, port);
    auto file = connection->OpenRequest(object);
    file->SendRequest();
    Response r;
    r.status = file->QueryInfoStatusCode();
    r.length = file->QueryContentLength();
    r.type = file->QueryContentType();
    char buf[1024];
    while (int n = file->Read(buf, sizeof buf))
        r.body.append(buf, static_cast<std::size_t>(n));
    file->Close();
    return r;
}

std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A value of the request's header, "" when it is absent.
std::string HeaderOf(const std::string& head, const std::string& name) {
    std::string key = "\r\n" + Lower(name) + ":";
    std::size_t at = Lower(head).find(key);
    if (at == std::string::npos)
        return {};
    std::size_t from = head.find_first_not_of(' ', at + key.size());
    return head.substr(from, head.find("\r\n", from) - from);
}

class HttpTest : public testing::Test {
protected:
    void SetUp() override {
        auto& http = server.Http();
        http.Get("/page", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><title>T</title></html>", "text/html");
        });
        http.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider(
                "text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                    if (offset < 3000)
                        sink.write(std::string(1000, 'c').data(), 1000);
                    else
                        sink.done();
                    return true;
                });
        });
        http.Get("/old",
                 [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/hop"); });
        http.Get("/hop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/new", 301);
        });
        http.Get("/new", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("moved here", "text/plain");
        });
        http.Get("/3000", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(3000, 'x'), "application/octet-stream");
        });
        http.Get("/peer", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(peerMutex);
            peerPorts.push_back(req.remote_port);
            res.set_content("peer", "text/plain");
        });
        // 1 MB that only trickles out after its first 64 KB: abandoned
        // half-way by the reuse test.
        http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1 << 20, "application/octet-stream",
                                     [](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                         if (offset >= 65536)
                                             std::this_thread::sleep_for(
                                                 std::chrono::milliseconds(20));
                                         std::string part(4096, 'b');
                                         return sink.write(part.data(), part.size());
                                     });
        });
        // The client keeps its connection for the next request; a short
        // keep-alive lets the server's stop take less than its default 5 s.
        http.set_keep_alive_timeout(1);
        server.Start();
    }

    std::mutex peerMutex;
    std::vector<int> peerPorts; // the client port of each "/peer" request
    // Last, so that it stops before the handlers' members are gone.
    TestServer server;
};

// The server compresses text for a client that accepts it, and the length
// of what a compressed body decodes to is unknown.
TEST_F(HttpTest, OkResponseGivesStatusLengthTypeAndBody) {
    Response r = Get(server.Port(), "/page");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.type, "text/html");
    EXPECT_EQ(r.body, "<html><title>T</title></html>");
}

TEST_F(HttpTest, NotFoundIsAStatusNotAFailure) {
    EXPECT_EQ(Get(server.Port(), "/missing").status, 404);
}

TEST_F(HttpTest, ChunkedBodyAnnouncesNoLength) {
    Response r = Get(server.Port(), "/chunked");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.length, 0);
    EXPECT_EQ(r.body, std::string(3000, 'c'));
}

TEST_F(HttpTest, RedirectsAreFollowedToTheFinalResponse) {
    Response r = Get(server.Port(), "old");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.type, "text/plain");
    EXPECT_EQ(r.body, "moved here");
}

TEST_F(HttpTest, ReadsGiveAtMostTheAskedSizeThenZero) {
    CHttpSession session;
    auto file = session.GetHttpConnection("http", "127.0.0.1", server.Port())->OpenRequest("/3000");
    file->SendRequest();
    EXPECT_EQ(file->QueryContentLength(), 3000);
    char buf[1024];
    std::vector<int> sizes;
    for (int i = 0; i < 4; ++i)
        sizes.push_back(file->Read(buf, sizeof buf));
    EXPECT_EQ(sizes, (std::vector<int>{1024, 1024, 952, 0}));
    EXPECT_EQ(file->Read(buf, sizeof buf), 0);
}

// A plain http request runs on its caller's thread, over that thread's own
// connection, as a worker keeps one to its server: the thread's next
// session reuses it.
TEST_F(HttpTest, ConnectionsAreKeptForTheThreadsNextSession) {
    Get(server.Port(), "/peer");
    Get(server.Port(), "/peer");
    std::thread([this] {
        Get(server.Port(), "/peer");
        Get(server.Port(), "/peer");
    }).join();
    std::lock_guard lock(peerMutex);
    ASSERT_EQ(peerPorts.size(), 4u);
    EXPECT_EQ(peerPorts[0], peerPorts[1]);
    EXPECT_EQ(peerPorts[2], peerPorts[3]);
}

TEST_F(HttpTest, ARequestLeftHalfWayDoesNotSpoilTheNext) {
    {
        CHttpSession session;
        auto file =
            session.GetHttpConnection("http", "127.0.0.1", server.Port())->OpenRequest("/big");
        file->SendRequest();
        char buf[1024];
        ASSERT_GT(file->Read(buf, sizeof buf), 0);
        file->Close();
    }
    Response r = Get(server.Port(), "/page");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "<html><title>T</title></html>");
}

TEST(Http, RefusedConnectionFailsTheSend) {
    int port;
    {
        TestServer gone;
        gone.Start();
        port = gone.Port();
    }
    CHttpSession session;
    auto file = session.GetHttpConnection("http", "127.0.0.1", port)->OpenRequest("/");
    EXPECT_THROW(file->SendRequest(), CHttpException);
    char buf[16];
    EXPECT_THROW(file->Read(buf, sizeof buf), CHttpException);
}

TEST(Http, ResponseWithoutContentTypeGivesEmptyType) {
    RawServer server([](int fd, const std::string&) {
        RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nConnection: close\r\n\r\nabc");
    });
    server.Start();
    Response r = Get(server.Port(), "/");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.type, "");
    EXPECT_EQ(r.body, "abc");
}

TEST(Http, ConnectionDroppedMidBodyFailsTheRead) {
    RawServer server([](int fd, const std::string&) {
        RawServer::Send(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: 10000\r\nContent-Type: text/plain\r\n\r\n" +
                    std::string(2000, 'd'));
    });
    server.Start();
    CHttpSession session;
    auto file = session.GetHttpConnection("http", "127.0.0.1", server.Port())->OpenRequest("/");
    file->SendRequest();
    EXPECT_EQ(file->QueryContentLength(), 10000);
    char buf[1024];
    std::size_t got = 0;
    EXPECT_THROW(
        for (;;) {
            int n = file->Read(buf, sizeof buf);
            ASSERT_GT(n, 0) << "a cut body must not end like a whole one";
            got += static_cast<std::size_t>(n);
        },
        CHttpException);
    EXPECT_EQ(got, 2000u);
}

// A server that stops answering, either before its headers or after them,
// is given up once the caller says so.
TEST(Http, StalledServerIsAbandonedWhenTheCallerSaysSo) {
    struct Case {
        const char* name;
        bool sendsHeaders;
    };
    for (const Case& c : {Case{"silent", false}, Case{"headers only", true}}) {
        SCOPED_TRACE(c.name);
        RawServer* self = nullptr;
        RawServer server([&](int fd, const std::string&) {
            if (c.sendsHeaders)
                RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
            self->WaitForStop(std::chrono::seconds(30));
        });
        self = &server;
        server.Start();

        CHttpSession session;
        auto file = session.GetHttpConnection("http", "127.0.0.1", server.Port())->OpenRequest("/");
        std::atomic<bool> stop{false};
        file->SetAbandon([&] { return stop.load(); });
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        auto start = Clock::now();
        char buf[1024];
        if (c.sendsHeaders) {
            file->SendRequest();
            EXPECT_EQ(file->QueryInfoStatusCode(), 200);
            EXPECT_EQ(file->QueryContentLength(), 100);
            EXPECT_THROW(file->Read(buf, sizeof buf), CHttpException);
        } else {
            EXPECT_THROW(file->SendRequest(), CHttpException);
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
        stopper.join();
        file->Close();
    }
}

TEST(Http, StallLimitEndsASilentTransfer) {
    RawServer* self = nullptr;
    RawServer server([&](int fd, const std::string&) {
        RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
        self->WaitForStop(std::chrono::seconds(30));
    });
    self = &server;
    server.Start();
    CHttpOptions options;
    options.timeouts = {30, 1};
    CHttpSession session(std::make_shared<const CHttpClient>(options));
    auto file = session.GetHttpConnection("http", "127.0.0.1", server.Port())->OpenRequest("/");
    auto start = Clock::now();
    char buf[1024];
    try {
        file->SendRequest();
        EXPECT_THROW(file->Read(buf, sizeof buf), CHttpException);
    } catch (const CHttpException&) {
        ADD_FAILURE() << "the headers had come";
    }
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(20));
}

// What reaches the server: the request target escaped, the program and its
// version as User-Agent, and every content coding the client decodes.
TEST(Http, RequestLineAndHeadersAsSent) {
    RawServer server([](int fd, const std::string&) {
        RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    server.Start();
    struct Case {
        std::string object;
        std::string target;
    } cases[] = {
        {"", "/"},
        {"/", "/"},
        {"dir/page.htm", "/dir/page.htm"},
        {"/a b/c d.htm?x=1 2&y=3#part two", "/a%20b/c%20d.htm?x=1%202&y=3"},
        {"/already%20escaped%zz", "/already%20escaped%zz"},
        {"/caf\xe9\x7f\t", "/caf%E9%7F%09"},
        {"/q\"<>\\^`{|}", "/q%22%3C%3E%5C%5E%60%7B%7C%7D"},
        {"/keep/-._~!$&'()*+,;=:@/", "/keep/-._~!$&'()*+,;=:@/"},
    };
    for (const Case& c : cases)
        Get(server.Port(), c.object);
    const std::set<std::string> encodings{"br", "deflate", "gzip", "zstd"};
    std::vector<std::string> heads = server.Requests();
    ASSERT_EQ(heads.size(), std::size(cases));
    for (std::size_t i = 0; i < heads.size(); ++i) {
        SCOPED_TRACE(cases[i].object);
        EXPECT_EQ(heads[i].substr(0, heads[i].find("\r\n")),
                  "GET " + cases[i].target + " HTTP/1.1");
        EXPECT_EQ(HeaderOf(heads[i], "User-Agent"), "Pagegatherer/" PG_VERSION);
        EXPECT_EQ(HeaderOf(heads[i], "Host"), "127.0.0.1:" + std::to_string(server.Port()));
        std::set<std::string> asked;
        std::istringstream list(HeaderOf(heads[i], "Accept-Encoding"));
        for (std::string item; std::getline(list >> std::ws, item, ',');)
            asked.insert(item);
        EXPECT_EQ(asked, encodings);
    }
}

// A page that compresses, but not to almost nothing: words in an order of
// their own.
std::string Prose(std::size_t size) {
    static const char* const kWords[] = {"copy", "site ", "page", "link ", "<p>",   "the ",
                                         "of ",  "and ",  "</p>", "\n",    "image", "style "};
    std::string text = "<html><title>T</title>";
    for (std::uint32_t x = 12345; text.size() < size;) {
        x = x * 1103515245u + 12345u;
        text += kWords[(x >> 16) % std::size(kWords)];
    }
    return text + "</html>";
}

// What reading path gives: its body, or "failed: " and the reason.
std::string BodyOrFailure(int port, const std::string& path) {
    try {
        Response r = Get(port, path);
        if (path != "/identity") {
            EXPECT_EQ(r.length, 0) << path << ": a compressed body's length is unknown";
        }
        return r.body;
    } catch (const CHttpException& e) {
        return std::string("failed: ") + e.what();
    }
}

// Every coding, alone and in a list, whole, cut in half, with bytes after
// its end, and empty: a cut stream fails the read; a whole one is the page,
// whatever follows its end; an empty body is no stream at all.
TEST(Http, ContentCodingsDecodeWholeStreamsAndFailCutOnes) {
    const std::string page = Prose(100000);
    const std::string cut = "failed: compressed body cut short";
    struct Coding {
        const char* name; // as sent in Content-Encoding
        std::string encoded;
    } codings[] = {
        {"gzip", test::Gzip(page)},
        {"x-gzip", test::GzipStored(page)},
        {"deflate", test::Deflated(page, 15)},
        {"Deflate", test::Deflated(page, -15)}, // raw, as some servers send it
        {"br", test::Brotli(page)},
        {"BR", test::Brotli(page, BROTLI_MAX_WINDOW_BITS)}, // a 16 MB window that is not filled
        {"zstd", test::Zstd(page)},
        {"gzip, br", test::Brotli(test::Gzip(page))},
        {"deflate,zstd, identity", test::Zstd(test::Deflated(page, 15))},
    };
    struct Case {
        std::string path;
        std::string codings;
        std::string sent;
        std::string read;
    };
    std::vector<Case> cases;
    for (const Coding& c : codings) {
        const std::string name = c.name;
        std::string slug = name;
        std::replace_if(
            slug.begin(), slug.end(), [](char ch) { return ch == ' ' || ch == ','; }, '_');
        const std::string half = c.encoded.substr(0, c.encoded.size() / 2);
        cases.push_back({"/whole/" + slug, name, c.encoded, page});
        cases.push_back({"/cut/" + slug, name, half, cut});
        cases.push_back({"/trailing/" + slug, name, c.encoded + "trailing junk!", page});
        cases.push_back({"/empty/" + slug, name, "", ""});
    }
    // gzip members may follow each other; the page's end cut off is still
    // a cut, whatever came whole before it.
    const std::string second = test::Gzip("<p>more</p>");
    cases.push_back({"/members", "gzip", test::Gzip(page) + second, page + "<p>more</p>"});
    cases.push_back({"/cut-member", "gzip", test::Gzip(page) + second.substr(0, 15), cut});
    cases.push_back({"/unknown", "gzip, compress", test::Gzip(page),
                     "failed: unsupported content encoding compress"});
    // Each br or zstd holds a window of its own: one to a list.
    cases.push_back({"/stacked-br", "br, br", test::Brotli(test::Brotli(page)),
                     "failed: too many content encodings"});
    cases.push_back({"/stacked-zstd-br", "zstd, gzip, br",
                     test::Brotli(test::Gzip(test::Zstd(page))),
                     "failed: too many content encodings"});
    cases.push_back(
        {"/corrupt", "gzip", "plain text, not gzip at all", "failed: bad content encoding"});
    cases.push_back({"/identity", "identity", page, page});

    RawServer server([&cases](int fd, const std::string& head) {
        for (const Case& c : cases) {
            if (head.rfind("GET " + c.path + " ", 0) == 0)
                RawServer::Send(
                    fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: " +
                            c.codings + "\r\nContent-Length: " + std::to_string(c.sent.size()) +
                            "\r\nConnection: close\r\n\r\n" + c.sent);
        }
    });
    server.Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string read = BodyOrFailure(server.Port(), c.path);
        EXPECT_EQ(read.size(), c.read.size());
        EXPECT_TRUE(read == c.read) << read.substr(0, 80);
    }
}

// A zstd frame whose header promises 89 bytes and whose one block holds
// none: refused whole by the library, and by us in pieces of any size too
// (fed in pieces, the library alone ends it as a whole, empty body).
TEST(Http, AZstdFrameShorterThanItsHeaderSaysFailsInPiecesOfAnySize) {
    const std::string frame("\x28\xb5\x2f\xfd\x20\x59\x01\x00\x00", 9);
    for (std::size_t piece : {1u, 3u, 6u, 9u}) {
        SCOPED_TRACE(piece);
        auto decoder = MakeContentDecoder("zstd");
        ASSERT_NE(decoder, nullptr);
        std::string_view body(frame);
        char out[1];
        EXPECT_THROW(
            {
                while (!body.empty()) {
                    std::string_view in = body.substr(0, piece);
                    body.remove_prefix(in.size());
                    while (decoder->Decode(in, out, sizeof out) > 0 || !in.empty()) {
                    }
                }
            },
            CHttpException);
    }
}

long ResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

// A gigabyte of zeros in 1 MB of gzip. A reader that is behind holds the
// transfer back instead of letting decoded bytes pile up (the cap, 256 MB,
// would let them come to far more than the bound here); the read fails once
// the body has decoded to more than the cap a caller set.
TEST(Http, CompressionBombNeitherPilesUpNorPassesTheCap) {
    const std::string bomb = test::GzipOfZeros(std::uint64_t{1} << 30);
    RawServer server([&bomb](int fd, const std::string&) {
        RawServer::Send(fd,
                        "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Encoding: gzip\r\n"
                        "Content-Length: " +
                            std::to_string(bomb.size()) + "\r\nConnection: close\r\n\r\n" + bomb);
    });
    server.Start();
    CHttpSession session;
    auto connection = session.GetHttpConnection("http", "127.0.0.1", server.Port());
    {
        auto idle = connection->OpenRequest("/");
        const long before = ResidentKb();
        idle->SendRequest();
        EXPECT_EQ(idle->QueryContentLength(), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_LT(ResidentKb() - before, 128 * 1024);
        idle->Close();
    }
    const std::int64_t cap = std::int64_t{8} << 20;
    auto file = connection->OpenRequest("/");
    file->SetBodyCap(cap);
    file->SendRequest();
    std::vector<char> buf(65536);
    std::int64_t got = 0;
    try {
        while (int n = file->Read(buf.data(), static_cast<int>(buf.size())))
            got += n;
        ADD_FAILURE() << "the whole bomb was read";
    } catch (const CHttpException& e) {
        EXPECT_STREQ(e.what(), "decoded body too large");
    }
    EXPECT_LE(got, cap);
    EXPECT_GT(got, cap / 2);
    EXPECT_THROW(file->Read(buf.data(), 1), CHttpException);
}

// A body of empty gzip members without end decodes to nothing while its
// bytes keep coming: the read fails after a bound of them, or sooner when
// the caller gives up, instead of waiting for a decoded byte for ever.
TEST(Http, EndlessBodyThatDecodesToNothingFailsTheRead) {
    std::string members;
    for (int i = 0; i < 1000; ++i)
        members += test::Gzip("");
    RawServer server([&members](int fd, const std::string&) {
        if (!RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n"
                                 "Content-Encoding: gzip\r\nConnection: close\r\n\r\n"))
            return;
        // 400 MB at most, so that a reader that never gives up still ends.
        for (int i = 0; i < 20000 && RawServer::Send(fd, members); ++i) {
        }
    });
    server.Start();
    for (const bool abandon : {false, true}) {
        SCOPED_TRACE(abandon ? "abandoned" : "bound");
        CHttpSession session;
        auto file = session.GetHttpConnection("http", "127.0.0.1", server.Port())->OpenRequest("/");
        file->SetAbandon([abandon] { return abandon; });
        const auto start = Clock::now();
        file->SendRequest();
        char buf[1024];
        try {
            file->Read(buf, sizeof buf);
            ADD_FAILURE() << "the read ended";
        } catch (const CHttpException& e) {
            EXPECT_STREQ(e.what(), abandon ? "abandoned" : "bad content encoding");
        }
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(30));
    }
}

// What pg_read_bodies printed for each of its reads, and its peak memory.
struct ChildReads {
    std::vector<std::string> outcomes;
    long peakKb = 0;
};

ChildReads ReadInChild(int port, const std::string& path, int count) {
    test::ChildProcess child({PG_READ_BODIES, std::to_string(port), path, std::to_string(count)},
                             std::filesystem::current_path());
    // The test's own time limit is the one that counts.
    const test::Outcome outcome = child.Finish(std::chrono::minutes(10));
    return {test::Lines(outcome.out), outcome.peakKb};
}

// Bombs of each coding, about 1 MB or less each and far more decoded than
// the cap: one, then five at once, read in a process of their own. Memory
// stays low, whatever the window a stream asks for; every read ends at the
// cap, but a br stream whose window grows past 8 MB fails first.
TEST(Http, BombsOfEveryCodingStayUnder128MbAndFailPastTheCap) {
    struct Bomb {
        const char* name;
        const char* coding;
        std::string body;
        std::string outcome;
    };
    const std::string tooLarge = "failed: decoded body too large";
    const Bomb bombs[] = {
        {"gzip", "gzip", test::GzipOfZeros(std::uint64_t{1} << 30), tooLarge},
        {"br", "br", test::BrotliOfZeros(std::uint64_t{1} << 30, 23), tooLarge},
        {"br16", "br", test::BrotliOfZeros(std::uint64_t{1} << 30), "failed: bad content encoding"},
        {"zstd", "zstd", test::ZstdOfZeros(std::uint64_t{32} << 30), tooLarge},
    };
    TestServer server;
    for (const Bomb& b : bombs) {
        server.Http().Get(std::string("/") + b.name,
                          [&b](const httplib::Request&, httplib::Response& res) {
                              res.set_header("Content-Encoding", b.coding);
                              res.set_content(b.body, "application/octet-stream");
                          });
    }
    server.Start();
    for (const Bomb& b : bombs) {
        for (int count : {1, 5}) {
            SCOPED_TRACE(std::string(b.name) + " x" + std::to_string(count));
            const ChildReads reads = ReadInChild(server.Port(), std::string("/") + b.name, count);
            EXPECT_EQ(reads.outcomes,
                      std::vector<std::string>(static_cast<std::size_t>(count), b.outcome));
            EXPECT_GT(reads.peakKb, 0);
            if (kMeasuresMemory) {
                EXPECT_LT(reads.peakKb, 128 * 1024);
            }
            std::printf("%s bomb of %zu bytes, %d at once: peak %ld KB\n", b.name, b.body.size(),
                        count, reads.peakKb);
        }
    }
}

// A header value with a control byte fails the send, and nothing reaches
// the server; a tab is a blank like any other.
TEST(Http, HeaderValuesWithControlBytesAreRefusedBeforeAnythingIsSent) {
    RawServer server([](int fd, const std::string&) {
        RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    server.Start();
    struct Case {
        const char* name;
        std::string agent;
        std::string header;
        bool refused;
    } cases[] = {
        {"CR LF in the user agent", "Test/1\r\nX-Injected: yes", "", true},
        {"LF in a header", "", "If-None-Match: \"a\"\nX-Injected: yes", true},
        {"NUL in a header", "", std::string("If-None-Match: a\0b", 19), true},
        {"escape in the user agent", "Test/1 \x1b[31m", "", true},
        {"DEL in a header", "", "If-None-Match: a\x7f", true},
        {"tabs", "Test/1\t(tab)", "If-None-Match: \"a\"\t", false},
    };
    int sent = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHttpOptions options;
        options.userAgent = c.agent;
        CHttpSession session(std::make_shared<const CHttpClient>(options));
        auto file = session.GetHttpConnection("http", "127.0.0.1", server.Port())->OpenRequest("/");
        if (!c.header.empty())
            file->AddRequestHeader(c.header);
        if (c.refused) {
            try {
                file->SendRequest();
                ADD_FAILURE() << "sent";
            } catch (const CHttpException& e) {
                EXPECT_STREQ(e.what(), "header value holds a control character");
            }
            char buf[16];
            EXPECT_THROW(file->Read(buf, sizeof buf), CHttpException);
        } else {
            EXPECT_NO_THROW(file->SendRequest());
            ++sent;
        }
    }
    const std::vector<std::string> heads = server.Requests();
    ASSERT_EQ(heads.size(), static_cast<std::size_t>(sent));
    EXPECT_EQ(HeaderOf(heads[0], "User-Agent"), "Test/1\t(tab)");
    EXPECT_EQ(heads[0].find("X-Injected"), std::string::npos);
}

// The proxy comes from the environment, as the system's configuration.
TEST(Http, ProxyFromTheEnvironmentIsUsed) {
    RawServer proxy([](int fd, const std::string&) {
        RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
    });
    proxy.Start();
    setenv("http_proxy", proxy.Url().c_str(), 1);
    Response r;
    EXPECT_NO_THROW(r = Get(80, "/x", "http", "site.invalid"));
    unsetenv("http_proxy");
    EXPECT_EQ(r.body, "ok");
    std::vector<std::string> heads = proxy.Requests();
    ASSERT_EQ(heads.size(), 1u);
    EXPECT_EQ(heads[0].substr(0, heads[0].find("\r\n")), "GET http://site.invalid/x HTTP/1.1");
}

// A cookie of the file for a parent domain, changed by an answer to one
// host, keeps its new value for the next host under that domain: the file
// is not fed again. The hosts are reached through a proxy on 127.0.0.1, so
// that two of them can share a domain.
TEST(Http, ACookieAnAnswerChangedIsNotPutBackByTheNextHost) {
    RawServer proxy([](int fd, const std::string& head) {
        const bool first = head.rfind("GET http://www.example.test/first ", 0) == 0;
        RawServer::Send(
            fd, std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n") +
                    (first ? "Set-Cookie: session=new; Domain=example.test; Path=/\r\n" : "") +
                    "Connection: close\r\n\r\nok");
    });
    proxy.Start();
    test::TempCwd cwd;
    std::ofstream("cookies.txt") << ".example.test\tTRUE\t/\tFALSE\t0\tsession\told\n";
    CHttpOptions options;
    options.cookieFile = (cwd.Path() / "cookies.txt").string();
    const auto client = std::make_shared<const CHttpClient>(options);
    setenv("http_proxy", proxy.Url().c_str(), 1);
    const std::pair<const char*, const char*> requests[] = {{"www.example.test", "/first"},
                                                            {"img.example.test", "/next"},
                                                            {"www.example.test", "/next"}};
    for (const auto& [host, object] : requests)
        EXPECT_NO_THROW(Get(80, object, "http", host, client));
    unsetenv("http_proxy");
    std::vector<std::string> cookies;
    for (const std::string& head : proxy.Requests())
        cookies.push_back(HeaderOf(head, "Cookie"));
    EXPECT_EQ(cookies, (std::vector<std::string>{"session=old", "session=new", "session=new"}));
}

// TLS is there, and an https connection really speaks it: a plain server
// cannot answer. (https_test.cpp talks to a real TLS server.)
TEST(Http, HttpsIsSpokenOverTls) {
    const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
    EXPECT_TRUE(info->features & CURL_VERSION_SSL);
    bool https = false;
    for (const char* const* p = info->protocols; *p; ++p)
        https = https || std::string(*p) == "https";
    EXPECT_TRUE(https);

    TestServer plain;
    plain.Http().Get("/", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("plain", "text/plain");
    });
    plain.Start();
    EXPECT_THROW(Get(plain.Port(), "/", "https"), CHttpException);
}

TEST(Http, AddressesThatCannotBeSentFailTheSend) {
    CHttpSession session;
    struct Case {
        const char* scheme;
        const char* server;
        int port;
    } cases[] = {
        {"ftp", "127.0.0.1", 21},        {"http", "", 80},
        {"http", "evil.example/x?", 80}, {"http", "user@127.0.0.1", 80},
        {"http", "127.0.0.1", 70000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scheme) + " " + c.server);
        auto file = session.GetHttpConnection(c.scheme, c.server, c.port)->OpenRequest("/");
        EXPECT_THROW(file->SendRequest(), CHttpException);
    }
}

// The exchange kept for an archive: the final request's head exactly as the
// server received it, the final answer's head as the server sent it (after
// a redirect or an interim answer, only the last one's; a bare LF line end
// as CRLF), the server's address and the coding of a body read decoded. A
// head past the cap is not kept; a request that does not keep its exchange
// has none.
TEST(Http, KeptExchangeIsTheFinalRequestAndAnswerAsTheyWentOverTheWire) {
    const std::string plain = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                              "Content-Length: 5\r\nConnection: close\r\n\r\n";
    const std::string zipped = test::Gzip("hello");
    const std::string gzipHead = "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: " +
                                 std::to_string(zipped.size()) + "\r\nConnection: close\r\n\r\n";
    const std::string huge = "X-Big: " + std::string(90000, 'x') + "\r\n";
    const std::string hugeHead = "HTTP/1.1 200 OK\r\n" + huge + huge + huge +
                                 "Content-Length: 5\r\nConnection: close\r\n\r\n";
    const std::map<std::string, std::string> answers = {
        {"/plain", plain + "hello"},
        {"/moved", "HTTP/1.1 302 Found\r\nLocation: /plain\r\nContent-Length: 0\r\n"
                   "Connection: close\r\n\r\n"},
        {"/early",
         "HTTP/1.1 103 Early Hints\r\nLink: </a.css>; rel=preload\r\n\r\n" + plain + "hello"},
        {"/gzip", gzipHead + zipped},
        {"/lf", "HTTP/1.0 200 OK\nContent-Length: 5\n\nhello"},
        {"/huge", hugeHead + "hello"},
    };
    RawServer server([&answers](int fd, const std::string& head) {
        const std::string path = head.substr(4, head.find(' ', 4) - 4);
        RawServer::Send(fd, answers.at(path));
    });
    server.Start();
    struct Case {
        std::string object;
        bool keep;
        std::string finalPath;
        std::string responseHead;
        std::string coding;
    } cases[] = {
        {"/plain", true, "/plain", plain, ""},
        {"/moved", true, "/plain", plain, ""},
        {"/early", true, "/early", plain, ""},
        {"/gzip", true, "/gzip", gzipHead, "gzip"},
        {"/lf", true, "/lf", "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n", ""},
        {"/huge", true, "/huge", "", ""},
        {"/gzip", false, "/gzip", "", "gzip"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.object + (c.keep ? " kept" : " not kept"));
        CHttpSession session;
        auto file =
            session.GetHttpConnection("http", "127.0.0.1", server.Port())->OpenRequest(c.object);
        file->KeepExchange(c.keep);
        file->SendRequest();
        std::string body;
        char buf[1024];
        while (int n = file->Read(buf, sizeof buf))
            body.append(buf, static_cast<std::size_t>(n));
        EXPECT_EQ(body, "hello");
        EXPECT_EQ(file->ContentEncoding(), c.coding);
        EXPECT_EQ(file->ResponseHead(), c.responseHead);
        const std::string sent = server.Requests().back();
        ASSERT_EQ(sent.substr(0, sent.find("\r\n")), "GET " + c.finalPath + " HTTP/1.1");
        EXPECT_EQ(file->RequestHead(), c.keep ? sent : "");
        EXPECT_EQ(file->PrimaryIp(), c.keep ? "127.0.0.1" : "");
    }
}

} // namespace
} // namespace pg
