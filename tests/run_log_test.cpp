// The run's log file in the site folder: every run appends its header and
// its whole log, and a fresh start keeps the file.

#include "display/ProgressSurface.h"
#include "job/DownloadJob.h"
#include "job/RunLog.h"
#include "job/Settings.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <QSettings>
#include <QString>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Profile.h"

namespace pg {
namespace {

namespace fs = std::filesystem;

TEST(RunLog, GetsEveryLineAndBeginsEachHeaderOnALineOfItsOwn) {
    test::TempCwd cwd;
    CRunLog log;
    auto line = [](std::size_t i) { return "line " + std::to_string(i); };
    // More lines than a front end keeps: the file has them all.
    const std::size_t lines = kKeptLines + 3;
    ASSERT_EQ(log.Open(AT_FDCWD, kLogFileName, kLogFileName, "==== first run ===="), "");
    for (std::size_t i = 0; i < lines; ++i)
        ASSERT_EQ(log.Write(line(i)), "");
    ASSERT_EQ(log.Write("0:a.htm\n1:b.htm"), "");
    ASSERT_EQ(log.Close(), "");
    // A run that was killed in the middle of a line.
    std::ofstream(kLogFileName, std::ios::binary | std::ios::app) << "cut";
    ASSERT_EQ(log.Open(AT_FDCWD, kLogFileName, kLogFileName, "==== second run ===="), "");
    ASSERT_EQ(log.Write("last"), "");
    ASSERT_EQ(log.Close(), "");
    EXPECT_EQ(log.Write("after the run"), "");

    std::string expected = "==== first run ====\n";
    for (std::size_t i = 0; i < lines; ++i)
        expected += line(i) + "\n";
    expected += "0:a.htm\n1:b.htm\ncut\n==== second run ====\nlast\n";
    std::ifstream in(kLogFileName, std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(file.str(), expected);
}

TEST(RunLog, EachRunAppendsItsHeaderAndWholeLogToTheSiteFolder) {
    {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("Varnok software"),
                           QString::fromStdString(ApplicationName()));
        settings.remove(QString::fromLatin1(keys::kSection));
    }
    test::TempCwd cwd;
    test::MiniSite site(
        {{"/", {"text/html", "<a href=\"a.htm\">a</a>"}}, {"/a.htm", {"text/html", "<p>a</p>"}}});
    test::RecordingSurface surface;
    CDownloadJob job;
    job.SetObserver(&surface);
    const std::string url = site.Url("/");
    job.Arm();
    ASSERT_EQ(job.Run(url.c_str()), kRunOk);
    // Declining to continue sends the copy to the trash, but not its log.
    surface.answerResume = false;
    job.Arm();
    ASSERT_EQ(job.Run(url.c_str()), kRunOk);
    // Continuing it (nothing is left to fetch) appends a run of its own.
    surface.answerResume = true;
    job.Arm();
    ASSERT_EQ(job.Run(url.c_str()), kRunOk);

    const fs::path folder = cwd.Path() / ("127.0.0.1_" + std::to_string(site.Server().Port()));
    std::ifstream in(folder / kLogFileName, std::ios::binary);
    std::vector<std::string> headers, runs;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("====", 0) == 0) {
            headers.push_back(line);
            runs.emplace_back();
        } else if (!runs.empty()) {
            runs.back() += line + "\r\n";
        }
    }
    ASSERT_EQ(headers.size(), 3u);
    const char* const kinds[] = {" download: ", " download: ", " download continued: "};
    const char* const summaries[] = {"Download finished: 2 saved", "Download finished: 2 saved",
                                     "Download finished: 0 saved"};
    for (std::size_t i = 0; i < headers.size(); ++i) {
        // "==== 2025-01-31 23:59:59 +0100 download: URL ===="
        std::tm when{};
        const char* rest = strptime(headers[i].c_str(), "==== %Y-%m-%d %H:%M:%S %z", &when);
        ASSERT_NE(rest, nullptr) << headers[i];
        EXPECT_EQ(std::string(rest), kinds[i] + url + " ====");
        // Below each header, that run's lines up to its summary.
        EXPECT_NE(runs[i].find(summaries[i]), std::string::npos) << runs[i];
    }
    // Together, what the surface got.
    EXPECT_EQ(runs[0] + runs[1] + runs[2], surface.CopyText(kLogBox));
}

} // namespace
} // namespace pg
