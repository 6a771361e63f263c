// How fast a run asks: a worker's pause, the run's rate, an overloaded
// server's 429 and 503 answers, and a stop that ends any wait.

#include "job/DownloadJob.h"
#include "job/Pacing.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "support/LoggedSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace pg {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// "/" links to n pages.
std::string Index(int n) {
    std::string links;
    for (int i = 0; i < n; ++i)
        links += "<a href=\"p" + std::to_string(i) + ".htm\">p</a>\n";
    return "<html><body>" + links + "</body></html>";
}

class Pacing : public ::testing::Test {
protected:
    void SetUp() override {
        test::StoreDefaultSettings();
        job.SetObserver(&surface);
        job.SetOverride(ESetting::Robots, 0); // the requests counted are the pages'
    }
    void Run(const std::string& url) {
        job.Arm();
        job.Run(url.c_str());
    }
    fs::path Folder(int port) const { return cwd.Path() / ("127.0.0.1_" + std::to_string(port)); }
    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
};

TEST_F(Pacing, AWorkersPauseAndTheRunsRateShowInTheServersLog) {
    // With a pause, no six requests fall within one pause (five workers);
    // with a rate, no two within its spacing.
    struct Case {
        double pause, rate;
        std::size_t apart; // requests i and i + apart are a spacing apart
        double spacing;
    };
    // Spacings well above the scheduling delays of a loaded machine, which
    // the server's clock sees between two requests.
    const Case cases[] = {{0.3, 0, kWorkerCount, 0.3}, {0, 4, 1, 0.25}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pause);
        test::LoggedSite site([](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.path == "/" ? Index(14) : "<html>page</html>", "text/html");
        });
        job.SetOverride(ESetting::Pause, c.pause);
        job.SetOverride(ESetting::Rate, c.rate);
        Run(site.Url());
        const auto log = site.Log();
        ASSERT_EQ(log.size(), 15u) << surface.CopyText(kLogBox);
        // The server sees each request a little late, by a varying delay:
        // over the whole run that evens out, between two requests it may
        // not.
        for (std::size_t i = c.apart; i < log.size(); ++i)
            EXPECT_GE(test::SecondsBetween(log[i - c.apart].when, log[i].when), 0.5 * c.spacing)
                << i;
        const double spans = static_cast<double>((log.size() - 1) / c.apart);
        EXPECT_GE(test::SecondsBetween(log.front().when, log.back().when), 0.8 * spans * c.spacing);
    }
}

TEST_F(Pacing, TooManyRequestsWithRetryAfterIsAskedAgainAfterIt) {
    std::atomic<int> asked{0};
    test::LoggedSite site([&](const httplib::Request&, httplib::Response& res) {
        if (asked++ == 0) {
            res.status = 429;
            res.set_header("Retry-After", "1");
            res.set_content("slow down", "text/plain");
        } else {
            res.set_content("<html>at last</html>", "text/html");
        }
    });
    Run(site.Url("/a.htm"));
    const std::string log = surface.CopyText(kLogBox);
    const auto requests = site.Log();
    ASSERT_EQ(requests.size(), 2u) << log;
    EXPECT_GE(test::SecondsBetween(requests[0].when, requests[1].when), 0.9) << log;
    EXPECT_NE(log.find("-------------0: status 429, asked again in 1 second"), std::string::npos)
        << log;
    EXPECT_NE(log.find("Download finished: 1 saved, 0 failed,"), std::string::npos) << log;
    EXPECT_TRUE(fs::exists(Folder(site.Port()) / "a.htm"));
    EXPECT_EQ(job.Outcome(), 0);
}

