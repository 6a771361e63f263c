// The rules of a run: include and exclude patterns, the depth limit, the cap
// on the queries of one path and the total size limit, each shown by the
// files a run over a generated site saves.

#include "display/ProgressSurface.h"
#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "site/SettingsRules.h"
#include "support/Files.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace pg {
namespace {

namespace fs = std::filesystem;

// These cases show that '*' crosses '/', matching ignores letter case, and a pattern is anchored
// at both ends. '?' stands for exactly one character (m=7 matches, m=17 does not). Sets take
// ranges and '!'; a leading ']' is literal, and an unclosed '[' is plain text. The last case
// requires a pattern of many stars to fail against 200 'a' characters with no 'b'.
TEST(Glob, Patterns) {
    struct Case {
        const char* pattern;
        std::string text;
        bool match;
    } cases[] = {
        {"*", "", true},
        {"*.pdf", "docs/a.PDF", true},
        {"*.pdf", "a.pdf?x=1", false},
        {"docs/*", "docs/a/b.htm", true},
        {"docs/*", "xdocs/a.htm", false},
        {"cal.php?m=?", "cal.php?m=7", true},
        {"cal.php?m=?", "cal.php?m=17", false},
        {"p[0-9][!a-c].htm", "p5d.htm", true},
        {"p[0-9][!a-c].htm", "p5b.htm", false},
        {"[]x]", "]", true},
        {"a[b", "a[b", true},
        {"a\\*b", "a*b", true},
        {"a\\*b", "axb", false},
        {"*a*a*a*a*a*b", std::string(200, 'a'), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
    EXPECT_EQ(SplitPatterns(" /docs/*\n*.pdf\t\r\n x "),
              (std::vector<std::string>{"docs/*", "*.pdf", "x"}));
}

std::string Html(const std::string& inner) {
    return "<html><body>" + inner + "</body></html>";
}

// A site with pages at depths 1 to 3, a page part below the depth-2 page,
// a file of another kind, and a calendar whose every month links to the
// next one, for ever.
class GeneratedSite {
public:
    // Depths from the start page: a.htm is 1, a/deep.htm is 2, a/deeper.htm is 3. a/style.css is a
    // part of the depth-2 page, not a link from it.
    GeneratedSite() {
        m_pages = {
            {"/", Html("<a href=a.htm>a</a><a href=docs/b.htm>b</a><a href=docs/c.pdf>c</a>"
                       "<img src=img/x.gif><a href=cal.php?m=1>cal</a>")},
            {"/a.htm", Html("<a href=a/deep.htm>deep</a>")},
            {"/a/deep.htm", "<html><head><link rel=stylesheet href=style.css></head><body>"
                            "<a href=deeper.htm>deeper</a></body></html>"},
            {"/a/deeper.htm", Html("end")},
            {"/a/style.css", "body{}"},
            {"/docs/b.htm", Html("b")},
            {"/docs/c.pdf", "%PDF"},
            {"/img/x.gif", "GIF89a"},
        };
        m_server.Http().Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/cal.php") {
                // A missing m reads as 0. Month n links to n+1, so only the query cap or an
                // exclude pattern stops the chain.
                const int month = std::atoi(req.get_param_value("m").c_str());
                res.set_content(
                    Html("<a href=\"cal.php?m=" + std::to_string(month + 1) + "\">next</a>"),
                    "text/html");
                return;
            }
            auto it = m_pages.find(req.path);
            if (it == m_pages.end()) {
                res.status = 404;
                return;
            }
            const std::string& p = req.path;
            // The type follows the extension, and anything else is served as HTML.
            const char* type = p.ends_with(".css")   ? "text/css"
                               : p.ends_with(".pdf") ? "application/pdf"
                               : p.ends_with(".gif") ? "image/gif"
                                                     : "text/html";
            res.set_content(it->second, type);
        });
        m_server.Start();
    }
    std::string Url() const { return m_server.Url("/"); }
    int Port() const { return m_server.Port(); }

private:
    std::map<std::string, std::string> m_pages;
    test::TestServer m_server;
};

// The files below the site folder, the run's own two left out.
std::set<std::string> SavedFiles(const fs::path& folder) {
    std::set<std::string> out;
    // Names are relative to the site folder, with '/' separators, so they compare equal to the
    // expected sets.
    for (auto& e : fs::recursive_directory_iterator(folder)) {
        const std::string name = fs::relative(e.path(), folder).generic_string();
        if (e.is_regular_file() && name != "project.cfg" && name != "pagegatherer.log")
            out.insert(name);
    }
    return out;
}

using test::Slurp;

