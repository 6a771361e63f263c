/*
 * Tests for the foundation pieces, each group standing alone: settings read from the user's
 * profile into a run's snapshot, CEvent signalling within and across threads, CProgressBar
 * clamping and wrapping, the recording surface's text boxes under concurrent appends and trimming,
 * and CWorkerRows passing row changes to an observer. The settings tests share one profile
 * section, which SetUp removes before each test so no test sees another's stored values.
 */
#include "display/ProgressSurface.h"
#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "job/WorkerRows.h"
#include "platform/Event.h"
#include "platform/Profile.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pg {
namespace {

// ---- Settings profile and the run's snapshot ----

class SettingsTest : public testing::Test {
protected:
    // Every test starts from a profile without the section.
    void SetUp() override {
        // Opens the user-scope profile in the platform's native format, named by organisation and
        // ApplicationName(), which ProfileIsTheUsersSettingsFile expects to find as an INI file.
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("Varnok software"),
                           QString::fromStdString(ApplicationName()));
        settings.remove(QString::fromLatin1(keys::kSection));
        // sync pushes the removal to storage before the test writes or reads the profile.
        settings.sync();
    }
};

// With the section gone, each snapshot field takes its default: counts, range, size and level 0,
// text on, every other flag off, and the history key falls back to the default passed in.
TEST_F(SettingsTest, AbsentKeysGiveTheDefaults) {
    CDownloadJob job;
    job.ReadSettings();
    EXPECT_EQ(job.Settings().maxCount, 0);
    EXPECT_EQ(job.Settings().rangeFrom, 0);
    EXPECT_EQ(job.Settings().rangeTo, 0);
    EXPECT_TRUE(job.Settings().text);
    EXPECT_FALSE(job.Settings().others);
    EXPECT_EQ(job.Settings().fileSizeKB, 0);
    EXPECT_FALSE(job.Settings().showLink);
    EXPECT_FALSE(job.Settings().showThread);
    EXPECT_FALSE(job.Settings().image);
    EXPECT_FALSE(job.Settings().diffRoot);
    EXPECT_EQ(job.Settings().level, 0);
    EXPECT_EQ(GetProfileString(keys::kSection, keys::kHistory, keys::kHistoryDefault),
              keys::kHistoryDefault);
}

// Each row is a stored value and the value the snapshot must hold; negatives for counts, range and
// size come through unchanged, while level -1 reads as 0.
TEST_F(SettingsTest, StoredValuesReachTheSnapshot) {
    struct Case {
        const char* key;
        int stored;
        ESetting id;
        int expected;
    } cases[] = {
        {"MaxCount", -5, ESetting::MaxCount, -5}, {"RangeFrom", -5, ESetting::RangeFrom, -5},
        {"RangeTo", 40, ESetting::RangeTo, 40},   {"text", 0, ESetting::Text, 0},
        {"others", 1, ESetting::Others, 1},       {"file size", -5, ESetting::FileSize, -5},
        {"show link", 1, ESetting::ShowLink, 1},  {"show thread", 1, ESetting::ShowThread, 1},
        {"image", 1, ESetting::Image, 1},         {"diff root", 1, ESetting::DiffRoot, 1},
        {"level", -1, ESetting::Level, 0}, // never below 0
    };
    // All keys are written before a single ReadSettings, so one read must pick up every key.
    for (const Case& c : cases)
        ASSERT_TRUE(WriteProfileInt(keys::kSection, c.key, c.stored));
    CDownloadJob job;
    job.ReadSettings();
    for (const Case& c : cases)
        EXPECT_EQ(test::SnapshotValue(job.Settings(), Setting(c.id)), SettingValue(c.expected))
            << c.key;
}

// A value that is no number reads as the default: "yes please" leaves text on and an empty
// MaxCount gives 0, while "1" written as a string still reads as the number 1.
TEST_F(SettingsTest, ValueThatIsNoNumberReadsAsTheDefault) {
    ASSERT_TRUE(WriteProfileString(keys::kSection, "text", "yes please"));
    ASSERT_TRUE(WriteProfileString(keys::kSection, "MaxCount", ""));
    ASSERT_TRUE(WriteProfileString(keys::kSection, "level", "1"));
    CDownloadJob job;
    job.ReadSettings();
    EXPECT_TRUE(job.Settings().text);
    EXPECT_EQ(job.Settings().maxCount, 0);
    EXPECT_EQ(job.Settings().level, 1);
}

TEST_F(SettingsTest, HistoryRoundTrips) {
    // Spaces, quotes, '?' and '&' must survive the write and the read unchanged.
    const std::string typed = "http://www.example.org/dir/start page.htm?a=1&b=\"2\"";
    ASSERT_TRUE(WriteProfileString(keys::kSection, keys::kHistory, typed));
    EXPECT_EQ(GetProfileString(keys::kSection, keys::kHistory, keys::kHistoryDefault), typed);
}

