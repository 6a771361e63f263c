/*
 * Tests how CDownloadJob saves and loads "project.cfg" in a per-test working directory set up by
 * TempCwd. SaveProject writes a "#site" line, the count line, then one line per entry: status
 * digit and marks, a space, the address, and optionally tab-separated validators and a saved size.
 * LoadProject reads such a file from an open FILE* into a job. CheckProjectFile judges a file from
 * its head, or from all of it, before a load. Both the check and the load return Stopped once the
 * job's stop event is set.
 */
#include "job/DownloadJob.h"
#include "support/Files.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pg {
namespace {

using test::Slurp;
using test::Spit;

// count starts at -1, but Load always overwrites it from the job it loaded.
struct Loaded {
    int count = -1;
    std::vector<std::string> addresses;
    std::vector<unsigned char> status;
};

// Load writes the bytes as the project file and loads them into a fresh job, expecting Ok. It
// returns that job's count, addresses and statuses.
Loaded Load(const std::string& bytes) {
    Spit("project.cfg", bytes);
    CDownloadJob job;
    std::FILE* f = std::fopen("project.cfg", "rb");
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(job.LoadProject(f), ELoadResult::Ok);
    std::fclose(f);
    return {job.Count(), job.Addresses(), job.Statuses()};
}

// The expected text shows how each kind of entry is written. kDone is written as "1 " with the
// empty root address. kFailed is written as 2 and kCancelled as 3. kUnclaimed with the extra 1 is
// written as "0p". kInProgress is written as 0, so a later run fetches it again. No temporary file
// is left after the save.
TEST(ProjectFile, SavesTheKnownJobByteForByte) {
    test::TempCwd cwd;
    CDownloadJob job;
    job.SetSite("http", "example.com", 80);
    job.SetCount(3);
    job.AppendEntry("", kDone);
    job.AppendEntry("about.htm", kFailed);
    job.AppendEntry("img/logo.gif", kUnclaimed, 1);
    job.AppendEntry("news/a.htm", kCancelled);
    job.AppendEntry("news/b.htm", kInProgress); // under way: not done
    ASSERT_EQ(job.SaveProject(), ESaveResult::Ok);
    EXPECT_EQ(Slurp("project.cfg"), "#site http://example.com:80/\n3\n1 \n2 about.htm\n"
                                    "0p img/logo.gif\n3 news/a.htm\n0 news/b.htm\n");
    EXPECT_FALSE(std::filesystem::exists("project.cfg.tmp"));
}

// Each CR before a line feed is dropped, so the addresses carry no trailing CR.
TEST(ProjectFile, LoadsAFileWrittenOnWindows) {
    test::TempCwd cwd;
    Loaded l = Load("3\r\n1 \r\n1 about.htm\r\n0 img/logo.gif\r\n1 news/a.htm\r\n");
    EXPECT_EQ(l.count, 3);
    EXPECT_EQ(l.addresses,
              (std::vector<std::string>{"", "about.htm", "img/logo.gif", "news/a.htm"}));
    EXPECT_EQ(l.status, (std::vector<unsigned char>{1, 1, 0, 1}));
}

// The cases cover several odd lines. A negative count is kept as it stands. An unterminated last
// line is not loaded. Digit 7 loads as done (1), a failed 2 as 0 so it is fetched again, and 3
// stays 3. A "#site" line and marks such as "p" do not end up in the statuses. Trailing CRs are
// stripped. A space inside an address and arbitrary bytes are kept. A 5000-byte address is not
// cut. "1" with no space gives an empty address.
TEST(ProjectFile, ReadsEveryOddLineTheWayItWasMeant) {
    test::TempCwd cwd;
    const std::string longAddress(5000, 'a');
    struct Case {
        std::string bytes;
        int count;
        std::vector<std::string> addresses;
        std::vector<unsigned char> status;
    } cases[] = {
        {"-7\n", -7, {}, {}},
        {"2\n1 a.htm\n0 cut-short", 2, {"a.htm"}, {1}},
        // Failed addresses are fetched again; a digit not known is done.
        {"1\n7 seven.htm\n2 failed.htm\n3 cancelled.htm\n",
         1,
         {"seven.htm", "failed.htm", "cancelled.htm"},
         {1, 0, 3}},
        {"#site http://a.example:81/\n2\n1p pic.gif\n0 x.htm\r\r\n",
         2,
         {"pic.gif", "x.htm"},
         {1, 0}},
        {"1\n1 with space.htm\n0 \xff\x01http://o/x.gif\n",
         1,
         {"with space.htm", "\xff\x01http://o/x.gif"},
         {1, 0}},
        {"1\n0 " + longAddress + "\n", 1, {longAddress}, {0}},
        {"1\n1\n", 1, {""}, {1}},
        // A CR before the validators' tab goes as one before the line feed.
        {"1\n1 a.htm\r\t\"e\"\t\r\n", 1, {"a.htm"}, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        Loaded l = Load(c.bytes);
        EXPECT_EQ(l.count, c.count);
        EXPECT_EQ(l.addresses, c.addresses);
        EXPECT_EQ(l.status, c.status);
    }
}

// Saves job's project file and reads it back into loaded.
void SaveAndLoad(CDownloadJob& job, CDownloadJob& loaded) {
    ASSERT_EQ(job.SaveProject(), ESaveResult::Ok);
    std::FILE* f = std::fopen("project.cfg", "rb");
    ASSERT_NE(f, nullptr);
    loaded.LoadProject(f);
    std::fclose(f);
}

// A validator holding a tab, LF or CR, or longer than kMaxValidator, is dropped on save together
// with its partner field. After the load, Validators returns false and both strings are empty,
// even when only lastModified is at fault.
TEST(ProjectFile, KeepsOnlyValidatorsThatFitTheLine) {
    test::TempCwd cwd;
    const struct {
        std::string etag, lastModified;
        bool kept;
    } cases[] = {
        {"\"v1\"", "Tue, 01 Dec 2026 10:00:00 GMT", true},
        {"\"a\tb\"", "", false},
        {"\"a\nb\"", "", false},
        {"", "Tue,\r01 Dec", false},
        {std::string(kMaxValidator + 1, 'e'), "", false},
    };
    CDownloadJob job;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        job.AppendEntry("p" + std::to_string(i) + ".htm", 1);
    for (std::size_t i = 0; i < std::size(cases); ++i)
        job.SetValidators(i, cases[i].etag, cases[i].lastModified);
    CDownloadJob loaded;
    SaveAndLoad(job, loaded);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        std::string etag, lastModified;
        EXPECT_EQ(loaded.Validators(i, etag, lastModified), cases[i].kept);
        EXPECT_EQ(etag, cases[i].kept ? cases[i].etag : "");
        EXPECT_EQ(lastModified, cases[i].kept ? cases[i].lastModified : "");
    }
}

// The validators are set in this order: entry 3 to "d", entry 0 to "old", entry 2 to "c", entry 0
// to "a", entry 2 to empty. So entry 0 ends as "a", and an empty set clears entry 2. Entry 1 is
// never set. The loop checks the job in memory and the one loaded from its file alike.
TEST(ProjectFile, ValidatorsSetInAnyOrderAreFoundAndTheNewestWins) {
    // Workers finish pages out of the order they were claimed, and an
    // update replaces what an earlier run kept.
    test::TempCwd cwd;
    CDownloadJob job;
    for (int i = 0; i < 4; ++i)
        job.AppendEntry("p" + std::to_string(i) + ".htm", 1);
    for (const auto& [entry, etag] : std::vector<std::pair<std::size_t, std::string>>{
             {3, "\"d\""}, {0, "\"old\""}, {2, "\"c\""}, {0, "\"a\""}, {2, ""}})
        job.SetValidators(entry, etag, "");
    CDownloadJob loaded;
    SaveAndLoad(job, loaded);
    for (CDownloadJob* j : {&job, &loaded}) {
        std::string found[4];
        for (std::size_t i = 0; i < 4; ++i) {
            std::string lastModified;
            j->Validators(i, found[i], lastModified);
        }
        EXPECT_EQ(found[0], "\"a\"");
        EXPECT_EQ(found[1], "");
        EXPECT_EQ(found[2], "");
        EXPECT_EQ(found[3], "\"d\"");
    }
}

// The count 12 is saved as given, independent of the three entries. Addresses with a control byte
// or 400 characters come back unchanged.
TEST(ProjectFile, RoundTripsWhatItSaves) {
    test::TempCwd cwd;
    CDownloadJob job;
    job.SetCount(12);
    job.AppendEntry("", 1);
    job.AppendEntry("docs/\x01http://other.example/pics/a.jpg", 0);
    job.AppendEntry(std::string(400, 'b') + ".htm", 1);
    ASSERT_EQ(job.SaveProject(), ESaveResult::Ok);
    Loaded l = Load(Slurp("project.cfg"));
    EXPECT_EQ(l.count, 12);
    EXPECT_EQ(l.addresses, job.Addresses());
    EXPECT_EQ(l.status, job.Statuses());
}

// Each line with a size holds status and marks, a space, the address, then etag, lastModified and
// size, separated by tabs. A size of 0 loads as 0 and stays distinct from -1, which means no size.
// Lines without a size field load as -1. 5000000000 needs more than 32 bits. Entry 1 has a size
// but empty validators, so Validators returns false.
TEST(ProjectFile, FileSizesAndAnUnfinishedUpdatesMarksRoundTrip) {
    // A saved file's size follows its validators (empty ones if need be);
    // 'c' marks an entry an unfinished update has checked. An earlier
    // version's line has no size.
    test::TempCwd cwd;
    const std::string text = "#site http://:80/\n0\n"
                             "1c \t\"e\"\tTue, 01 Dec 2026 10:00:00 GMT\t1234\n"
                             "1pd2c a.css\t\t\t0\n"
                             "1 b.htm\n"
                             "0 c.htm\t\"x\"\t\n"
                             "1 d.htm\t\t\t5000000000\n";
    Spit("project.cfg", text);
    CDownloadJob job;
    std::FILE* f = std::fopen("project.cfg", "rb");
    ASSERT_NE(f, nullptr);
    job.LoadProject(f);
    std::fclose(f);
    ASSERT_EQ(job.Addresses(), (std::vector<std::string>{"", "a.css", "b.htm", "c.htm", "d.htm"}));
    const std::int64_t sizes[] = {1234, 0, -1, -1, 5000000000};
    for (std::size_t i = 0; i < std::size(sizes); ++i)
        EXPECT_EQ(job.SavedSize(i), sizes[i]) << i;
    std::string etag, lastModified;
    EXPECT_TRUE(job.Validators(0, etag, lastModified));
    EXPECT_EQ(lastModified, "Tue, 01 Dec 2026 10:00:00 GMT");
    EXPECT_FALSE(job.Validators(1, etag, lastModified));
    // A run that is no update keeps the marks for the update that goes on.
    ASSERT_EQ(job.SaveProject(), ESaveResult::Ok);
    EXPECT_EQ(Slurp("project.cfg"), text);

    // A size that is no number is no size.
    for (const char* size : {"12x", "-5", "", " 7", "9999999999999999999999"}) {
        SCOPED_TRACE(size);
        Spit("project.cfg", std::string("0\n1 a.htm\t\t\t") + size + "\n");
        CDownloadJob odd;
        std::FILE* g = std::fopen("project.cfg", "rb");
        ASSERT_NE(g, nullptr);
        odd.LoadProject(g);
        std::fclose(g);
        ASSERT_EQ(odd.Addresses(), std::vector<std::string>{"a.htm"});
        EXPECT_EQ(odd.SavedSize(0), -1);
    }
}

TEST(ProjectFile, ReplacesTheOldFileWhole) {
    test::TempCwd cwd;
    Spit("project.cfg", "99\n0 old.htm\n0 older.htm\n");
    CDownloadJob job;
    job.AppendEntry("new.htm", 1);
    ASSERT_EQ(job.SaveProject(), ESaveResult::Ok);
    EXPECT_EQ(Slurp("project.cfg"), "#site http://:80/\n0\n1 new.htm\n");
}

// Files that are not resume files: the loader takes nothing of them, and
// the check before the question tells them as soon as their head does.
TEST(ProjectFile, RefusesAFileThatIsNoResumeFile) {
    // The late file has 20 good entries before its "<html>" line. So only the check limited to
    // kProbedEntries passes it, while the check over the whole file and the load refuse it. A
    // refused load leaves the job with no addresses and no loaded entries.
    test::TempCwd cwd;
    std::string late = "3\n";
    for (int i = 0; i < 20; ++i)
        late += "1 page" + std::to_string(i) + ".htm\n";
    late += "<html>\n";
    const struct {
        std::string bytes;
        bool headTells; // the check of the first few entries finds it
    } cases[] = {
        {"", true},
        {"  -7 junk\n", true},
        {"x\n1 a.htm\n", true},
        {"#site http://a.example:80/\n", true},
        {"#site http://a.example:80/\nseven\n", true},
        {"<html>\n<body>\n", true},
        {"12\nhello world\n", true},
        {"1\n1 a.htm\n\n", true},
        {"\x7f"
         "ELF\x02\x01\x01\n",
         true},
        {late, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        Spit("project.cfg", c.bytes);
        std::FILE* f = std::fopen("project.cfg", "rb");
        ASSERT_NE(f, nullptr);
        std::string site;
        EXPECT_EQ(CheckProjectFile(f, site, kProbedEntries),
                  c.headTells ? ELoadResult::NotProject : ELoadResult::Ok);
        EXPECT_EQ(CheckProjectFile(f, site, SIZE_MAX), ELoadResult::NotProject);
        CDownloadJob job;
        EXPECT_EQ(job.LoadProject(f), ELoadResult::NotProject);
        EXPECT_TRUE(job.Addresses().empty());
        EXPECT_EQ(job.LoadedEntries(), 0u);
        std::fclose(f);
    }
}

// The stop is seen within a few thousand lines, by the check and the load.
TEST(ProjectFile, ALoadAnswersTheStop) {
    test::TempCwd cwd;
    std::string bytes = "#site http://a.example:80/\n1\n";
    for (int i = 0; i < 100000; ++i)
        bytes += "0 page" + std::to_string(i) + ".htm\n";
    Spit("project.cfg", bytes);
    std::FILE* f = std::fopen("project.cfg", "rb");
    ASSERT_NE(f, nullptr);
    CDownloadJob job;
    // The stop is set before either call. Each call must then end after fewer than 200000 of the
    // file's roughly 1.6 million bytes, and a stopped load keeps no addresses.
    job.Stop();
    std::string site;
    // Seen within a few thousand lines, not after the whole file.
    EXPECT_EQ(CheckProjectFile(f, site, SIZE_MAX, &job.StopEvent()), ELoadResult::Stopped);
    EXPECT_LT(std::ftell(f), 200000L);
    std::rewind(f);
    EXPECT_EQ(job.LoadProject(f), ELoadResult::Stopped);
    EXPECT_LT(std::ftell(f), 200000L);
    EXPECT_TRUE(job.Addresses().empty());
    // Arm clears the stop, so the same file now loads all 100000 entries.
    job.Arm();
    std::rewind(f);
    EXPECT_EQ(job.LoadProject(f), ELoadResult::Ok);
    EXPECT_EQ(job.Addresses().size(), 100000u);
    std::fclose(f);
}

// A link planted as the temporary or as the file itself is replaced, never
// written through.
TEST(ProjectFile, ASaveReplacesPlantedLinks) {
    // Both names are symlinks into "outside". The save must replace them, leaving both targets
    // unchanged, project.cfg a regular file, and no temporary behind.
    test::TempCwd cwd;
    namespace fs = std::filesystem;
    fs::create_directory("outside");
    Spit("outside/a", "keep a");
    Spit("outside/b", "keep b");
    fs::create_symlink(cwd.Path() / "outside/a", "project.cfg.tmp");
    fs::create_symlink(cwd.Path() / "outside/b", "project.cfg");
    CDownloadJob job;
    job.AppendEntry("new.htm", 1);
    ASSERT_EQ(job.SaveProject(), ESaveResult::Ok);
    EXPECT_EQ(Slurp("outside/a"), "keep a");
    EXPECT_EQ(Slurp("outside/b"), "keep b");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("project.cfg")));
    EXPECT_FALSE(fs::exists(fs::symlink_status("project.cfg.tmp")));
    EXPECT_EQ(Slurp("project.cfg"), "#site http://:80/\n0\n1 new.htm\n");
}

} // namespace
} // namespace pg
