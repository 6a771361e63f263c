// robots.txt: which addresses a file refuses, and a crawl that keeps to a
// Disallow and a Crawl-delay.

#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "site/Robots.h"
#include "support/Files.h"
#include "support/LoggedSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pg {
namespace {

namespace fs = std::filesystem;

// One row of the table: the text of a robots.txt, the address put to it, and whether Allowed is
// expected to accept that address.
struct RobotsCase {
    const char* robots;
    const char* path;
    bool allowed;
};

// Three groups. The third names two agents, writes its first header as "User-Agent" and ends its
// Disallow with a comment. The rows below show that this group, matched through
// "PageGatherer/1.0", is used instead of '*', so /private/ is open under it.
const char kGroups[] = "User-agent: otherbot\n"
                       "Disallow: /\n"
                       "\n"
                       "User-agent: *\n"
                       "Disallow: /private/\n"
                       "\n"
                       "User-Agent: PageGatherer/1.0\n"
                       "user-agent: somebot\n"
                       "Disallow: /mine/ # ours\n"
                       "Allow: /mine/open\n";

// Each row is parsed on its own. In the tie rows the lengths decide: for "/a/b/c.htm", Allow /a/b/
// (5 characters) beats Disallow /a/ (3 characters), so the address is allowed; when the two rules
// are swapped, it is refused.
const RobotsCase kCases[] = {
    // Our own group (any letter case, version ignored) replaces '*'.
    {kGroups, "/private/a.htm", true},
    {kGroups, "/mine/a.htm", false},
    {kGroups, "/mine/open.htm", true},
    {kGroups, "/", true},
    // No group of ours: the '*' group.
    {"User-agent: *\nDisallow: /private/\n", "/private/a.htm", false},
    {"User-agent: *\nDisallow: /private/\n", "/privately.htm", true},
    {"User-agent: *\nDisallow: /private/\n", "private/a.htm", false}, // a site address
    {"User-agent: somebot\nDisallow: /\n", "/a.htm", true},
    // Groups of one agent add up; an empty Disallow allows.
    {"User-agent: *\nDisallow: /a\n\nUser-agent: *\nDisallow: /b\n", "/b.htm", false},
    {"User-agent: *\nDisallow:\n", "/a.htm", true},
    // The longest match wins, and Allow wins a tie.
    {"User-agent: *\nDisallow: /a/\nAllow: /a/b/\n", "/a/b/c.htm", true},
    {"User-agent: *\nAllow: /a/\nDisallow: /a/b/\n", "/a/b/c.htm", false},
    {"User-agent: *\nDisallow: /a.htm\nAllow: /a.htm\n", "/a.htm", true},
    // '*' and '$'.
    {"User-agent: *\nDisallow: /*.pdf$\n", "/docs/x.pdf", false},
    {"User-agent: *\nDisallow: /*.pdf$\n", "/docs/x.pdf?v=1", true},
    {"User-agent: *\nDisallow: /*?\n", "/list.htm?page=2", false},
    {"User-agent: *\nDisallow: /*?\n", "/list.htm", true},
    {"User-agent: *\nDisallow: /a*b*c\n", "/axxbyyc.htm", false},
    {"User-agent: *\nDisallow: /a*b*c\n", "/axxcyyb.htm", true},
    {"User-agent: *\nDisallow: /x$\n", "/x", false},
    {"User-agent: *\nDisallow: /x$\n", "/xy", true},
    // Pieces between '*' take their first place; an anchored last piece
    // may not reach back over the one before it.
    {"User-agent: *\nDisallow: /*ab*ab$\n", "/abab", false},
    {"User-agent: *\nDisallow: /*aba*aba$\n", "/ababa", true},
    {"User-agent: *\nDisallow: /a*bc$\n", "/abcbd", true},
    {"User-agent: *\nDisallow: /a**b*$\n", "/axb", false},
    {"User-agent: *\nDisallow: *$\n", "/any", false},
    // Escapes of unreserved characters compare as the characters; others
    // only as themselves; letter case of the hex digits does not count.
    {"User-agent: *\nDisallow: /%7Euser/\n", "/~user/a.htm", false},
    {"User-agent: *\nDisallow: /~user/\n", "/%7euser/a.htm", false},
    {"User-agent: *\nDisallow: /a%2fb\n", "/a%2Fb", false},
    {"User-agent: *\nDisallow: /a%2Fb\n", "/a/b", true},
    {"User-agent: *\nDisallow: /caf\xC3\xA9/\n", "/caf%c3%a9/menu.htm", false},
    // CR LF, comments, blanks, other lines; robots.txt itself stays open.
    {"# rules\r\nUser-agent: *\r\nSitemap: /s.xml\r\n  Disallow : /a  \r\n", "/a.htm", false},
    {"User-agent: *\nDisallow: /\n", "/robots.txt", true},
    {"User-agent: *\nDisallow: /\n", "/anything", false},
    // Rules before any user-agent belong to no group.
    {"Disallow: /\nUser-agent: *\nDisallow: /b\n", "/a.htm", true},
    {"", "/a.htm", true},
};

TEST(RobotsRules, TableOfFilesAndAddresses) {
    // SCOPED_TRACE puts the file text and the address into any failure, because one loop checks
    // every row.
    for (const RobotsCase& c : kCases) {
        SCOPED_TRACE(std::string(c.robots) + " | " + c.path);
        EXPECT_EQ(CRobotsRules::Parse(c.robots).Allowed(c.path), c.allowed);
    }
}

TEST(RobotsRules, CrawlDelayAndTheSizeCap) {
    // Crawl-delay keeps fractions. A value that does not parse, or a delay in another agent's
    // group, reads as 0.
    EXPECT_EQ(CRobotsRules::Parse("User-agent: *\nCrawl-delay: 2.5\n").CrawlDelay(), 2.5);
    EXPECT_EQ(CRobotsRules::Parse("User-agent: *\nCrawl-delay: soon\n").CrawlDelay(), 0);
    EXPECT_EQ(CRobotsRules::Parse("User-agent: other\nCrawl-delay: 9\n").CrawlDelay(), 0);
    // What lies past the cap is not read.
    std::string big = "User-agent: *\n" + std::string(kRobotsMaxBytes, '#') + "\nDisallow: /\n";
    // The Disallow sits after the header plus kRobotsMaxBytes '#' characters, so it lies beyond
    // the cap and never takes effect.
    EXPECT_TRUE(CRobotsRules::Parse(big).Allowed("/a.htm"));
    // DisallowAll is the rule set that refuses every address, in contrast to the empty file above,
    // which allows all.
    EXPECT_FALSE(CRobotsRules::DisallowAll().Allowed("/a.htm"));
}

using test::Slurp;

// Each test gets a fresh working folder from TempCwd, where the site folder is made. Default
// settings are stored before every test, and the surface collects the log text.
class RobotsCrawl : public ::testing::Test {
protected:
    void SetUp() override {
        test::StoreDefaultSettings();
        job.SetObserver(&surface);
    }
    // Arm comes before every Run; the looping test below re-arms the same job for each case.
    void Run(const std::string& url) {
        job.Arm();
        job.Run(url.c_str());
    }
    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
};

TEST_F(RobotsCrawl, KeepsToDisallowAndCrawlDelay) {
    // Matches the Crawl-delay of 0.4 in the robots.txt that this site serves.
    constexpr double kDelay = 0.4;
    const std::string page = "<html><body><a href=\"a.htm\">a</a> <a href=\"private/b.htm\">b</a>"
                             " <a href=\"c.htm\">c</a> <a href=\"d.htm\">d</a></body></html>";
    test::LoggedSite site([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/robots.txt")
            res.set_content("User-agent: *\nDisallow: /private/\nCrawl-delay: 0.4\n", "text/plain");
        else if (req.path == "/")
            res.set_content(page, "text/html");
        else
            res.set_content("<html><body>" + req.path + "</body></html>", "text/html");
    });
    // Run is given the bare site address; the fetch of robots.txt shows up in the site's log like
    // any other request.
    Run(site.Url());
    const std::string log = surface.CopyText(kLogBox);
    const fs::path folder = cwd.Path() / ("127.0.0.1_" + std::to_string(site.Port()));

    EXPECT_EQ(site.Count("/private/b.htm"), 0) << log;
    EXPECT_EQ(site.Count("/robots.txt"), 1) << log;
    EXPECT_EQ(site.Count("/d.htm"), 1) << log;
    EXPECT_NE(log.find(": refused by robots.txt"), std::string::npos) << log;
    // There are 4 saved (index, a, c, d) and 1 skipped (private/b.htm). robots.txt is read but
    // never saved as a page.
    EXPECT_NE(log.find("Download finished: 4 saved, 0 failed, 1 skipped,"), std::string::npos)
        << log;
    EXPECT_FALSE(fs::exists(folder / "private")) << log;
    EXPECT_FALSE(fs::exists(folder / "robots.txt"));
    // The refused page is linked where it lives.
    const std::string index = Slurp(folder / "index.htm");
    // A refused page is not copied, so its link points to its absolute address on the site instead
    // of a local file.
    EXPECT_NE(index.find("href=\"" + site.Url("/private/b.htm") + "\""), std::string::npos)
        << index;
    EXPECT_NE(index.find("href=\"a.htm\""), std::string::npos) << index;

    const auto requests = site.Log();
    // The five requests are robots.txt, /, a.htm, c.htm and d.htm. Each gap must be at least 0.8 ×
    // 0.4 = 0.32 s, which leaves slack for timer jitter.
    ASSERT_EQ(requests.size(), 5u);
    for (std::size_t i = 1; i < requests.size(); ++i)
        EXPECT_GE(test::SecondsBetween(requests[i - 1].when, requests[i].when), 0.8 * kDelay)
            << requests[i - 1].target << " then " << requests[i].target;
}

// A 404 counts as no file at all, so "Disallow: /" in its body is ignored and / and x.htm are
// fetched. A 500 fetches nothing and counts the start page as failed.
TEST_F(RobotsCrawl, AnAbsentFileAllowsAllAServerErrorNothing) {
    struct Case {
        int status;
        int pageRequests;
        const char* summary;
    };
    const Case cases[] = {
        {404, 2, "Download finished: 2 saved, 0 failed, 0 skipped,"},
        // Nothing is fetched, and a later run asks again.
        {500, 0, "Download finished: 0 saved, 1 failed, 0 skipped,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        // A new site for each case gives a fresh port and request log, while the job and the
        // working folder are reused.
        test::LoggedSite site([&](const httplib::Request& req, httplib::Response& res) {
            if (req.path == "/robots.txt") {
                res.status = c.status;
                res.set_content("User-agent: *\nDisallow: /\n", "text/plain");
            } else {
                res.set_content("<html><a href=\"x.htm\">x</a></html>", "text/html");
            }
        });
        // Clearing the recorded texts keeps the previous case's summary from satisfying this
        // case's search.
        surface.ClearTexts();
        Run(site.Url());
        const std::string log = surface.CopyText(kLogBox);
        // Subtracting one removes the robots.txt request from the count of page requests.
        EXPECT_EQ(static_cast<int>(site.Log().size()) - 1, c.pageRequests) << log;
        EXPECT_NE(log.find(c.summary), std::string::npos) << log;
    }
}

TEST_F(RobotsCrawl, NotObeyedWhenTurnedOff) {
    test::LoggedSite site([&](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/robots.txt")
            res.set_content("User-agent: *\nDisallow: /\n", "text/plain");
        else
            res.set_content("<html>home</html>", "text/html");
    });
    // The override turns robots handling off for this job only, so robots.txt is never asked and
    // only / is fetched.
    job.SetOverride(ESetting::Robots, 0);
    Run(site.Url());
    EXPECT_EQ(site.Count("/robots.txt"), 0);
    EXPECT_EQ(site.Count("/"), 1);
}

} // namespace
} // namespace pg
