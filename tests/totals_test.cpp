// The run's totals and the report of each fetch: the figures of a known run
// as the surface gets them, the meter's rates and estimate, and the texts
// the front ends print (the status line, JSON).

#include "display/ProgressSurface.h"
#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pg {
namespace {

namespace fs = std::filesystem;

// The home page links to four addresses in this order: a.htm, b.htm, gone.htm (absent from the
// site) and bad.htm. That order is the order of the expected reports below.
const std::string kHome = "<html><head><title>Home</title></head><body>"
                          "<a href=\"a.htm\">a</a> <a href=\"b.htm\">b</a> "
                          "<a href=\"gone.htm\">gone</a> <a href=\"bad.htm\">bad</a></body></html>";
const std::string kPageA = "<html><body>page a</body></html>";
const std::string kPageB = "<html><body>page b, a little longer</body></html>";

// Two pages besides the home page, a missing one (404) and one the server
// fails on (500).
const std::map<std::string, test::Page> kKnownSite = {{"/", {"text/html", kHome}},
                                                      {"/a.htm", {"text/html", kPageA}},
                                                      {"/b.htm", {"text/html", kPageB}},
                                                      {"/bad.htm", {"text/html", "", 500}}};

// Removes the application's whole settings section from the user's native store, so that overrides
// from an earlier test are not carried into this run.
void ClearSettings() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                       QStringLiteral("Varnok software"),
                       QString::fromStdString(ApplicationName()));
    settings.remove(QString::fromLatin1(keys::kSection));
}

