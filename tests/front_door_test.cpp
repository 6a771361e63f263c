// The engine's front door: a run on a thread of its own, stopped or with a
// fetch cancelled through the crawl alone, and a run on the caller's thread
// that takes a stop from its very start.

#include "display/ProgressSurface.h"
#include "run/Crawl.h"
#include "support/Eventually.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace pg {
namespace {

namespace fs = std::filesystem;
using test::Eventually;
using test::LinkedPages;
using test::MiniSite;

class FrontDoor : public testing::Test {
protected:
    void SetUp() override {
        test::StoreDefaultSettings();
        crawl.SetObserver(&surface);
    }
    fs::path Folder(MiniSite& site) const {
        return cwd.Path() / ("127.0.0.1_" + std::to_string(site.Server().Port()));
    }

    test::TempCwd cwd;
    test::RecordingSurface surface;
    CCrawl crawl;
};

TEST_F(FrontDoor, StartRunsOnAThreadOfItsOwnUntilStopped) {
    // Every page but the first after 300 ms: the run is caught half-way.
    MiniSite site(LinkedPages(30), 300);
    EXPECT_FALSE(crawl.Underway());
    std::atomic<int> told{-1};
    std::atomic<bool> overWhenTold{true}, overWhenEnded{false};
    crawl.Start(
        site.Url(),
        [&](ERunResult result) {
            told = result;
            overWhenTold = crawl.Over();
        },
        [&] { overWhenEnded = crawl.Over(); });
    EXPECT_TRUE(crawl.Underway());
    EXPECT_TRUE(crawl.Busy());
    ASSERT_TRUE(Eventually([&] { return site.Requests().size() >= 3; }));

    crawl.Stop();
    crawl.Wait();
    EXPECT_FALSE(crawl.Busy());
    EXPECT_TRUE(crawl.Over());
    EXPECT_FALSE(crawl.Underway());
    EXPECT_EQ(told, kRunOk);
    EXPECT_FALSE(overWhenTold);
    EXPECT_TRUE(overWhenEnded);
    EXPECT_EQ(crawl.Result(), kRunOk);
    EXPECT_EQ(crawl.Outcome(), kRunStopped);
    EXPECT_LT(site.Requests().size(), 31u);
    EXPECT_TRUE(fs::exists(Folder(site) / "project.cfg"));
    EXPECT_EQ(surface.Totals().phase, ERunPhase::Ended);
}

TEST_F(FrontDoor, CancelEndsTheFetchItsRowShowsAndTheRunGoesOn) {
    MiniSite site(LinkedPages(6), 500);
    crawl.Start(site.Url());
    // The row that shows p3.htm while the server waits to answer it.
    int row = -1;
    ASSERT_TRUE(Eventually([&] {
        for (int i = 0; i < kWorkerCount && row < 0; ++i)
            if (surface.Row(i).label == "p3.htm")
                row = i;
        return row >= 0;
    }));
    crawl.Cancel(row);
    crawl.Wait();

    EXPECT_EQ(crawl.Result(), kRunOk);
    EXPECT_EQ(crawl.Outcome(), kRunOk);
    int saved = 0;
    for (const CFetchReport& report : surface.Reports()) {
        const bool p3 = report.address == site.Url("/p3.htm");
        EXPECT_EQ(report.outcome, p3 ? EFetchOutcome::Cancelled : EFetchOutcome::Saved)
            << report.address;
        saved += report.outcome == EFetchOutcome::Saved;
    }
    EXPECT_EQ(saved, 6);
    EXPECT_FALSE(fs::exists(Folder(site) / "p3.htm"));
    EXPECT_TRUE(fs::exists(Folder(site) / "p4.htm"));
}

TEST_F(FrontDoor, RunTakesAStopFromItsStartAndTheNextRunIsArmedAgain) {
    MiniSite site(LinkedPages(3));
    // Stopped as soon as it is under way: no fetch is made.
    EXPECT_EQ(crawl.Run(site.Url(), [&] { crawl.Stop(); }), kRunOk);
    EXPECT_EQ(crawl.Outcome(), kRunStopped);
    EXPECT_TRUE(site.Requests().empty());
    EXPECT_FALSE(crawl.Underway());

    // A stop between runs is not kept: the next run continues the copy.
    crawl.Stop();
    EXPECT_EQ(crawl.Run(site.Url()), kRunOk);
    EXPECT_EQ(crawl.Outcome(), kRunOk);
    EXPECT_EQ(site.Requests().size(), 4u);

    // A run that ends before it begins leaves the crawl stopped too.
    EXPECT_EQ(crawl.Run(""), kRunError);
    EXPECT_EQ(crawl.RunError(), "no address was given");
    EXPECT_FALSE(crawl.Underway());
}

} // namespace
} // namespace pg
