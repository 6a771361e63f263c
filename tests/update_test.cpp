// Bringing a finished copy up to date: conditional requests, files
// rewritten only when they changed, new pages fetched, removed ones
// reported, and a resume file of an earlier version.

#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "support/Files.h"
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
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pg {
namespace {

namespace fs = std::filesystem;

using test::Slurp;

// A site whose pages the test changes between runs. Each page has an ETag
// and a Last-Modified of its version; with validators on, a request that
// names the current one gets 304.
class ChangingSite {
public:
    ChangingSite()
        : m_site([this](const httplib::Request& req, httplib::Response& res) { Serve(req, res); }) {
    }

    void Set(const std::string& path, const std::string& body) {
        std::lock_guard lock(m_mutex);
        Version& v = m_pages[path];
        v.body = body;
        ++v.version;
    }
    void Remove(const std::string& path) {
        std::lock_guard lock(m_mutex);
        m_pages.erase(path);
    }
    // Paths that answer 500 whatever is asked.
    std::set<std::string> failing;
    bool validators = true;
    // Answers left before the server fails every request with 500; below 0
    // it never does.
    std::atomic<int> answersLeft{-1};
    test::LoggedSite& Site() { return m_site; }

private:
    struct Version {
        std::string body;
        int version = 0;
    };
    void Serve(const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m_mutex);
        if (answersLeft == 0) {
            res.status = 500;
            res.set_content("down", "text/html");
            return;
        }
        if (answersLeft > 0)
            --answersLeft;
        if (failing.count(req.path)) {
            res.status = 500;
            res.set_content("broken", "text/html");
            return;
        }
        auto it = m_pages.find(req.path);
        if (it == m_pages.end()) {
            res.status = 404;
            res.set_content("not here", "text/html");
            return;
        }
        const std::string etag = "\"v" + std::to_string(it->second.version) + "\"";
        const std::string modified =
            "Sun, 0" + std::to_string(it->second.version % 10) + " Nov 2026 08:49:37 GMT";
        if (validators) {
            res.set_header("ETag", etag);
            res.set_header("Last-Modified", modified);
            if (req.get_header_value("If-None-Match") == etag) {
                res.status = 304;
                return;
            }
        }
        res.set_content(it->second.body, "text/html");
    }
    std::mutex m_mutex;
    std::map<std::string, Version> m_pages;
    test::LoggedSite m_site;
};

// How many entries of a resume file carry the mark of an update under way.
int Marks(const std::string& project) {
    std::istringstream lines(project);
    std::string line;
    int marks = 0;
    while (std::getline(lines, line))
        marks +=
            !line.empty() && line[0] >= '0' && line[0] <= '9' && line.find('c') < line.find(' ');
    return marks;
}

std::string Page(const std::string& text, const std::string& links = "") {
    return "<html><head><title>" + text + "</title></head><body>" + text + links + "</body></html>";
}

class Update : public ::testing::Test {
protected:
    void SetUp() override {
        test::StoreDefaultSettings();
        job.SetObserver(&surface);
        job.SetOverride(ESetting::Robots, 0); // the requests counted are the pages'
        site.Set("/", Page("home", "<a href=\"a.htm\">a</a><a href=\"b.htm\">b</a>"
                                   "<a href=\"c.htm\">c</a>"));
        for (const char* p : {"/a.htm", "/b.htm", "/c.htm"})
            site.Set(p, Page(p));
    }
    void Run() {
        job.Arm();
        surface.ClearTexts();
        job.Run(site.Site().Url().c_str());
    }
    fs::path Folder() { return cwd.Path() / ("127.0.0.1_" + std::to_string(site.Site().Port())); }
    // The copy's files, each set a day back, so that any rewrite shows.
    std::map<std::string, fs::file_time_type> AgeFiles() {
        std::map<std::string, fs::file_time_type> times;
        for (const char* name : {"index.htm", "a.htm", "b.htm", "c.htm"}) {
            const fs::path p = Folder() / name;
            fs::last_write_time(p, fs::last_write_time(p) - std::chrono::hours(24));
            times[name] = fs::last_write_time(p);
        }
        return times;
    }
    // The first run copies the site; the next one updates.
    void CopyThenAnswerUpdate() {
        Run();
        ASSERT_EQ(site.Site().Log().size(), 4u) << surface.CopyText(kLogBox);
        site.Site().ClearLog();
        surface.answerUpdate = true;
    }

    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
    ChangingSite site;
};

TEST_F(Update, AnUnchangedSiteGetsOnlyConditionalRequestsAndNoFileIsRewritten) {
    CopyThenAnswerUpdate();
    const auto before = AgeFiles();
    Run();
    const std::string log = surface.CopyText(kLogBox);
    const auto requests = site.Site().Log();
    EXPECT_EQ(requests.size(), 4u) << log;
    for (const test::LoggedRequest& r : requests) {
        EXPECT_FALSE(r.ifNoneMatch.empty()) << r.target;
        EXPECT_FALSE(r.ifModifiedSince.empty()) << r.target;
    }
    for (const auto& [name, time] : before)
        EXPECT_EQ(fs::last_write_time(Folder() / name), time) << name;
    EXPECT_NE(log.find("; update: 4 unchanged, 0 updated, 0 new, 0 gone, 0 repaired."),
              std::string::npos)
        << log;
    EXPECT_EQ(job.Outcome(), 0);
    // An unchanged file says so where a fetch ends, and the totals count it.
    EXPECT_NE(log.find("-------------3: unchanged\r\n"), std::string::npos) << log;
    EXPECT_EQ(log.find(":("), std::string::npos) << log;
    const CRunTotals totals = surface.Totals();
    EXPECT_TRUE(totals.update);
    EXPECT_EQ(totals.checked, 4);
    EXPECT_EQ(totals.unchanged, 4);
    EXPECT_EQ(totals.saved, 0);
}

TEST_F(Update, OnlyTheChangedPageIsRewrittenItsNewLinkFetchedAndARemovedOneReported) {
    CopyThenAnswerUpdate();
    const auto before = AgeFiles();
    site.Set("/a.htm", Page("a, second edition", "<a href=\"d.htm\">d</a>"));
    site.Set("/d.htm", Page("d"));
    site.Remove("/c.htm");
    Run();
    const std::string log = surface.CopyText(kLogBox);
    EXPECT_NE(Slurp(Folder() / "a.htm").find("a, second edition"), std::string::npos);
    EXPECT_NE(fs::last_write_time(Folder() / "a.htm"), before.at("a.htm"));
    EXPECT_EQ(fs::last_write_time(Folder() / "index.htm"), before.at("index.htm"));
    EXPECT_EQ(fs::last_write_time(Folder() / "b.htm"), before.at("b.htm"));
    // Gone from the site, kept in the copy.
    EXPECT_EQ(fs::last_write_time(Folder() / "c.htm"), before.at("c.htm"));
    EXPECT_NE(log.find(": gone (the server has it no more); the saved copy is kept"),
              std::string::npos)
        << log;
    EXPECT_TRUE(fs::exists(Folder() / "d.htm"));
    EXPECT_EQ(site.Site().Count("/d.htm"), 1);
    EXPECT_NE(log.find("; update: 2 unchanged, 1 updated, 1 new, 1 gone, 0 repaired."),
              std::string::npos)
        << log;
}

TEST_F(Update, AResumeFileWithoutValidatorsLoadsAndSameBytesLeaveTheFileAlone) {
    // As an earlier version wrote it: no validators, no file sizes.
    site.validators = false;
    CopyThenAnswerUpdate();
    std::string project;
    {
        std::istringstream lines(Slurp(Folder() / "project.cfg"));
        for (std::string line; std::getline(lines, line);)
            project += line.substr(0, line.find('\t')) + "\n";
    }
    std::ofstream(Folder() / "project.cfg", std::ios::binary) << project;
    const auto before = AgeFiles();
    site.Set("/b.htm", Page("b changed"));
    const std::size_t reportsBefore = surface.Reports().size();
    Run();
    const std::string log = surface.CopyText(kLogBox);
    EXPECT_EQ(site.Site().Log().size(), 4u) << log;
    EXPECT_EQ(fs::last_write_time(Folder() / "a.htm"), before.at("a.htm"));
    EXPECT_NE(fs::last_write_time(Folder() / "b.htm"), before.at("b.htm"));
    EXPECT_NE(log.find("; update: 3 unchanged, 1 updated, 0 new, 0 gone, 0 repaired."),
              std::string::npos)
        << log;
    // The same bytes say so to the front ends (--json) as a 304 would.
    const std::vector<CFetchReport> reports = surface.Reports();
    for (std::size_t i = reportsBefore; i < reports.size(); ++i) {
        const bool changed = reports[i].address.ends_with("/b.htm");
        EXPECT_EQ(reports[i].outcome, changed ? EFetchOutcome::Saved : EFetchOutcome::Unchanged)
            << reports[i].address;
    }

    // Validators a server sends from now on are kept for the next update.
    site.validators = true;
    site.Site().ClearLog();
    Run();
    site.Site().ClearLog();
    Run();
    for (const test::LoggedRequest& r : site.Site().Log())
        EXPECT_FALSE(r.ifNoneMatch.empty()) << r.target;
    EXPECT_NE(Slurp(Folder() / "project.cfg").find("1 a.htm\t\"v1\"\t"), std::string::npos)
        << Slurp(Folder() / "project.cfg");
}

TEST_F(Update, ADamagedCopyIsAskedForWithoutValidatorsAndRepaired) {
    CopyThenAnswerUpdate();
    const std::string b = Slurp(Folder() / "b.htm"), c = Slurp(Folder() / "c.htm");
    fs::remove(Folder() / "b.htm");
    fs::resize_file(Folder() / "c.htm", 10);
    Run();
    std::string log = surface.CopyText(kLogBox);
    for (const test::LoggedRequest& r : site.Site().Log()) {
        const bool damaged = r.target == "/b.htm" || r.target == "/c.htm";
        EXPECT_EQ(r.ifNoneMatch.empty(), damaged) << r.target;
    }
    EXPECT_EQ(Slurp(Folder() / "b.htm"), b);
    EXPECT_EQ(Slurp(Folder() / "c.htm"), c);
    EXPECT_NE(log.find("; update: 2 unchanged, 0 updated, 0 new, 0 gone, 2 repaired."),
              std::string::npos)
        << log;
    EXPECT_EQ(surface.Totals().repaired, 2);

    // Whole again, it is asked for as any other.
    site.Site().ClearLog();
    Run();
    log = surface.CopyText(kLogBox);
    for (const test::LoggedRequest& r : site.Site().Log())
        EXPECT_FALSE(r.ifNoneMatch.empty()) << r.target;
    EXPECT_NE(log.find("; update: 4 unchanged, 0 updated, 0 new, 0 gone, 0 repaired."),
              std::string::npos)
        << log;
}

TEST_F(Update, AnUpdateCutShortGoesOnFromWhereItStoppedAndCountsNothingNew) {
    std::string links;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        links += "<a href=\"" + name + "\">p</a>";
        site.Set("/" + name, Page(name));
    }
    site.Set("/", Page("home", links));
    site.Remove("/a.htm");
    site.Remove("/b.htm");
    site.Remove("/c.htm");
    Run();
    ASSERT_EQ(site.Site().Log().size(), 21u) << surface.CopyText(kLogBox);
    surface.answerUpdate = true;

    // The server fails after eight answers.
    site.Site().ClearLog();
    site.answersLeft = 8;
    Run();
    std::string log = surface.CopyText(kLogBox);
    EXPECT_EQ(job.Outcome(), 4) << log;
    const std::string project = Slurp(Folder() / "project.cfg");
    std::istringstream lines(project);
    std::string line;
    std::getline(lines, line);
    std::getline(lines, line);
    int checked = 0, entries = 0;
    while (std::getline(lines, line)) {
        ++entries;
        // Every file is still the copy's: none to fetch as new.
        EXPECT_EQ(line[0], '1') << project;
        checked += line.find('c') < line.find(' ');
    }
    EXPECT_EQ(entries, 21) << project;
    EXPECT_EQ(checked, 8) << project;

    // A plain resume in between has nothing to fetch, and keeps the marks.
    site.answersLeft = -1;
    surface.answerUpdate = false;
    Run();
    EXPECT_EQ(site.Site().Log().size(), 21u) << surface.CopyText(kLogBox);
    EXPECT_EQ(Slurp(Folder() / "project.cfg"), project);

    // The next update asks only for the rest, with their validators.
    site.Site().ClearLog();
    surface.answerUpdate = true;
    Run();
    log = surface.CopyText(kLogBox);
    const auto requests = site.Site().Log();
    EXPECT_EQ(requests.size(), 13u) << log;
    for (const test::LoggedRequest& r : requests)
        EXPECT_FALSE(r.ifNoneMatch.empty()) << r.target;
    EXPECT_NE(log.find("; update: 13 unchanged, 0 updated, 0 new, 0 gone, 0 repaired."),
              std::string::npos)
        << log;
    EXPECT_EQ(job.Outcome(), 0);
    for (const std::string& name : {std::string("index.htm"), std::string("p7.htm")})
        EXPECT_TRUE(fs::is_regular_file(Folder() / name)) << name;
    for (const auto& entry : fs::directory_iterator(Folder()))
        EXPECT_EQ(entry.path().string().find(".pgpart"), std::string::npos) << entry.path();

    // Finished, it leaves no marks: the update after it asks for everything.
    EXPECT_EQ(Marks(Slurp(Folder() / "project.cfg")), 0) << Slurp(Folder() / "project.cfg");
    site.Site().ClearLog();
    Run();
    EXPECT_EQ(site.Site().Log().size(), 21u) << surface.CopyText(kLogBox);
}

TEST_F(Update, AnAddressThatAlwaysFailsKeepsNoLaterUpdateFromTheRest) {
    CopyThenAnswerUpdate();
    site.failing.insert("/a.htm");
    // The first update fails on a.htm and keeps its marks for one more...
    Run();
    EXPECT_EQ(job.Outcome(), 4);
    EXPECT_EQ(Marks(Slurp(Folder() / "project.cfg")), 3) << Slurp(Folder() / "project.cfg");
    // ...which asks for what failed alone, fails again, and ends the round...
    site.Site().ClearLog();
    Run();
    EXPECT_EQ(site.Site().Log().size(), 1u) << surface.CopyText(kLogBox);
    EXPECT_EQ(Marks(Slurp(Folder() / "project.cfg")), 0) << Slurp(Folder() / "project.cfg");
    // ...so that the next one checks the whole copy again.
    site.Site().ClearLog();
    Run();
    EXPECT_EQ(site.Site().Log().size(), 4u) << surface.CopyText(kLogBox);
}

} // namespace
} // namespace pg