TEST_F(SettingsTest, ProfileIsTheUsersSettingsFile) {
    ASSERT_TRUE(WriteProfileInt(keys::kSection, "MaxCount", 7));
    // The test environment must set XDG_CONFIG_HOME, else this assertion stops the test.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    ASSERT_NE(config, nullptr);
    std::filesystem::path file =
        std::filesystem::path(config) / "Varnok software" / (ApplicationName() + ".conf");
    ASSERT_TRUE(std::filesystem::exists(file)) << file;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    // The key must follow the section header directly, which holds because SetUp removed the
    // section and MaxCount is the only key written.
    EXPECT_NE(text.str().find("[Settings]\nMaxCount=7\n"), std::string::npos) << text.str();
}

// ---- Events ----

TEST(Event, SetResetAndTest) {
    // b is built set; setting a twice leaves it simply set, and WaitFor with zero time only polls.
    CEvent a, b(true);
    EXPECT_FALSE(a.Test());
    EXPECT_TRUE(b.Test());
    a.Set();
    a.Set();
    EXPECT_TRUE(a.Test());
    a.Reset();
    EXPECT_FALSE(a.Test());
    EXPECT_FALSE(a.WaitFor(std::chrono::milliseconds(0)));
    EXPECT_TRUE(b.WaitFor(std::chrono::milliseconds(0)));
}

TEST(Event, WaitWakesWhenAnotherThreadSets) {
    CEvent event;
    std::thread setter([&] { event.Set(); });
    // Wait returns whether the setter runs before or after it starts, since the event stays set
    // once set.
    event.Wait();
    EXPECT_TRUE(event.Test());
    setter.join();
}

// TestAll is true only while all three are set together; resetting b makes it false again.
TEST(Event, TestAllWantsEveryEventAtOnce) {
    CEvent a, b, c;
    const CEvent* all[] = {&a, &b, &c};
    EXPECT_FALSE(CEvent::TestAll(all));
    a.Set();
    b.Set();
    EXPECT_FALSE(CEvent::TestAll(all));
    c.Set();
    EXPECT_TRUE(CEvent::TestAll(all));
    b.Reset();
    EXPECT_FALSE(CEvent::TestAll(all));
}

TEST(Event, WaitAllReturnsOnlyWhenAllAreSetTogether) {
    CEvent a, b, started;
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        const CEvent* both[] = {&a, &b};
        started.Set();
        CEvent::WaitAll(both);
        returned = true;
    });
    // a is reset before b is set, so the pair is never set at once; the 50 ms sleep gives the
    // waiter time to return wrongly, and only setting a again lets it finish.
    started.Wait();
    // Each is set once, but never both at the same moment.
    a.Set();
    a.Reset();
    b.Set();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(returned);
    a.Set();
    waiter.join();
    EXPECT_TRUE(returned);
}

TEST(Event, WaitAnyWakesOnEitherAndTimesOutOnNeither) {
    CEvent a, b;
    const CEvent* either[] = {&a, &b};
    // With neither set, the 10 ms wait times out false; b set from another thread must wake the
    // one-minute wait early.
    EXPECT_FALSE(CEvent::WaitAny(either, std::chrono::milliseconds(10)));
    std::thread setter([&] { b.Set(); });
    EXPECT_TRUE(CEvent::WaitAny(either, std::chrono::minutes(1)));
    setter.join();
    EXPECT_TRUE(b.Test());
}

// ---- Progress bar and surface ----

TEST(ProgressBar, Defaults) {
    // A fresh bar has range 0 to 100, position 0 and step 10.
    CProgressBar bar;
    EXPECT_EQ(bar.Low(), 0);
    EXPECT_EQ(bar.High(), 100);
    EXPECT_EQ(bar.Pos(), 0);
    EXPECT_EQ(bar.Step(), 10);
}

TEST(ProgressBar, RangeAndPositionsStayInside) {
    CProgressBar bar;
    bar.SetRange32(0, 3000);
    EXPECT_EQ(bar.Low(), 0);
    EXPECT_EQ(bar.High(), 3000);
    struct Case {
        int set;
        int shown;
    } cases[] = {{0, 0}, {1024, 1024}, {3000, 3000}, {3001, 3000}, {-1, 0}, {2147483647, 3000}};
    for (const Case& c : cases) {
        bar.SetPos(c.set);
        EXPECT_EQ(bar.Pos(), c.shown) << c.set;
    }
    // A range that shrinks below the position takes the position with it.
    bar.SetPos(2000);
    bar.SetRange32(0, 100);
    EXPECT_EQ(bar.Pos(), 100);
}