// Defaults as the table relies on them: depth 0 sets no depth limit (deeper.htm is saved under
// Rules()), queryCap 3 keeps cal m=1 to 3, and totalMB 0 sets no size cap.
struct Rules {
    std::string include, exclude;
    int depth = 0;
    int queryCap = 3;
    double totalMB = 0;
    int maxCount = 0;
};
Rules Patterns(std::string include, std::string exclude) {
    Rules r;
    r.include = std::move(include);
    r.exclude = std::move(exclude);
    return r;
}
Rules Depth(int depth, int maxCount = 0) {
    // The calendar is excluded so that its endless chain does not count toward the depth or the
    // file count.
    Rules r = Patterns("", "cal.php*");
    r.depth = depth;
    r.maxCount = maxCount;
    return r;
}

// Every row at its default (others on, so that the pdf is wanted), then the
// rules.
void Store(const Rules& r) {
    // Defaults are written first so that a value stored by an earlier test cannot leak into this
    // one.
    test::StoreDefaultSettings();
    WriteIntSetting(ESetting::Others, 1);
    WriteIntSetting(ESetting::MaxCount, r.maxCount);
    WriteSetting(Setting(ESetting::Include), r.include);
    WriteSetting(Setting(ESetting::Exclude), r.exclude);
    WriteIntSetting(ESetting::Depth, r.depth);
    WriteIntSetting(ESetting::QueryCap, r.queryCap);
    WriteSetting(Setting(ESetting::TotalSize), r.totalMB);
}

// An address refused for its depth is fetched once it is found nearer the
// first page; one refused by a pattern stays refused, however near.
TEST(RulesAdmission, OnlyADepthRefusalIsLiftedByANearerLink) {
    // With depth limit 1, deep.htm at depth 2 is refused for depth, while x.htm is refused by the
    // pattern at any depth.
    Rules rules = Patterns("", "*x.htm");
    rules.depth = 1;
    Store(rules);
    CDownloadJob job;
    job.ReadSettings();
    job.PrepareRules();
    const struct {
        const char* address;
        unsigned char statusWhenNearer;
    } cases[] = {{"deep.htm", kUnclaimed}, {"x.htm", kDone}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        const std::size_t hash = CDownloadJob::FoldedHash(c.address);
        const char* refused = nullptr;
        // First found at depth 2: the address must come back refused, yet still listed with an
        // entry.
        const int entry = job.AdmitFound(c.address, 0, hash, 2, refused);
        ASSERT_NE(refused, nullptr);
        ASSERT_GE(entry, 0);
        // The same address is found again at depth 1. Only the depth refusal is lifted back to
        // kUnclaimed; the pattern refusal stays kDone.
        job.AdmitFound(c.address, 0, hash, 1, refused);
        EXPECT_EQ(job.Statuses()[static_cast<std::size_t>(entry)], c.statusWhenNearer);
    }
    // Defaults are restored so that the exclude pattern does not reach later tests.
    test::StoreDefaultSettings();
}

class RulesRun : public testing::Test {
protected:
    int Run(const std::string& url) {
        job.SetObserver(&surface);
        job.Arm();
        return job.Run(url.c_str());
    }
    fs::path Folder(int port) const { return cwd.Path() / ("127.0.0.1_" + std::to_string(port)); }
    std::string Log() const { return surface.CopyText(kLogBox); }

    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
};