TEST_F(Pacing, AServerUnavailableForEverFailsAfterTheRetries) {
    test::LoggedSite site([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/") {
            res.set_content("<html><a href=\"down.htm\">down</a></html>", "text/html");
            return;
        }
        res.status = 503;
        // An HTTP date in the past: asked again at once.
        res.set_header("Retry-After", "Wed, 21 Oct 2015 07:28:00 GMT");
        res.set_content("down", "text/plain");
    });
    Run(site.Url());
    const std::string log = surface.CopyText(kLogBox);
    EXPECT_EQ(site.Count("/down.htm"), 4) << log; // once and three times again
    EXPECT_NE(log.find("-------------1: failed: status 503"), std::string::npos) << log;
    EXPECT_NE(log.find("Download finished: 1 saved, 1 failed,"), std::string::npos) << log;
    std::ifstream project(Folder(site.Port()) / "project.cfg");
    std::string text((std::istreambuf_iterator<char>(project)), std::istreambuf_iterator<char>());
    // Recorded as failed, so that a later run asks again.
    const std::size_t line = text.rfind('\n', text.find(" down.htm"));
    ASSERT_NE(line, std::string::npos) << text;
    EXPECT_EQ(text[line + 1], '2') << text;
    EXPECT_EQ(job.Outcome(), 4);
}

TEST_F(Pacing, RetryAfterZeroHugeAndGarbageEachCostLittle) {
    // Each page answers 429 twice, then itself; the runs end well within
    // the hang guard (a "Retry-After: 0" once cost some 20 s an address,
    // a huge one ten minutes a try).
    struct Case {
        const char* retryAfter;
        int longestWait;
        const char* logged; // the wait the log names
    } cases[] = {
        {"0", 120, "asked again in 0 seconds"},
        {"86400", 1, "asked again in 1 second"},
        {"soon, please", 120, "asked again in 1 second"}, // the backoff's first wait
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        std::mutex m;
        std::map<std::string, int> asked;
        const int pages = c.retryAfter[0] == '0' ? 10 : 2;
        test::LoggedSite site([&](const httplib::Request& req, httplib::Response& res) {
            int n;
            {
                std::lock_guard lock(m);
                n = asked[req.path]++;
            }
            if (req.path != "/" && n < 2) {
                res.status = 429;
                res.set_header("Retry-After", c.retryAfter);
                res.set_content("slow down", "text/plain");
                return;
            }
            res.set_content(req.path == "/" ? Index(pages) : "<html>page</html>", "text/html");
        });
        job.SetOverride(ESetting::RetryWait, c.longestWait);
        surface.ClearTexts();
        const auto start = Clock::now();
        Run(site.Url());
        const double seconds = test::SecondsBetween(start, Clock::now());
        const std::string log = surface.CopyText(kLogBox);
        EXPECT_LT(seconds, 30) << log;
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(site.Log().size(), 1u + 3u * static_cast<std::size_t>(pages)) << log;
        EXPECT_NE(log.find("Download finished: " + std::to_string(pages + 1) + " saved, 0 failed,"),
                  std::string::npos)
            << log;
    }
}

TEST_F(Pacing, AServerThatAlwaysAnswers429EndsTheRunSoonWithEveryAddressResumable) {
    std::atomic<bool> healthy{false};
    test::LoggedSite site([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/" || healthy) {
            res.set_content(req.path == "/" ? Index(30) : "<html>page</html>", "text/html");
            return;
        }
        res.status = 429;
        res.set_header("Retry-After", "3600");
        res.set_content("slow down", "text/plain");
    });
    job.SetOverride(ESetting::RetryWait, 1);
    const auto start = Clock::now();
    Run(site.Url());
    const std::string log = surface.CopyText(kLogBox);
    EXPECT_LT(test::SecondsBetween(start, Clock::now()), 30) << log;
    EXPECT_NE(log.find("Download finished: 1 saved, 30 failed,"), std::string::npos) << log;
    EXPECT_EQ(job.Outcome(), 4);
    // Once a few addresses in a row had given up, the others were asked
    // once each.
    EXPECT_LT(site.Log().size(), 1u + 30u * 2u) << log;
    std::ifstream project(Folder(site.Port()) / "project.cfg");
    std::string line;
    int failed = 0;
    while (std::getline(project, line))
        failed += line.rfind("2d1 p", 0) == 0;
    EXPECT_EQ(failed, 30);

    // A resume asks for every one again.
    healthy = true;
    surface.answerResume = true;
    Run(site.Url());
    EXPECT_NE(surface.CopyText(kLogBox).find("Download finished: 30 saved, 0 failed,"),
              std::string::npos)
        << surface.CopyText(kLogBox);
}

