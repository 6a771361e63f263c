// Two runs in one process at once, as a program that copies several sites
// would have them: each is stopped only through its own job, and each writes
// only into its own site folder, while the current directory stays where it
// was.

#include "job/DownloadJob.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

namespace pg {
namespace {

namespace fs = std::filesystem;
using test::LinkedPages;
using test::MiniSite;

std::set<std::string> Entries(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(TwoRuns, EachStopsOnlyWhenToldAndWritesOnlyIntoItsOwnFolder) {
    test::StoreDefaultSettings();
    test::TempCwd cwd;
    const fs::path before = fs::current_path();
    // Every page but the first after 300 ms: the slow run is still under
    // way when the quick one has finished.
    MiniSite slow(LinkedPages(30), 300);
    MiniSite quick(LinkedPages(3));
    test::RecordingSurface slowSurface, quickSurface;
    CDownloadJob slowJob, quickJob;
    slowJob.SetObserver(&slowSurface);
    quickJob.SetObserver(&quickSurface);

    slowJob.Arm();
    int slowResult = -1;
    std::thread slowRun([&] { slowResult = slowJob.Run(slow.Url().c_str()); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (slow.Requests().size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    quickJob.Arm();
    EXPECT_EQ(quickJob.Run(quick.Url().c_str()), kRunOk);
    EXPECT_EQ(quickJob.Outcome(), kRunOk);
    // The quick run's end stopped nothing of the other's.
    EXPECT_FALSE(slowJob.StopEvent().Test());
    slowJob.Stop();
    slowRun.join();
    EXPECT_EQ(slowResult, kRunOk);
    EXPECT_EQ(slowJob.Outcome(), kRunStopped);

    EXPECT_EQ(fs::current_path(), before);
    const std::string slowFolder = "127.0.0.1_" + std::to_string(slow.Server().Port());
    const std::string quickFolder = "127.0.0.1_" + std::to_string(quick.Server().Port());
    EXPECT_EQ(Entries(before), (std::set<std::string>{slowFolder, quickFolder}));
    EXPECT_EQ(Entries(before / quickFolder),
              (std::set<std::string>{"index.htm", "p0.htm", "p1.htm", "p2.htm", "project.cfg",
                                     "pagegatherer.log"}));
    const std::set<std::string> slowFiles = Entries(before / slowFolder);
    EXPECT_TRUE(slowFiles.count("project.cfg"));
    EXPECT_TRUE(slowFiles.count("index.htm"));
    EXPECT_LT(slowFiles.size(), 30u + 3u) << "stopped before the end";
}

} // namespace
} // namespace pg