// From 0 with step 10 the bar climbs to 100, and the step past the top wraps to the bottom, 0,
// then 10.
TEST(ProgressBar, StepWrapsToTheBottomPastTheTop) {
    CProgressBar bar;
    std::vector<int> seen;
    for (int i = 0; i < 12; ++i) {
        bar.StepIt();
        seen.push_back(bar.Pos());
    }
    EXPECT_EQ(seen, (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
    // At the int maximum one more step would overflow, yet the bar must still wrap to the bottom,
    // 5.
    bar.SetRange32(5, 2147483647);
    bar.SetPos(2147483647);
    bar.StepIt();
    EXPECT_EQ(bar.Pos(), 5);
}

// Two threads each append 2000 lines of 62 bytes, 60 letters plus CRLF, for 248000 bytes; stepping
// through the log in 62-byte strides proves no line was split by the other thread. The size check
// needs kKeptLines to be at least 4000 so nothing is dropped.
TEST(ProgressSurface, AppendsFromTwoThreadsStayWholeLines) {
    test::RecordingSurface surface;
    const int kLines = 2000;
    auto writer = [&](char c) {
        std::string line(60, c);
        line += "\r\n";
        for (int i = 0; i < kLines; ++i)
            surface.AppendLog(line);
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    std::string log = surface.CopyText(kLogBox);
    ASSERT_EQ(log.size(), 2u * kLines * 62);
    int counts[2] = {0, 0};
    for (std::size_t at = 0; at < log.size(); at += 62) {
        std::string line = log.substr(at, 62);
        char c = line[0];
        ASSERT_TRUE(c == 'a' || c == 'b') << at;
        ASSERT_EQ(line, std::string(60, c) + "\r\n") << at;
        ++counts[c - 'a'];
    }
    EXPECT_EQ(counts[0], kLines);
    EXPECT_EQ(counts[1], kLines);
}

TEST(ProgressSurface, TextsAreKeptApartAndCopiedFromAnOffset) {
    test::RecordingSurface surface;
    surface.AppendTitle("Home\r\n");
    surface.AppendLog("first\r\n");
    surface.AppendLog("second\r\n");
    EXPECT_EQ(surface.CopyText(kTitleBox), "Home\r\n");
    EXPECT_EQ(surface.CopyText(kLogBox), "first\r\nsecond\r\n");
    // 15 bytes: "first\r\n" is 7 and "second\r\n" is 8.
    EXPECT_EQ(surface.TextLength(kLogBox), 15u);
    struct Case {
        std::size_t offset;
        const char* rest;
    } cases[] = {
        {0, "first\r\nsecond\r\n"}, {7, "second\r\n"}, {15, ""}, {16, ""}, {~std::size_t{0}, ""}};
    // Offsets at or past the end, up to the largest size_t, give an empty text.
    for (const Case& c : cases)
        EXPECT_EQ(surface.CopyTextFrom(kLogBox, c.offset), c.rest) << c.offset;
    EXPECT_EQ(surface.CopyTextFrom(kTitleBox, 4), "\r\n");
    surface.ClearTexts();
    EXPECT_EQ(surface.CopyText(kTitleBox), "");
    EXPECT_EQ(surface.CopyText(kLogBox), "");
}

TEST(ProgressSurface, KeepsTheLastLinesAndCountsWhatItDropped) {
    test::RecordingSurface surface;
    auto line = [](std::size_t i) { return "line " + std::to_string(i) + "\r\n"; };
    const std::size_t dropped = 3;
    for (std::size_t i = 0; i < kKeptLines + dropped; ++i) {
        surface.AppendLog(line(i));
        surface.AppendTitle(line(i));
    }
    // A text that ends in the middle of a line.
    surface.AppendLog("cut");
    for (int box : {kLogBox, kTitleBox}) {
        SCOPED_TRACE(box);
        const std::string kept = surface.CopyText(box);
        EXPECT_EQ(kept.rfind(line(dropped), 0), 0u);
        EXPECT_EQ(static_cast<std::size_t>(std::count(kept.begin(), kept.end(), '\n')), kKeptLines);
        // Offsets count the dropped bytes too, and a reader that asks for
        // them learns how many it missed.
        std::size_t offset = 0, skipped = 0;
        EXPECT_EQ(surface.TakeTextFrom(box, offset, &skipped), kept);
        EXPECT_EQ(skipped, line(0).size() + line(1).size() + line(2).size());
        EXPECT_EQ(offset, skipped + kept.size());
        EXPECT_EQ(offset, surface.TextLength(box));
    }
}

// Observer lines gain CRLF, an embedded '\n' splits a line in two, and a run error goes both to
// the log and to Errors.
TEST(ProgressSurface, KeepsTheObservedLinesWithTheirLineEndsAndTheRows) {
    test::RecordingSurface surface;
    IRunObserver& observer = surface;
    observer.TitleLine("Home");
    observer.LogLine("one");
    observer.LogLine("0:a.htm\n1:b.htm");
    observer.RunErrorLine("Cannot write x: No space left on device");
    EXPECT_EQ(surface.CopyText(kTitleBox), "Home\r\n");
    EXPECT_EQ(surface.CopyText(kLogBox), "one\r\n0:a.htm\r\n1:b.htm\r\n"
                                         "Cannot write x: No space left on device\r\n");
    EXPECT_EQ(surface.Errors(),
              std::vector<std::string>{"Cannot write x: No space left on device\r\n"});
    observer.RowProgress(2, {"b.htm", 0, 3000, 1024});
    // Row kWorkerCount is out of range, so the update is dropped and that row keeps an empty
    // label.
    observer.RowProgress(kWorkerCount, {"none", 0, 1, 1});
    const CRowProgress row = surface.Row(2);
    EXPECT_EQ(row.label, "b.htm");
    EXPECT_EQ(row.high, 3000);
    EXPECT_EQ(row.pos, 1024);
    EXPECT_EQ(surface.Row(kWorkerCount).label, "");
}

TEST(WorkerRows, EveryChangeReachesTheObserverAsTheRowsValue) {
    test::RecordingSurface surface;
    CWorkerRows rows;
    rows.SetObserver(&surface);
    // A ticket for row 1 with no cancel event.
    const CRowTicket fetch = rows.Join(1, nullptr);
    rows.SetLabel(fetch, "big.bin");
    rows.SetRange(fetch, 0, 3000);
    // 5000 is clamped to the range's top, 3000, and the observer sees the clamped value; the
    // following Step wraps from the top to 0.
    rows.SetPos(fetch, 5000);
    EXPECT_EQ(rows.Range(fetch), (std::pair<int, int>{0, 3000}));
    CRowProgress seen = surface.Row(1);
    EXPECT_EQ(seen.label, "big.bin");
    EXPECT_EQ(seen.pos, 3000);
    rows.Step(fetch);
    EXPECT_EQ(surface.Row(1).pos, 0);
    // A row out of range changes nothing.
    const CRowTicket none = rows.Join(-1, nullptr);
    rows.SetPos(none, 7);
    EXPECT_EQ(rows.Row(-1).pos, 0);
    EXPECT_FALSE(rows.CancelShown(kWorkerCount));
}

// Fetches in flight on one row: the row shows the oldest, its Cancel
// reaches the one shown, and the next takes the row as it stands.
TEST(WorkerRows, ASharedRowShowsAndCancelsItsOldestFetch) {
    test::RecordingSurface surface;
    CWorkerRows rows;
    rows.SetObserver(&surface);
    CEvent oldCancel, newCancel;
    const CRowTicket older = rows.Join(2, &oldCancel);
    const CRowTicket newer = rows.Join(2, &newCancel);
    EXPECT_EQ(rows.Share(2), 2);
    // Row 2 holds two fetches and row 0 none, so the least-shared join lands on row 0.
    EXPECT_EQ(rows.JoinLeastShared(nullptr).row, 0);
    rows.SetLabel(older, "a.htm");
    rows.SetLabel(newer, "b.htm");
    rows.SetRange(newer, 0, 10);
    rows.SetPos(newer, 4);
    // Only the newer fetch got a range and position, but the row still shows the older fetch.
    EXPECT_EQ(surface.Row(2).label, "a.htm");

    // CancelShown sets only the shown fetch's cancel event, the older one's.
    EXPECT_TRUE(rows.CancelShown(2));
    EXPECT_TRUE(oldCancel.Test());
    EXPECT_FALSE(newCancel.Test());

    // Once the older fetch leaves, the label, range and position recorded for the newer fetch
    // while it was hidden become the row's shown values.
    rows.Leave(older);
    const CRowProgress shown = surface.Row(2);
    EXPECT_EQ(shown.label, "b.htm");
    EXPECT_EQ(shown.high, 10);
    EXPECT_EQ(shown.pos, 4);
    EXPECT_TRUE(rows.CancelShown(2));
    EXPECT_TRUE(newCancel.Test());

    // The last to leave stays shown until the next fetch of the row.
    rows.Leave(newer);
    EXPECT_EQ(rows.Row(2).label, "b.htm");
    // With no fetch left on row 2 there is nothing to cancel, though its label stays.
    EXPECT_FALSE(rows.CancelShown(2));
}

} // namespace
} // namespace pg
