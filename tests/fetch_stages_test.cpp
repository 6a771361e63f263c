// The transfers and the page work of a run are separate stages: any number
// of lanes and page workers copies the same site, each file once, and the
// run ends only when no fetch alive can add to the list any more.

#include "job/DownloadJob.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

namespace pg {
namespace {

namespace fs = std::filesystem;

// A chain two pages deep under a fan: a lane that finds the list empty
// while a page is still in its page work must wait for its links.
std::map<std::string, test::Page> ChainedPages() {
    std::map<std::string, test::Page> pages;
    std::string fan;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i);
        fan += "<a href=\"" + name + ".htm\">x</a>";
        pages["/" + name + ".htm"] = {"text/html", "<a href=\"" + name + "-deep.htm\">y</a>"};
        pages["/" + name + "-deep.htm"] = {"text/html", "<img src=\"" + name + ".png\">"};
        pages["/" + name + ".png"] = {"image/png", "PNG"};
    }
    pages["/"] = {"text/html", "<a href=\"start.htm\">start</a>"};
    pages["/start.htm"] = {"text/html", fan};
    return pages;
}

struct CStageSizes {
    int lanes;
    int pageWorkers;
};

class FetchStages : public ::testing::TestWithParam<CStageSizes> {};

TEST_P(FetchStages, CopyTheWholeSiteOnceWhateverTheirSizes) {
    test::StoreDefaultSettings();
    test::TempCwd cwd;
    test::MiniSite site(ChainedPages());
    test::RecordingSurface surface;
    CDownloadJob job;
    job.SetObserver(&surface);
    job.SetFetchStages(GetParam().lanes, GetParam().pageWorkers);
    job.Arm();
    ASSERT_EQ(job.Run(site.Url().c_str()), kRunOk);
    EXPECT_EQ(job.Outcome(), kRunOk);

    const fs::path folder = "127.0.0.1_" + std::to_string(site.Server().Port());
    for (int i = 0; i < 6; ++i) {
        const std::string name = "p" + std::to_string(i);
        EXPECT_TRUE(fs::exists(folder / (name + "-deep.htm"))) << name;
        EXPECT_TRUE(fs::exists(folder / (name + ".png"))) << name;
    }
    // Every address once: 2 + 6 * 3 files.
    EXPECT_EQ(site.Requests().size(), 20u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FetchStages,
                         ::testing::Values(CStageSizes{1, 1}, CStageSizes{1, 5}, CStageSizes{5, 1},
                                           CStageSizes{5, 0}, CStageSizes{5, 5}),
                         [](const auto& info) {
                             return std::to_string(info.param.lanes) + "lanes" +
                                    std::to_string(info.param.pageWorkers) + "workers";
                         });

} // namespace
} // namespace pg
