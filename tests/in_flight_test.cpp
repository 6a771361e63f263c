// Over HTTP/2 a run keeps more requests in flight than it has rows, on one
// connection, and keeps every outcome it has with five: each file once, the
// count limit exact, a row's Cancel ending the fetch it shows, and Stop
// ending the fetches in flight with their addresses left for a resume.

#include "config/CrawlSettings.h"
#include "display/ProgressSurface.h"
#include "job/Settings.h"
#include "run/Crawl.h"
#include "support/Eventually.h"
#include "support/NginxTls.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

namespace pg {
namespace {

namespace fs = std::filesystem;
using test::Eventually;
using test::NginxTls;

constexpr int kFastPages = 60;
constexpr int kSlowPages = 12;

// Letters that gzip cannot make much smaller.
std::string Noise(std::size_t size, unsigned seed) {
    std::string text(size, ' ');
    for (char& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>('a' + (seed >> 16) % 26);
    }
    return text;
}

// A start page linking fast pages first, then pages that take seconds to
// come (slow/: about 5 KB at 2 KB a second, even compressed), so that the
// run has many requests in flight at once once its window has widened on
// the fast ones.
std::map<std::string, std::string> Site() {
    std::map<std::string, std::string> files;
    std::string links;
    for (int i = 0; i < kFastPages; ++i) {
        const std::string name = "f" + std::to_string(i) + ".html";
        links += "<a href=\"" + name + "\">f</a>";
        files[name] = "<p>" + std::string(1000, 'f') + "</p>";
    }
    for (int i = 0; i < kSlowPages; ++i) {
        const std::string name = "slow/s" + std::to_string(i) + ".html";
        links += "<a href=\"" + name + "\">s</a>";
        files[name] = "<p>" + Noise(8192, static_cast<unsigned>(i)) + "</p>";
    }
    files["index.html"] = "<title>Start</title>" + links;
    return files;
}

class InFlight : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = NginxTls::Missing();
        if (!why.empty())
            GTEST_SKIP() << "no TLS test server: " << why;
        server = std::make_unique<NginxTls>(Site());
        // The run's client trusts the server's own certificate.
        ::setenv("PG_CA_FILE", server->CaFile().c_str(), 1);
        test::StoreDefaultSettings();
        WriteIntSetting(ESetting::Robots, 0);
        crawl.SetObserver(&surface);
    }
    void TearDown() override { ::unsetenv("PG_CA_FILE"); }

    std::string Url() const {
        return "https://127.0.0.1:" + std::to_string(server->Http2Port()) + "/index.html";
    }
    fs::path Folder() const {
        return cwd.Path() / ("127.0.0.1_" + std::to_string(server->Http2Port()));
    }
    // How often each address was asked for over HTTP/2, once nginx has
    // logged at least count requests (it may log one after its answer).
    std::map<std::string, int> Requests(std::size_t count) const {
        std::map<std::string, int> seen;
        Eventually([&] {
            seen.clear();
            std::size_t n = 0;
            for (const auto& line : server->Log())
                if (line.size() == 6 && line[0] == std::to_string(server->Http2Port())) {
                    EXPECT_EQ(line[2], "HTTP/2.0");
                    ++seen[line[4]];
                    ++n;
                }
            return n >= count;
        });
        return seen;
    }
    std::int64_t MostInFlight() const {
        std::int64_t most = 0;
        for (const CRunTotals& t : surface.TotalsSeen())
            most = std::max(most, t.inFlight);
        return most;
    }

    test::TempCwd cwd;
    std::unique_ptr<NginxTls> server;
    test::RecordingSurface surface;
    CCrawl crawl;
};

TEST_F(InFlight, MoreThanFiveRequestsInFlightCopyEveryFileOnce) {
    ASSERT_EQ(crawl.Run(Url()), kRunOk);
    EXPECT_EQ(crawl.Outcome(), kRunOk);
    const std::map<std::string, int> requests = Requests(1 + kFastPages + kSlowPages);
    EXPECT_EQ(requests.size(), static_cast<std::size_t>(1 + kFastPages + kSlowPages));
    for (const auto& [uri, times] : requests)
        EXPECT_EQ(times, 1) << uri;
    EXPECT_TRUE(fs::exists(Folder() / "f59.html"));
    EXPECT_TRUE(fs::exists(Folder() / "slow" / "s11.html"));
    EXPECT_GT(MostInFlight(), kWorkerCount);
    const std::string log = surface.CopyText(kLogBox);
    EXPECT_NE(log.find("The site answers over HTTP/2: up to 100 requests in flight at once."),
              std::string::npos)
        << log;
}

TEST_F(InFlight, CountLimitIsExactAtAWideWindow) {
    WriteIntSetting(ESetting::MaxCount, 40);
    ASSERT_EQ(crawl.Run(Url()), kRunOk);
    // Wait for any request that would overshoot to be logged too.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::size_t total = 0;
    for (const auto& [uri, times] : Requests(40))
        total += static_cast<std::size_t>(times);
    EXPECT_EQ(total, 40u);
}

TEST_F(InFlight, StopAndCancelReachTheFetchesInFlight) {
    crawl.Start(Url());
    // A slow page is in flight, shown on its row.
    int row = -1;
    std::string shown;
    ASSERT_TRUE(Eventually([&] {
        for (int i = 0; i < kWorkerCount && row < 0; ++i) {
            shown = surface.Row(i).label;
            if (shown.rfind("slow/", 0) == 0)
                row = i;
        }
        return row >= 0;
    }));
    crawl.Cancel(row);
    ASSERT_TRUE(Eventually(
        [&] { return surface.CopyText(kLogBox).find(": cancelled\r\n") != std::string::npos; }));
    crawl.Stop();
    crawl.Wait();
    EXPECT_EQ(crawl.Result(), kRunOk);
    EXPECT_EQ(crawl.Outcome(), kRunStopped);
    // The cancelled page is not saved, and the stopped ones are left for the
    // next run: a resume asks for what is missing and nothing twice.
    EXPECT_FALSE(fs::exists(Folder() / shown));
    std::set<std::string> missing;
    for (int i = 0; i < kSlowPages; ++i) {
        const std::string name = "slow/s" + std::to_string(i) + ".html";
        if (!fs::exists(Folder() / name) && name != shown)
            missing.insert("/" + name);
    }
    EXPECT_FALSE(missing.empty());
    surface.answerResume = true;
    ASSERT_EQ(crawl.Run(Url()), kRunOk);
    EXPECT_EQ(crawl.Outcome(), kRunOk);
    for (const std::string& uri : missing)
        EXPECT_TRUE(fs::exists(Folder() / uri.substr(1))) << uri;
    EXPECT_FALSE(fs::exists(Folder() / shown));
    // The stopped requests were cut off and asked again once; nothing else
    // was asked twice.
    std::map<std::string, int> asked;
    for (const auto& line : server->Log())
        if (line.size() == 6)
            ++asked[line[4]];
    for (const auto& [uri, times] : asked)
        EXPECT_LE(times, missing.count(uri) ? 2 : 1) << uri;
}

} // namespace
} // namespace pg