TEST_F(Pacing, AStopEndsTheWaitForAnOverloadedServerAtOnce) {
    test::LoggedSite site([&](const httplib::Request&, httplib::Response& res) {
        res.status = 503;
        res.set_header("Retry-After", "3600");
        res.set_content("down", "text/plain");
    });
    job.SetOverride(ESetting::RetryWait, 3600);
    std::thread stopper([&] {
        while (site.Log().empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        job.Stop();
    });
    const auto start = Clock::now();
    Run(site.Url("/a.htm"));
    stopper.join();
    const std::string log = surface.CopyText(kLogBox);
    EXPECT_LT(test::SecondsBetween(start, Clock::now()), 10) << log;
    EXPECT_NE(log.find("asked again in 3600 seconds"), std::string::npos) << log;
    EXPECT_EQ(job.Outcome(), kRunStopped) << log;
    EXPECT_EQ(site.Log().size(), 1u);
}

TEST(PacingAlone, SpacingLowerBoundsAndAStopEndsAnyWait) {
    CEvent stop;
    CPacing pacing(stop);
    pacing.Configure(0.2, 0);
    // One worker waits out its own pause; another worker does not share it.
    auto start = Clock::now();
    ASSERT_TRUE(pacing.AwaitTurn(0, nullptr));
    ASSERT_TRUE(pacing.AwaitTurn(0, nullptr));
    EXPECT_GE(test::SecondsBetween(start, Clock::now()), 0.8 * 0.2);

    // The run's spacing holds across workers.
    pacing.Configure(0, 5);
    pacing.SetOverloadBudget(60);
    start = Clock::now();
    for (int worker = 0; worker < 3; ++worker)
        ASSERT_TRUE(pacing.AwaitTurn(worker, nullptr));
    EXPECT_GE(test::SecondsBetween(start, Clock::now()), 0.8 * 2 * 0.2);

    // An overloaded server doubles the spacing.
    pacing.SlowDown();
    const double once = pacing.Spacing();
    pacing.SlowDown();
    EXPECT_GE(once, 0.5);
    EXPECT_EQ(pacing.Spacing(), 2 * once);

    // The waits for overloaded servers share one budget a run: once it is
    // spent, no answer is waited for, whatever comes between.
    pacing.Configure(0, 0);
    EXPECT_FALSE(pacing.WaitsForOverload());
    pacing.SetOverloadBudget(5);
    EXPECT_TRUE(pacing.WaitsForOverload());
    EXPECT_EQ(pacing.TakeOverloadWait(3), 3);
    pacing.Answered();
    EXPECT_EQ(pacing.TakeOverloadWait(0), 0);
    EXPECT_EQ(pacing.TakeOverloadWait(3), 2);
    EXPECT_FALSE(pacing.WaitsForOverload());
    pacing.Answered();
    EXPECT_FALSE(pacing.WaitsForOverload());
    EXPECT_EQ(pacing.TakeOverloadWait(3), 0);

    // A ten-minute pause is cut short by the stop (and by the row's cancel).
    pacing.Configure(600, 0);
    ASSERT_TRUE(pacing.AwaitTurn(1, nullptr));
    CEvent cancel;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        cancel.Set();
    });
    EXPECT_FALSE(pacing.AwaitTurn(1, &cancel));
    canceller.join();
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.Set();
    });
    EXPECT_FALSE(pacing.AwaitTurn(1, nullptr));
    stopper.join();
}

} // namespace
} // namespace pg