TEST(RulesTable, SavedFilesOfEachCase) {
    // There are eleven files. A query address is saved under a name with ';' in place of '?' and
    // ".htm" appended.
    const std::set<std::string> all{"index.htm",       "a.htm",          "a/deep.htm",
                                    "a/deeper.htm",    "a/style.css",    "docs/b.htm",
                                    "docs/c.pdf",      "img/x.gif",      "cal.php;m=1.htm",
                                    "cal.php;m=2.htm", "cal.php;m=3.htm"};
    auto without = [&](std::set<std::string> removed) {
        std::set<std::string> out;
        for (const std::string& f : all)
            if (!removed.count(f))
                out.insert(f);
        return out;
    };
    struct Case {
        const char* name;
        Rules rules;
        std::set<std::string> saved;
        int skipped;
    } cases[] = {
        {"query cap only", Rules(), all, 1},
        {"include", Patterns("/docs/*", ""), {"index.htm", "docs/b.htm", "docs/c.pdf"}, 3},
        {"exclude", Patterns("", "*.pdf cal.php?*"),
         without({"docs/c.pdf", "cal.php;m=1.htm", "cal.php;m=2.htm", "cal.php;m=3.htm"}), 2},
        {"exclude wins",
         Patterns("docs/* a*", "*.pdf\n*.css"),
         {"index.htm", "a.htm", "a/deep.htm", "a/deeper.htm", "docs/b.htm"},
         4},
        {"depth 1",
         [] {
             Rules r;
             r.depth = 1;
             return r;
         }(),
         {"index.htm", "a.htm", "docs/b.htm", "docs/c.pdf", "img/x.gif", "cal.php;m=1.htm"},
         2},
        {"depth 2 fetches the deep page's parts",
         [] {
             Rules r;
             r.depth = 2;
             return r;
         }(),
         without({"a/deeper.htm", "cal.php;m=3.htm"}), 2},
        {"query cap 1",
         [] {
             Rules r;
             r.queryCap = 1;
             return r;
         }(),
         without({"cal.php;m=2.htm", "cal.php;m=3.htm"}), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The site, folder, surface and job are all new per case, so no case sees another's files
        // or list.
        GeneratedSite site;
        test::TempCwd cwd;
        test::RecordingSurface surface;
        CDownloadJob job;
        job.SetObserver(&surface);
        Store(c.rules);
        job.Arm();
        ASSERT_EQ(job.Run(site.Url().c_str()), 0);
        EXPECT_EQ(job.Outcome(), 0);
        const fs::path folder = cwd.Path() / ("127.0.0.1_" + std::to_string(site.Port()));
        EXPECT_EQ(SavedFiles(folder), c.saved);
        const std::string log = surface.CopyText(kLogBox);
        EXPECT_NE(log.find(", " + std::to_string(c.skipped) + " skipped,"), std::string::npos)
            << log;
        // Each refused address is told of once, however often it was found.
        std::size_t told = 0;
        // After each hit, the search restarts one character past it, so every " skipped: " is
        // counted once.
        for (std::size_t at = 0; (at = log.find(" skipped: ", at)) != std::string::npos; ++at)
            ++told;
        EXPECT_EQ(told, std::size_t(c.skipped));
    }
}

// The depth of a listed address survives a stop and a resume: the page
// found two links away is fetched on resume, its link three away is not.
TEST_F(RulesRun, DepthSurvivesAResume) {
    GeneratedSite site;
    // The count cap of 2 ends the first run early, leaving listed addresses whose depth is written
    // to project.cfg: d2 for a/deep.htm and d1 for a.htm.
    Store(Depth(2, 2));
    ASSERT_EQ(Run(site.Url()), 0);
    const std::string project = Slurp(Folder(site.Port()) / "project.cfg");
    EXPECT_NE(project.find("\n0d2 a/deep.htm\n"), std::string::npos) << project;
    EXPECT_NE(project.find("\n1d1 a.htm\t"), std::string::npos) << project;

    // The second run has no count cap and resumes the same list. deep.htm keeps depth 2 and is
    // fetched along with its stylesheet, while its link at depth 3 is refused.
    Store(Depth(2));
    surface.answerResume = true;
    ASSERT_EQ(Run(site.Url()), 0);
    const std::set<std::string> saved = SavedFiles(Folder(site.Port()));
    EXPECT_TRUE(saved.count("a/deep.htm"));
    EXPECT_TRUE(saved.count("a/style.css"));
    EXPECT_FALSE(saved.count("a/deeper.htm"));
    EXPECT_NE(Log().find("a/deeper.htm skipped: beyond the depth limit"), std::string::npos);
}

// Once the saved bytes reach the limit no new address is fetched; the
// fetches under way finish.
TEST_F(RulesRun, TotalSizeStopsNewFetches) {
    test::TestServer server;
    std::string links;
    for (int i = 0; i < 30; ++i)
        links += "<a href=f" + std::to_string(i) + ".htm>x</a>";
    // Two pages of 100 KiB stay under 0.25 MB, and a third passes it.
    const std::string big(100 * 1024, 'x');
    server.Http().Get(".*", [&](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.path == "/" ? Html(links) : Html(big), "text/html");
    });
    server.Start();
    Rules limited;
    limited.totalMB = 0.25;
    Store(limited);
    // The start page lists all 30 links, so only the size limit keeps most of them unfetched.
    ASSERT_EQ(Run(server.Url("/")), 0);
    const std::set<std::string> saved = SavedFiles(Folder(server.Port()));
    // Three files reach the limit; four more may have been under way.
    EXPECT_GE(saved.size(), 4u);
    EXPECT_LE(saved.size(), 1u + 3u + 4u + 1u);
    EXPECT_NE(Log().find("The total size limit was reached"), std::string::npos);
}

} // namespace
} // namespace pg