TEST(Totals, AKnownRunGivesItsFiguresAndReportsEveryFetch) {
    struct Case {
        int maxCount;
        // With maxCount 0, all five addresses are fetched: three pages are saved, the 404 is
        // skipped and the 500 fails. With 2, only the home page and a.htm are fetched.
        std::int64_t saved, skipped, failed, queued;
    };
    const Case cases[] = {
        {0, 3, 1, 1, 0},
        // Two fetches (the home page and a.htm); three addresses stay queued.
        {2, 2, 0, 0, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("max count " + std::to_string(c.maxCount));
        ClearSettings();
        test::TempCwd cwd;
        test::MiniSite site(kKnownSite);
        test::RecordingSurface surface;
        CDownloadJob job;
        // The observer is set before Arm and Run, so that the first, emptied state of the totals
        // is recorded as well.
        job.SetObserver(&surface);
        job.SetOverride(ESetting::MaxCount, c.maxCount);
        job.Arm();
        ASSERT_EQ(job.Run(site.Url().c_str()), 0);

        const std::string folder =
            (cwd.Path() / ("127.0.0.1_" + std::to_string(site.Server().Port()))).string();
        const std::vector<CRunTotals> seen = surface.TotalsSeen();
        // At least the first state (Idle) and the last state (Ended) are needed for the checks
        // below.
        ASSERT_GE(seen.size(), 2u);
        // Emptied first; the figures only grow while the run goes on.
        EXPECT_EQ(seen.front().phase, ERunPhase::Idle);
        // The loop compares each middle state with the next one, the last state included, so
        // Finished() and bytes must never drop from one state to the next.
        for (std::size_t i = 1; i + 1 < seen.size(); ++i) {
            EXPECT_EQ(seen[i].phase, ERunPhase::Running);
            EXPECT_GE(seen[i + 1].Finished(), seen[i].Finished());
            EXPECT_GE(seen[i + 1].bytes, seen[i].bytes);
        }
        const CRunTotals& end = seen.back();
        EXPECT_EQ(end.phase, ERunPhase::Ended);
        EXPECT_EQ(end.saved, c.saved);
        EXPECT_EQ(end.skipped, c.skipped);
        EXPECT_EQ(end.failed, c.failed);
        EXPECT_EQ(end.cancelled, 0);
        EXPECT_EQ(end.queued, c.queued);
        // The home page and a.htm are always saved; b.htm only when all three pages are. With
        // maxCount 2, this is kHome.size() + kPageA.size().
        const std::int64_t bytes = static_cast<std::int64_t>(kHome.size() + kPageA.size() +
                                                             (c.saved == 3 ? kPageB.size() : 0));
        EXPECT_EQ(end.bytes, bytes);
        EXPECT_EQ(end.folder, folder);
        // rfind at position 0 is a prefix test: the summary must begin with these counts and
        // bytes, and whatever follows the bytes is not compared.
        EXPECT_EQ(end.summary.rfind("Download finished: " + std::to_string(c.saved) + " saved, " +
                                        std::to_string(c.failed) + " failed, " +
                                        std::to_string(c.skipped) + " skipped, 0 cancelled, " +
                                        std::to_string(bytes) + " bytes, ",
                                    0),
                  0u)
            << end.summary;
        // After the run, the surface's current totals carry the same summary as the last recorded
        // state.
        EXPECT_EQ(surface.Totals().summary, end.summary);

        std::vector<CFetchReport> reports = surface.Reports();
        // The reports are sorted by number, so that they line up by position with the expected
        // rows.
        std::sort(reports.begin(), reports.end(),
                  [](const CFetchReport& a, const CFetchReport& b) { return a.number < b.number; });
        struct Expected {
            const char* path;
            EFetchOutcome outcome;
            int status;
            std::size_t bytes;
            const char* file;
            const char* reason;
        };
        // The expected rows are listed by fetch number. The home page is saved as index.htm, the
        // 404 is Skipped with no reason, and the 500 is Failed with the reason "status 500".
        const std::vector<Expected> all = {
            {"", EFetchOutcome::Saved, 200, kHome.size(), "index.htm", ""},
            {"a.htm", EFetchOutcome::Saved, 200, kPageA.size(), "a.htm", ""},
            {"b.htm", EFetchOutcome::Saved, 200, kPageB.size(), "b.htm", ""},
            {"gone.htm", EFetchOutcome::Skipped, 404, 0, "", ""},
            {"bad.htm", EFetchOutcome::Failed, 500, 0, "", "status 500"},
        };
        const std::size_t fetched =
            c.maxCount > 0 ? static_cast<std::size_t>(c.maxCount) : all.size();
        ASSERT_EQ(reports.size(), fetched);
        for (std::size_t i = 0; i < fetched; ++i) {
            const Expected& e = all[i];
            const CFetchReport& r = reports[i];
            SCOPED_TRACE(e.path);
            EXPECT_EQ(r.number, static_cast<int>(i));
            EXPECT_EQ(r.address, site.Url("/" + std::string(e.path)));
            EXPECT_EQ(r.outcome, e.outcome);
            EXPECT_EQ(r.status, e.status);
            EXPECT_EQ(r.bytes, static_cast<std::int64_t>(e.bytes));
            // A saved fetch names its file inside the site folder; a fetch that saved nothing has
            // an empty file.
            EXPECT_EQ(r.file, *e.file ? folder + "/" + e.file : std::string());
            EXPECT_EQ(r.reason, e.reason);
            // The reported path must exist on disk as a regular file.
            if (!r.file.empty()) {
                EXPECT_TRUE(fs::is_regular_file(r.file));
            }
        }
        // Neither case reports errors: the 404 and the 500 reach the surface only as fetch
        // reports.
        EXPECT_TRUE(surface.Errors().empty());
    }
}

// A project.cfg whose site line names another origin makes Run refuse the folder: it returns 1 and
// fetches nothing.
TEST(Totals, ErrorsOfTheRunReachTheSurfaceApartFromTheLog) {
    ClearSettings();
    test::TempCwd cwd;
    test::MiniSite site(kKnownSite);
    // The folder holds another site's copy: nothing is fetched.
    const fs::path folder = cwd.Path() / ("127.0.0.1_" + std::to_string(site.Server().Port()));
    fs::create_directories(folder);
    {
        std::FILE* f = std::fopen((folder / "project.cfg").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("#site http://example.org:80/\n1\n1 \n", f);
        std::fclose(f);
    }
    test::RecordingSurface surface;
    CDownloadJob job;
    job.SetObserver(&surface);
    job.Arm();
    EXPECT_EQ(job.Run(site.Url().c_str()), 1);
    const std::string line = "The folder " + folder.string() +
                             " holds a copy of another site (http://example.org:80/); nothing "
                             "was changed.\r\n";
    // The refusal reaches the surface once through ErrorReported, with its "\r\n" kept, and the
    // same line also appears in the log box.
    EXPECT_EQ(surface.Errors(), std::vector<std::string>{line});
    EXPECT_NE(surface.CopyText(kLogBox).find(line), std::string::npos);
    // The phase is still Idle, since the refused run never started.
    EXPECT_EQ(surface.Totals().phase, ERunPhase::Idle);
}

TEST(Totals, TheMeterFollowsTheRecentPaceAndEstimatesOnlyADrainingQueue) {
    // Counts sampled once a second: files finish at one pace for the first
    // ten seconds and at another after, each of 1000 bytes; the queue starts
    // at queued and changes by slope a second (never below 0).
    struct Case {
        const char* name;
        int seconds;
        int paceBefore, paceAfter;
        int queued, slope;
        ERunPhase last;
        // Worked case: with 20 seconds at paces 1 then 5, the count of saved files reaches 10 + 5
        // × 10 = 60 and the queue reaches 200 − 40 = 160. A secondsLeft of -1 means no estimate.
        // It is given only while the queue shrinks and is not empty, and only after more than 4
        // seconds of samples: "soon told" gives 44 / 1 = 44.
        double filesPerSecond, secondsLeft;
    };
    const Case cases[] = {
        // The rate is the recent one; the queue drains 2/s: 160 / 2.
        {"speeds up, queue drains", 20, 1, 5, 200, -2, ERunPhase::Running, 5, 80},
        {"queue grows", 20, 1, 1, 10, 5, ERunPhase::Running, 1, -1},
        {"queue holds still", 20, 1, 1, 50, 0, ERunPhase::Running, 1, -1},
        {"too early to tell", 4, 1, 1, 50, -1, ERunPhase::Running, 1, -1},
        {"soon told", 6, 1, 1, 50, -1, ERunPhase::Running, 1, 44},
        {"queue empty", 20, 1, 1, 15, -1, ERunPhase::Running, 1, -1},
        // Ended: the whole run's average (60 files in 20 s), no estimate.
        {"ended", 20, 1, 5, 200, -2, ERunPhase::Ended, 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTotalsMeter meter;
        CRunTotals t;
        // One sample per second from 0 to seconds inclusive; only the last sample may carry the
        // case's final phase.
        for (int s = 0; s <= c.seconds; ++s) {
            CRunTotals sample;
            sample.phase = s == c.seconds ? c.last : ERunPhase::Running;
            // Files finish at paceBefore a second up to second 10 and at paceAfter after it, so
            // second 12 at paces 1 and 5 gives 10 + 10 = 20.
            sample.saved = s <= 10 ? c.paceBefore * s : 10 * c.paceBefore + c.paceAfter * (s - 10);
            sample.bytes = 1000 * sample.saved;
            sample.queued = std::max(0, c.queued + c.slope * s);
            // The meter keeps its history across calls, which is why each case uses a fresh meter;
            // the second argument is the sample's time in seconds.
            t = meter.Measure(sample, s);
        }
        // The first sample was at time 0, so the elapsed time equals the last sample's time.
        EXPECT_DOUBLE_EQ(t.elapsed, c.seconds);
        EXPECT_DOUBLE_EQ(t.filesPerSecond, c.filesPerSecond);
        // Each file is 1000 bytes, so the byte rate is always 1000 times the file rate.
        EXPECT_DOUBLE_EQ(t.bytesPerSecond, 1000 * c.filesPerSecond);
        EXPECT_DOUBLE_EQ(t.secondsLeft, c.secondsLeft);
    }
}

TEST(Totals, SizesTimesAndTheStatusLine) {
    // Negative sizes show as 0 B, and sizes under 1024 show in bytes. The unit is chosen after
    // rounding, so 1048575 gives "1.0 MB". 10 MB + 300 KB is about 10.29 MB, shown as "10.3 MB",
    // while 150 MB is shown with no decimal.
    const std::pair<std::int64_t, const char*> sizes[] = {
        {-5, "0 B"},
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KB"},
        {1536, "1.5 KB"},
        {1048575, "1.0 MB"}, // not "1024 KB"
        {10 * 1048576 + 300 * 1024, "10.3 MB"},
        {150 * 1048576LL, "150 MB"},
        {5 * 1073741824LL, "5.0 GB"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(FormatBytes(bytes), text) << bytes;

    // A negative time gives empty text, and fractions are cut rather than rounded (7.9 gives
    // 0:07). 3723 = 3600 + 2 × 60 + 3 gives 1:02:03, and hours are not folded into days (360000
    // gives 100:00:00).
    const std::pair<double, const char*> times[] = {
        {-1, ""},       {0, "0:00"},       {7.9, "0:07"},
        {754, "12:34"}, {3723, "1:02:03"}, {360000, "100:00:00"},
    };
    for (const auto& [seconds, text] : times)
        EXPECT_EQ(FormatDuration(seconds), text) << seconds;

    CRunTotals t;
    // A default CRunTotals formats as empty text.
    EXPECT_EQ(FormatTotals(t), "");
    t.phase = ERunPhase::Running;
    t.saved = 12;
    t.failed = 1;
    t.skipped = 4;
    t.queued = 340;
    // 3565158 / 1048576 ≈ 3.4, and the byte rate 1258291.2 is exactly 1.2 × 1048576.
    t.bytes = 3565158; // 3.4 MB
    t.bytesPerSecond = 1258291.2;
    t.filesPerSecond = 25;
    t.elapsed = 42.5;
    // The 4 skipped files are not shown in the status line, and no "left" part appears before
    // secondsLeft is set.
    EXPECT_EQ(FormatTotals(t), "12 saved, 340 queued, 1 failed, 3.4 MB, 1.2 MB/s, 25.0 files/s, "
                               "0:42 elapsed");
    // 70 seconds is written as "about 1:10 left".
    t.secondsLeft = 70;
    EXPECT_EQ(FormatTotals(t), "12 saved, 340 queued, 1 failed, 3.4 MB, 1.2 MB/s, 25.0 files/s, "
                               "0:42 elapsed, about 1:10 left");
    // Once the run has ended, the estimate is dropped even though secondsLeft is still 70.
    t.phase = ERunPhase::Ended;
    EXPECT_EQ(FormatTotals(t), "12 saved, 340 queued, 1 failed, 3.4 MB, 1.2 MB/s, 25.0 files/s, "
                               "0:42 elapsed");
    // An update counts what it has checked, unchanged files first of all.
    t.update = true;
    t.checked = 300;
    t.unchanged = 290;
    EXPECT_EQ(FormatTotals(t), "300 checked, 290 unchanged, 12 saved, 340 queued, 1 failed, "
                               "3.4 MB, 1.2 MB/s, 25.0 files/s, 0:42 elapsed");
}

TEST(Totals, JsonTextIsValidForAnyBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain/path.htm?a=1&b=2", R"("plain/path.htm?a=1&b=2")"},
        {R"(say "hi" \ there)", R"("say \"hi\" \\ there")"},
        {std::string("a\0b\n\t\x1f\x7f", 7), R"("a\u0000b\u000a\u0009\u001f\u007f")"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
         "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
        // Not UTF-8: each byte as its Latin-1 character.
        {"caf\xe9", R"("caf\u00e9")"},
        {"\xc0\xaf", R"("\u00c0\u00af")"},                     // overlong
        {"\xed\xa0\x80", R"("\u00ed\u00a0\u0080")"},           // a surrogate
        {"\xe2\x82", R"("\u00e2\u0082")"},                     // cut short
        {"\xf4\x90\x80\x80", R"("\u00f4\u0090\u0080\u0080")"}, // past U+10FFFF
        {"\x80x\xff", R"("\u0080x\u00ff")"},
    };
    for (const auto& [text, json] : cases)
        EXPECT_EQ(JsonQuoted(text), json);

    // The fields in order are number, address, outcome, status, bytes, file and reason. The empty
    // reason is left out of the saved report's JSON.
    CFetchReport saved{
        3, "http://127.0.0.1:8080/a.htm", EFetchOutcome::Saved, 200, 512, "/tmp/x/a.htm", ""};
    EXPECT_EQ(FetchJson(saved),
              R"({"number":3,"address":"http://127.0.0.1:8080/a.htm",)"
              R"("outcome":"saved","status":200,"bytes":512,"file":"/tmp/x/a.htm"})");
    // A status of 0 and an empty file are written as null, and a reason that is present is
    // written.
    CFetchReport failed{4, "http://h/b", EFetchOutcome::Failed, 0, 0, "", "timed out"};
    EXPECT_EQ(FetchJson(failed), R"({"number":4,"address":"http://h/b","outcome":"failed",)"
                                 R"("status":null,"bytes":0,"file":null,"reason":"timed out"})");
    CRunTotals t;
    t.saved = 2;
    t.failed = 1;
    t.bytes = 99;
    t.elapsed = 1.24;
    // The second argument is written as exit_status. Seconds keep one decimal (1.24 gives 1.2), an
    // empty folder is null, and the update counts are left out while update is false.
    EXPECT_EQ(SummaryJson(t, 4), R"({"summary":{"saved":2,"skipped":0,"failed":1,"cancelled":0,)"
                                 R"("queued":0,"bytes":99,"seconds":1.2,"folder":null,)"
                                 R"("exit_status":4}})");
    t.update = true;
    t.checked = 7;
    t.unchanged = 3;
    t.updated = 1;
    t.repaired = 2;
    t.added = 4;
    t.gone = 1;
    // With update set, the six update counts come just before exit_status, and the added count is
    // written under the key "new".
    EXPECT_EQ(SummaryJson(t, 0), R"({"summary":{"saved":2,"skipped":0,"failed":1,"cancelled":0,)"
                                 R"("queued":0,"bytes":99,"seconds":1.2,"folder":null,)"
                                 R"("checked":7,"unchanged":3,"updated":1,"repaired":2,"new":4,)"
                                 R"("gone":1,"exit_status":0}})");
}

} // namespace
} // namespace pg
