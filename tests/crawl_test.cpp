// The crawl end to end: a real server on 127.0.0.1, a temporary folder, the
// whole run or single fetches.

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "support/Files.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

namespace pg {
namespace {

namespace fs = std::filesystem;
using test::MiniSite;
using test::Page;

using test::Slurp;

// The page shape the crawl reads, and the shape the saved copies are compared with.
std::string Html(const std::string& title, const std::string& inner) {
    return "<html><head><title>" + title + "</title></head><body>" + inner + "</body></html>";
}

// Stored settings for one test; every key is written so that nothing of an
// earlier test leaks in.
struct Settings {
    // text is the only box on by default. A 0 in the size and count fields sets no limit, as the
    // tests use them.
    int maxCount = 0, rangeFrom = 0, rangeTo = 0, text = 1, image = 0, others = 0, fileSize = 0,
        showLink = 0, showThread = 0, diffRoot = 0, level = 0;
    void Store() const {
        // The default settings are stored first and every field here on top of them, so a value
        // from an earlier test cannot remain.
        test::StoreDefaultSettings();
        const std::pair<ESetting, int> values[] = {{ESetting::MaxCount, maxCount},
                                                   {ESetting::RangeFrom, rangeFrom},
                                                   {ESetting::RangeTo, rangeTo},
                                                   {ESetting::Text, text},
                                                   {ESetting::Image, image},
                                                   {ESetting::Others, others},
                                                   {ESetting::FileSize, fileSize},
                                                   {ESetting::ShowLink, showLink},
                                                   {ESetting::ShowThread, showThread},
                                                   {ESetting::DiffRoot, diffRoot},
                                                   {ESetting::Level, level}};
        for (auto [id, value] : values)
            WriteIntSetting(id, value);
    }
};

class Crawl : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts from the same stored settings, and the surface records the job's log,
        // titles, questions and views.
        Settings{}.Store();
        job.SetObserver(&surface);
    }
    // The opening lines' numbers and addresses, in log order.
    std::set<std::string> Fetched() const {
        std::set<std::string> out;
        std::istringstream log(surface.CopyText(kLogBox));
        for (std::string line; std::getline(log, line);) {
            if (line.rfind("-------------", 0) != 0 || line.find("...\r") == std::string::npos)
                continue;
            std::string rest = line.substr(13);
            out.insert(rest.substr(0, rest.find("...")));
        }
        return out;
    }
    // A site on a port other than its scheme's default has a folder of its
    // own: "HOST_PORT".
    fs::path Site(int port) const { return cwd.Path() / ("127.0.0.1_" + std::to_string(port)); }
    fs::path Site(MiniSite& site) const { return Site(site.Server().Port()); }
    fs::path Site(test::TestServer& server) const { return Site(server.Port()); }
    // What "Download" does: a run starts with the stop event clear.
    int Run(const std::string& url) {
        // Tests that call job.Run directly, as the refusal test does, skip this step.
        job.Arm();
        return job.Run(url.c_str());
    }
    // getline splits at "\n" only, so each title keeps its "\r", as the expected "Home\r" shows.
    std::multiset<std::string> TitleLines() const {
        std::multiset<std::string> out;
        std::istringstream in(surface.CopyText(kTitleBox));
        for (std::string line; std::getline(in, line);)
            out.insert(line);
        return out;
    }

    // In this order, the job is destroyed before the surface it reports to, and both before cwd.
    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
};

TEST_F(Crawl, CopiesASiteWholeWithItsLinksRewritten) {
    // A query address "/docs/b.asp?id=3" is stored as "docs/b.asp;id=3.htm": the "?" becomes ";"
    // and ".htm" is added.
    MiniSite site({
        {"/",
         {"text/html", Html("Home", "<a href=\"a.htm\">a</a> <a href='/docs/b.asp?id=3'>b</a>"
                                    "<img src=\"pics/p.gif\">")}},
        {"/a.htm",
         {"text/html", Html("A", "<a href=\"docs/b.asp?id=3\">b</a> <a href=\"/\">home</a>")}},
        {"/docs/b.asp", {"text/html", Html("B", "<a href=\"../a.htm\">a</a>")}},
        {"/pics/p.gif", {"image/gif", std::string("GIF89a\0\1\2", 9)}},
    });
    Settings s;
    // Images are on so that pics/p.gif is saved.
    s.image = 1;
    s.Store();
    // Links are rewritten relative to each saved page: the root-absolute link on the home page and
    // "/" on a.htm become relative names, while b.asp's "../a.htm" already fits.
    ASSERT_EQ(Run(site.Url("/")), kRunOk);

    EXPECT_EQ(Slurp(Site(site) / "index.htm"),
              Html("Home", "<a href=\"a.htm\">a</a> <a href='docs/b.asp;id=3.htm'>b</a>"
                           "<img src=\"pics/p.gif\">"));
    EXPECT_EQ(Slurp(Site(site) / "a.htm"),
              Html("A", "<a href=\"docs/b.asp;id=3.htm\">b</a> <a href=\"index.htm\">home</a>"));
    EXPECT_EQ(Slurp(Site(site) / "docs/b.asp;id=3.htm"), Html("B", "<a href=\"../a.htm\">a</a>"));
    EXPECT_EQ(Slurp(Site(site) / "pics/p.gif"), std::string("GIF89a\0\1\2", 9));
    EXPECT_EQ(site.Count("/"), 1);
    EXPECT_EQ(site.Count("/a.htm"), 1);
    // Four are saved: home, a, b and the image. Each page was fetched once although two pages link
    // to b.
    EXPECT_EQ(job.Count(), 4);
    EXPECT_EQ(job.FirstPage(), "index.htm");
    // Each entry keeps its file's size on disk, for the next update's check.
    auto size = [&](const char* name) {
        return "\t\t\t" + std::to_string(fs::file_size(Site(site) / name)) + "\n";
    };
    // The site line, then the count 4, then one entry per address in the order found, the home
    // page with an empty address. Each status leads its line, and the file size follows three
    // tabs.
    EXPECT_EQ(Slurp(Site(site) / "project.cfg"),
              "#site http://127.0.0.1:" + std::to_string(site.Server().Port()) + "/\n4\n1 " +
                  size("index.htm") + "1d1 a.htm" + size("a.htm") + "1d1 docs/b.asp?id=3" +
                  size("docs/b.asp;id=3.htm") + "1pd1 pics/p.gif" + size("pics/p.gif"));
    EXPECT_NE(surface.CopyText(kLogBox).find("Download finished: 4 saved, 0 failed, 0 skipped, "
                                             "0 cancelled, "),
              std::string::npos);
    // The image has no title, so only the three pages appear.
    EXPECT_EQ(TitleLines(), (std::multiset<std::string>{"Home\r", "A\r", "B\r"}));
    EXPECT_EQ(surface.Viewed(), std::vector<std::string>{});
    // The question is asked once at the end; Viewed stays empty because the surface did not say
    // yes.
    EXPECT_EQ(surface.Questions(),
              std::vector<std::string>{"Download finish. Do you want to view the download files?"});
}

TEST_F(Crawl, RefusesNoAddressAndAnAddressWithoutHost) {
    // Empty and null addresses are errors, and a scheme with no host is refused; neither writes
    // anything into the working folder.
    EXPECT_EQ(job.Run(""), kRunError);
    EXPECT_EQ(job.Run(nullptr), kRunError);
    EXPECT_EQ(job.Run("http://"), kRunRefused);
    EXPECT_TRUE(fs::is_empty(cwd.Path()));
}

TEST_F(Crawl, OpensTheFirstPageOrTheFolderWhenAsked) {
    MiniSite site({{"/start.htm", {"text/html", Html("S", "")}}});
    // With yes to viewing, the first run opens the saved first page.
    surface.answerView = true;
    ASSERT_EQ(Run(site.Url("/start.htm")), kRunOk);
    Settings s;
    // With text off no page is saved, so the second run, started afresh, opens the site folder
    // instead.
    s.text = 0;
    s.Store();
    // With answerResume false, the copy from the first run is not resumed.
    surface.answerResume = false;
    ASSERT_EQ(Run(site.Url("/start.htm")), kRunOk);
    EXPECT_EQ(surface.Viewed(),
              (std::vector<std::string>{"page:" + (Site(site) / "start.htm").string(),
                                        "folder:" + Site(site).string()}));
}

// Range 3..5 with a first page linking 1..8: fetched 0, 3, 4, 5 and nothing
// is left for a resumed run.
TEST_F(Crawl, RangeFetchesTheFirstPageAndTheWindowOnly) {
    std::string links;
    std::map<std::string, Page> pages;
    for (int i = 1; i <= 8; ++i) {
        links += "<a href=\"p" + std::to_string(i) + ".htm\">x</a>";
        pages["/p" + std::to_string(i) + ".htm"] = {"text/html", Html("", "")};
    }
    pages["/"] = {"text/html", Html("", links)};
    MiniSite site(pages);
    Settings s;
    // The range picks by number among the found addresses: home is 0, and p1 to p8 are 1 to 8.
    s.rangeFrom = 3;
    s.rangeTo = 5;
    s.Store();
    ASSERT_EQ(Run(site.Url()), kRunOk);
    EXPECT_EQ(Fetched(),
              (std::set<std::string>{"0:index.htm", "3:p3.htm", "4:p4.htm", "5:p5.htm"}));
    EXPECT_EQ(job.Count(), 4);
    // Nine entries, all with status 1, including the five outside the range that were never
    // fetched.
    EXPECT_EQ(job.Statuses(), std::vector<unsigned char>(9, 1));
}

// "MaxCount" 3 fetches exactly three even with five workers; the resumed run
// with the same limit fetches nothing, and with 10 up to seven more.
TEST_F(Crawl, CountLimitIsExactAndCarriesAcrossResumedRuns) {
    std::string links;
    std::map<std::string, Page> pages;
    for (int i = 1; i <= 12; ++i) {
        links += "<a href=\"p" + std::to_string(i) + ".htm\">x</a>";
        pages["/p" + std::to_string(i) + ".htm"] = {"text/html", Html("", "")};
    }
    pages["/"] = {"text/html", Html("", links)};
    MiniSite site(pages);
    Settings s;
    s.maxCount = 3;
    s.Store();
    // With 3 as the limit, the home page plus two links are requested, three in all.
    ASSERT_EQ(Run(site.Url()), kRunOk);
    EXPECT_EQ(site.Requests().size(), 3u);
    // The count follows the line that names the site.
    EXPECT_NE(Slurp(Site(site) / "project.cfg").find("/\n3\n"), std::string::npos);

    site.ClearRequests();
    surface.answerResume = true;
    // Resumed with the same limit of 3 already reached, so no request is made.
    ASSERT_EQ(Run(site.Url()), kRunOk);
    EXPECT_EQ(site.Requests().size(), 0u);

    s.maxCount = 10;
    s.Store();
    // With the limit raised to 10, seven more pages are fetched and the home page is not fetched
    // again, for a total of 10.
    ASSERT_EQ(Run(site.Url()), kRunOk);
    EXPECT_EQ(site.Requests().size(), 7u);
    EXPECT_EQ(job.Count(), 10);
    EXPECT_EQ(site.Count("/"), 0);
}

TEST_F(Crawl, ResumeQuestionAnsweredBothWays) {
    MiniSite site({{"/", {"text/html", Html("", "<a href=\"new.htm\">n</a>")}},
                   {"/new.htm", {"text/html", Html("", "")}},
                   {"/left.htm", {"text/html", Html("", "")}}});
    fs::create_directories(Site(site));
    // A project file without the site line: count 1, the home page done with status 1, and
    // left.htm still to fetch with status 0.
    std::ofstream(Site(site) / "project.cfg") << "1\n1 \n0 left.htm\n";
    std::ofstream(Site(site) / "stale.htm") << "old";

    surface.answerResume = true;
    // Resuming fetches only what the file leaves open. The home page is not read again, so new.htm
    // is never found and stale.htm stays.
    ASSERT_EQ(Run(site.Url()), kRunOk);
    EXPECT_EQ(site.Requests(), std::vector<std::string>{"/left.htm"});
    EXPECT_TRUE(fs::exists(Site(site) / "stale.htm"));
    EXPECT_EQ(job.Count(), 2);

    site.ClearRequests();
    surface.answerResume = false;
    // A fresh start fetches again from the home page and finds new.htm, while left.htm, linked
    // from nowhere, is dropped.
    ASSERT_EQ(Run(site.Url()), kRunOk);
    EXPECT_EQ(site.Count("/"), 1);
    EXPECT_EQ(site.Count("/new.htm"), 1);
    EXPECT_EQ(site.Count("/left.htm"), 0);
    // The old content went to the trash, not to nothing.
    EXPECT_FALSE(fs::exists(Site(site) / "stale.htm"));
    // The trash is under XDG_DATA_HOME, and the test matches only the start of the name.
    const fs::path trash = fs::path(getenv("XDG_DATA_HOME")) / "Trash" / "files";
    bool found = false;
    for (const auto& e : fs::directory_iterator(trash))
        found |= e.path().filename().string().rfind("stale", 0) == 0;
    EXPECT_TRUE(found);
    EXPECT_EQ(job.Count(), 2);
}

TEST_F(Crawl, AResumeReplacesWhatAKilledRunLeftWhole) {
    // The killed run had written left.htm whole, and the piece of
    // sub/more.htm, before its resume file said so.
    const std::string left = Html("left", "<a href=\"sub/more.htm\">m</a>");
    MiniSite site({{"/", {"text/html", Html("", "")}},
                   {"/left.htm", {"text/html", left}},
                   {"/sub/more.htm", {"text/html", Html("more", "")}}});
    fs::create_directories(Site(site) / "sub");
    // Both entries have status 0. left.htm is already on disk with older text, and a piece of
    // sub/more.htm is there under a .pgpart name.
    std::ofstream(Site(site) / "project.cfg") << "1\n1 \n0 left.htm\n0 sub/more.htm\n";
    std::ofstream(Site(site) / "left.htm") << "an older left";
    std::ofstream(Site(site) / "sub/more.htm.2.pgpart") << "<html><title>m";

    surface.answerResume = true;
    ASSERT_EQ(Run(site.Url()), kRunOk);
    // The resumed fetch overwrites the old file and leaves the finished file with no .pgpart
    // behind.
    EXPECT_EQ(Slurp(Site(site) / "left.htm"), left);
    EXPECT_EQ(Slurp(Site(site) / "sub/more.htm"), Html("more", ""));
    for (const auto& e : fs::recursive_directory_iterator(Site(site)))
        EXPECT_EQ(e.path().string().find(".pgpart"), std::string::npos) << e.path();
}

TEST_F(Crawl, OtherSiteImagesComeThroughTheSecondHostName) {
    MiniSite other({{"/pics/a.gif", {"image/gif", "GIF-A"}}});
    // "localhost" is the same machine under a second name, so the image counts as another site's.
    const std::string imageUrl =
        "http://localhost:" + std::to_string(other.Server().Port()) + "/pics/a.gif";
    MiniSite site({{"/docs/page.htm", {"text/html", Html("", "<img src=\"" + imageUrl + "\">")}}});
    Settings s;
    s.image = 1;
    s.diffRoot = 1;
    s.level = 1; // "Same directory" still saves other sites' images
    s.Store();
    ASSERT_EQ(Run(site.Url("/docs/page.htm")), kRunOk);
    // The other host's folder names its port, as the site folder does.
    const std::string host = "localhost_" + std::to_string(other.Server().Port());
    // Saved in a folder named by that host and port, next to the page that uses it, with the src
    // rewritten to point there.
    EXPECT_EQ(Slurp(Site(site) / "docs" / host / "pics/a.gif"), "GIF-A");
    EXPECT_EQ(Slurp(Site(site) / "docs/page.htm"),
              Html("", "<img src=\"" + host + "/pics/a.gif\">"));
}

// Pages p1..p<n> linked from the root, each served after a pause.
std::map<std::string, Page> LinkedPages(int n) {
    std::string links;
    std::map<std::string, Page> pages;
    for (int i = 1; i <= n; ++i) {
        const std::string name = "p" + std::to_string(i) + ".htm";
        links += "<a href=\"" + name + "\">x</a>";
        pages["/" + name] = {"text/html", Html("", "page " + std::to_string(i))};
    }
    pages["/"] = {"text/html", Html("", links)};
    return pages;
}

// pages is held by reference, so the caller must keep it alive while the server runs. onRequest
// runs on the server's thread before the pause, and the home page has no pause.
void ServeSlowly(test::TestServer& server, const std::map<std::string, Page>& pages,
                 std::function<void(const std::string&)> onRequest, int pauseMs) {
    server.Http().Get(
        ".*", [&pages, onRequest, pauseMs](const httplib::Request& req, httplib::Response& res) {
            onRequest(req.path);
            if (req.path != "/")
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            auto it = pages.find(req.path);
            // Any path not in pages gets 404 with no body.
            if (it == pages.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second.body, it->second.type);
        });
    server.Start();
}

// Two addresses with one local name, fetched at the same time by two
// workers: each writes under a name of its own until its file is whole.
TEST_F(Crawl, TwoAddressesOfOneFileFetchedAtOnce) {
    // Declared before the server, so it is destroyed after it, while the handlers may still read
    // it.
    std::atomic<int> started{0}; // outlives the server's handlers
    test::TestServer server;
    server.Http().Get("/", [](const httplib::Request&, httplib::Response& res) {
        // "docs/a?b" and "docs/a;b.htm" both end up as the local "docs/a;b.htm".
        res.set_content(Html("", "<a href=\"docs/a?b\">a</a><a href=\"docs/a;b.htm\">b</a>"),
                        "text/html");
    });
    // Both answers begin, then wait for each other before they end.
    server.Http().Get("/docs/a(;b.htm)?",
                      [&started](const httplib::Request&, httplib::Response& res) {
                          // Counts the answers begun; the pattern matches both addresses because
                          // the query is not part of req.path.
                          ++started;
                          res.set_chunked_content_provider(
                              "text/html", [&started](size_t offset, httplib::DataSink& sink) {
                                  // The first call writes "<p>same". The second waits in 10 ms
                                  // steps, up to 2 s, for both answers to have begun, then
                                  // finishes with "</p>".
                                  if (offset == 0) {
                                      sink.write("<p>same", 7);
                                      return true;
                                  }
                                  for (int i = 0; i < 200 && started < 2; ++i)
                                      std::this_thread::sleep_for(std::chrono::milliseconds(10));
                                  sink.write("</p>", 4);
                                  sink.done();
                                  return true;
                              });
                      });
    server.Start();
    ASSERT_EQ(Run(server.Url("/")), kRunOk);
    // The job's own outcome is checked as well, with the log shown on failure.
    EXPECT_EQ(job.Outcome(), kRunOk) << surface.CopyText(kLogBox);
    // Both writes gave the same text, and the single file is whole with no piece left.
    EXPECT_EQ(Slurp(Site(server) / "docs/a;b.htm"), "<p>same</p>");
    for (const auto& e : fs::recursive_directory_iterator(Site(server)))
        EXPECT_EQ(e.path().string().find(".pgpart"), std::string::npos) << e.path();
    server.Stop();
}

TEST_F(Crawl, StoppedHalfWayThenResumedFetchesExactlyTheRest) {
    const auto pages = LinkedPages(30);
    std::mutex m;
    std::vector<std::string> requests;
    test::TestServer server;
    // exchange makes only the first request for p10 stop the job, even if p10 is asked for again
    // on resume.
    std::atomic<bool> stopOnce{true};
    ServeSlowly(
        server, pages,
        [&](const std::string& path) {
            std::lock_guard lock(m);
            requests.push_back(path);
            // Stop is called from the server thread while other fetches wait out their 50 ms
            // pause.
            if (path == "/p10.htm" && stopOnce.exchange(false))
                job.Stop(); // "Stop" while several fetches are under way
        },
        50);
    // Set for this job only, so the only requests recorded are for pages.
    job.SetOverride(ESetting::Robots, 0); // every request counted is a page's
    ASSERT_EQ(Run(server.Url("/")), kRunOk);

    std::set<std::string> saved;
    // Everything in the site folder except the project file and the log is a page saved before the
    // stop.
    for (const auto& e : fs::directory_iterator(Site(server)))
        if (e.path().filename() != "project.cfg" && e.path().filename() != "pagegatherer.log")
            saved.insert(e.path().filename().string());
    // The count matches the pages on disk, and the stop came before all 31 pages (30 plus home)
    // were saved.
    EXPECT_EQ(job.Count(), static_cast<int>(saved.size()));
    EXPECT_LT(saved.size(), pages.size());

    {
        std::lock_guard lock(m);
        requests.clear();
    }
    surface.answerResume = true;
    ASSERT_EQ(Run(server.Url("/")), kRunOk);
    std::set<std::string> fetchedAgain;
    for (const std::string& r : requests)
        fetchedAgain.insert(r == "/" ? "index.htm" : r.substr(1));
    for (const std::string& name : saved)
        EXPECT_EQ(fetchedAgain.count(name), 0u) << name;
    // Saved pages are not fetched again, the two runs together cover all 31, and no address was
    // requested twice in the resume.
    EXPECT_EQ(saved.size() + fetchedAgain.size(), pages.size());
    EXPECT_EQ(requests.size(), fetchedAgain.size());
    EXPECT_EQ(job.Count(), static_cast<int>(pages.size()));
}

TEST_F(Crawl, CancelOfOneRowSkipsTheFetchUnderWayOnly) {
    const auto pages = LinkedPages(20);
    Settings s;
    // Each opening line then shows ", thread:N", which is how the row fetching p3 is found.
    s.showThread = 1;
    s.Store();
    std::atomic<int> cancelled{-1};
    std::atomic<bool> armed{true};
    test::TestServer server;
    ServeSlowly(
        server, pages,
        [&](const std::string& path) {
            if (path != "/p3.htm" || !armed)
                return;
            // Cancel the row that asks for p3.htm while it waits for it.
            std::string log = surface.CopyText(kLogBox);
            // ":p3.htm, thread:" is 16 characters long, so the character after it is the worker's
            // number.
            std::size_t line = log.find(":p3.htm, thread:");
            cancelled = log[line + 16] - '0';
            // The cancel comes while the server holds p3.htm in its 200 ms pause.
            job.Cancel(cancelled.load());
        },
        200);
    ASSERT_EQ(Run(server.Url("/")), kRunOk);

    EXPECT_FALSE(fs::exists(Site(server) / "p3.htm"));
    EXPECT_NE(surface.CopyText(kLogBox).find(": cancelled\r\n"), std::string::npos);
    // The same row went on and saved what it took next.
    int ofCancelledRow = 0;
    std::istringstream log(surface.CopyText(kLogBox));
    for (std::string line; std::getline(log, line);) {
        // Only opening lines with a thread are read, with p3 and index left out; the name lies
        // between the first ':' and ", thread:".
        std::size_t t = line.find(", thread:");
        if (t == std::string::npos || line.find(":p3.htm,") != std::string::npos ||
            line.find(":index.htm,") != std::string::npos)
            continue;
        const std::string name = line.substr(line.find(':') + 1, t - line.find(':') - 1);
        // ", thread:" is 9 characters long, so line[t + 9] is the worker digit; the comparison
        // adds 1 for each page fetched by the cancelled row.
        ofCancelledRow += line[t + 9] - '0' == cancelled;
        EXPECT_GT(fs::file_size(Site(server) / name), 0u) << line;
    }
    EXPECT_GT(ofCancelledRow, 0);
    // The cancelled address is stored with status 3 and kept through a resume.
    EXPECT_NE(Slurp(Site(server) / "project.cfg").find("\n3d1 p3.htm\n"), std::string::npos);

    // A resume leaves the user's choice alone; a fresh start fetches it.
    armed = false;
    surface.answerResume = true;
    ASSERT_EQ(Run(server.Url("/")), kRunOk);
    EXPECT_FALSE(fs::exists(Site(server) / "p3.htm"));
    // answerResume false starts afresh, and with the cancel disarmed p3.htm is fetched this time.
    surface.answerResume = false;
    ASSERT_EQ(Run(server.Url("/")), kRunOk);
    EXPECT_GT(fs::file_size(Site(server) / "p3.htm"), 0u);
}

// One fetch at a time, straight through FetchPage.
class Fetch : public Crawl {
protected:
    void SetUp() override {
        Crawl::SetUp();
        job.Arm();
        // A placeholder site; FetchOne replaces it with the server's port.
        job.SetSite("http", "127.0.0.1", 80);
        // Text is on, as in the stored defaults, but set on the job directly.
        test::SetSetting(job, &CCrawlSettings::text, 1);
        // One fetch alone: the servers here answer nothing but its request.
        test::SetSetting(job, &CCrawlSettings::robots, 0);
    }
    // cancelled: the row's Cancel is pressed as the fetch begins.
    bool FetchOne(int port, const std::string& address, int number = 1, int worker = 0,
                  bool cancelled = false) {
        job.SetSite("http", "127.0.0.1", port);
        {
            // Under the list lock, the list is padded with "x<n>" entries of status 1 until index
            // number exists: number 5 on an empty list adds x0 to x5. The count is set to 1 before
            // the fetch.
            std::lock_guard lock(job.ListLock());
            while (job.Addresses().size() <= static_cast<std::size_t>(number))
                job.AppendEntry("x" + std::to_string(job.Addresses().size()), 1);
            job.SetCount(1);
        }
        // worker is the row index. The tests find the saved file in the current directory under a
        // name taken from the address.
        CPageDownloader d(job, worker);
        // The cancel is pressed before FetchPage starts.
        if (cancelled)
            job.Cancel(worker);
        // The tests expect true for fetches that save nothing or fail, and false only for an
        // address that cannot be parsed.
        return d.FetchPage(address, number);
    }
};

TEST_F(Fetch, FiltersByStatusSizeAndType) {
    // t.htm is text, the two .bin files are of the other kind, i.gif is an image, and Cap.htm has
    // a type written with capitals.
    MiniSite site({{"/t.htm", {"text/html", "<title>T</title>"}},
                   {"/big.bin", {"application/zip", std::string(2049, 'z')}},
                   {"/ok.bin", {"application/zip", std::string(2048, 'z')}},
                   {"/i.gif", {"image/gif", "GIF"}},
                   {"/Cap.htm", {"Text/html", "cap"}}});
    const int port = site.Server().Port();
    struct Case {
        const char* address;
        // fileSize is in KB: 2 allows 2048 bytes, so ok.bin (2048 bytes) is saved and big.bin
        // (2049 bytes) is not, while 0 sets no limit.
        int image, others, fileSize;
        // Whether any file appears in the case's folder.
        bool saved;
    } cases[] = {
        {"missing.htm", 0, 0, 0, false},
        {"big.bin", 0, 1, 2, false},
        {"ok.bin", 0, 1, 2, true},
        {"big.bin", 0, 1, 0, true},
        {"Cap.htm", 1, 0, 0, false},
        {"t.htm", 0, 0, 0, true},
        // Each box says yes to its own kind.
        {"i.gif", 1, 0, 0, true},
        {"ok.bin", 1, 0, 0, false},
        {"i.gif", 0, 1, 0, false},
        {"ok.bin", 0, 1, 0, true},
        {"i.gif", 1, 1, 0, true},
        {"ok.bin", 1, 1, 0, true},
        {"i.gif", 0, 0, 0, false},
        {"ok.bin", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " image " + std::to_string(c.image) + " others " +
                     std::to_string(c.others) + " size " + std::to_string(c.fileSize));
        // Each case runs in a new, empty "out" folder, so a file saved by an earlier case is not
        // counted.
        fs::remove_all("out");
        fs::create_directory("out");
        fs::current_path("out");
        test::SetSetting(job, &CCrawlSettings::image, c.image);
        test::SetSetting(job, &CCrawlSettings::others, c.others);
        test::SetSetting(job, &CCrawlSettings::fileSizeKB, c.fileSize);
        surface.ClearTexts();
        // Number 5 pads the list to six entries, and the result must be true even when nothing is
        // saved.
        EXPECT_TRUE(FetchOne(port, c.address, 5));
        bool any = !fs::is_empty(".");
        fs::current_path("..");
        EXPECT_EQ(any, c.saved);
        const std::string log = surface.CopyText(kLogBox);
        // The log begins with the opening line, with nothing before it, since ClearTexts emptied
        // it above.
        EXPECT_EQ(log.rfind("-------------5:" + std::string(c.address) + "...\r\n", 0), 0u) << log;
        if (!c.saved) {
            // An address that is not saved still gets a closing line, with 0 bytes.
            EXPECT_NE(log.find("-------------5:(0 bytes, 0 seconds)----------\r\n"),
                      std::string::npos);
        }
    }
}

// A response without Content-Type is neither text nor image.
TEST_F(Fetch, UntypedResponseCountsAsOtherKind) {
    test::RawServer server([](int fd, const std::string&) {
        // A hand-written response with Content-Length only, so no Content-Type reaches the client.
        test::RawServer::Send(
            fd, "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nuntyped");
    });
    server.Start();
    test::SetSetting(job, &CCrawlSettings::image, 1);
    // With images on and others off, nothing is saved.
    FetchOne(server.Port(), "none");
    EXPECT_FALSE(fs::exists("none.htm"));
    test::SetSetting(job, &CCrawlSettings::others, 1);
    // With others on, the body is saved under the address with ".htm" added.
    FetchOne(server.Port(), "none");
    EXPECT_EQ(Slurp("none.htm"), "untyped"); // named by its address
}

// A page part is saved whatever the two boxes say, while parts are wanted.
TEST_F(Fetch, PagePartsIgnoreTheTypeBoxes) {
    MiniSite site({{"/i.gif", {"image/gif", "GIF"}}});
    // Entry 0 holds i.gif with kDone, and it is fetched as that number.
    job.AppendEntry("i.gif", kDone, 1);
    // With requisites off, the gif is not saved, since the image box is off; with them on it is
    // saved even though the image box stays off.
    test::SetSetting(job, &CCrawlSettings::requisites, 0);
    FetchOne(site.Server().Port(), "i.gif", 0);
    EXPECT_FALSE(fs::exists("i.gif"));
    test::SetSetting(job, &CCrawlSettings::requisites, 1);
    FetchOne(site.Server().Port(), "i.gif", 0);
    EXPECT_EQ(Slurp("i.gif"), "GIF");
}

// Redirects stay on the site: its own port, or the other scheme's usual one.
TEST_F(Fetch, RedirectsAreFollowedOnlyOnTheSite) {
    test::RawServer server([](int fd, const std::string& request) {
        // The request line is "GET /path HTTP/1.1": skipping the four characters "GET " and taking
        // up to the next space gives the path.
        const std::string path = request.substr(4, request.find(' ', 4) - 4);
        if (path == "/landing") {
            test::RawServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nContent-Type: "
                                      "text/plain\r\nConnection: close\r\n\r\nhere");
            return;
        }
        // "/same" redirects within the server, "/port" to port 80 of the same host, and anything
        // else to https on its default port.
        std::string to = path == "/same"   ? "/landing"
                         : path == "/port" ? "http://127.0.0.1:80/landing"
                                           : "https://127.0.0.1/landing";
        test::RawServer::Send(fd, "HTTP/1.1 302 Found\r\nLocation: " + to +
                                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    server.Start();
    struct Row {
        const char* address;
        bool refused;
    } rows[] = {{"same", false}, {"port", true}, {"scheme", false}};
    for (const Row& r : rows) {
        surface.ClearTexts();
        FetchOne(server.Port(), r.address);
        const std::string log = surface.CopyText(kLogBox);
        EXPECT_EQ(log.find("failed: redirect refused") != std::string::npos, r.refused)
            << r.address << "\n"
            << log;
    }
    // The file is named after the address that was asked for.
    EXPECT_EQ(Slurp("same.htm"), "here");
}

TEST_F(Fetch, ReadsInChunksDrivingTheBarAndLogsTheClose) {
    // 3000 bytes of the other kind, with others on below.
    MiniSite site({{"/b.bin", {"application/octet-stream", std::string(3000, 'b')}}});
    test::SetSetting(job, &CCrawlSettings::others, 1);
    test::SetSetting(job, &CCrawlSettings::showThread, 1);
    // Number 7 on worker 2: the opening line shows both, and the closing line gives the byte
    // count.
    EXPECT_TRUE(FetchOne(site.Server().Port(), "b.bin", 7, 2));
    EXPECT_EQ(surface.CopyText(kLogBox), "-------------7:b.bin, thread:2...\r\n"
                                         "-------------7:(3000 bytes, 0 seconds)----------\r\n");
    // Row 2's bar ends with both its position and its range at the body's 3000 bytes.
    const CRowProgress row = surface.Row(2);
    EXPECT_EQ(row.high, 3000);
    EXPECT_EQ(row.pos, 3000);
    EXPECT_EQ(fs::file_size("b.bin"), 3000u);
}

TEST_F(Fetch, TakesATitleOnlyWhenTheFirstChunkHoldsItWhole) {
    // A tag in capitals is accepted. split.htm's title starts after 1015 spaces and ends at byte
    // 1034, and none.htm has no title.
    MiniSite site({{"/caps.htm", {"text/html", "<TITLE>Home</TITLE>"}},
                   {"/split.htm", {"text/html", std::string(1015, ' ') + "<title>Late</title>"}},
                   {"/none.htm", {"text/html", "no title"}}});
    for (const char* a : {"caps.htm", "split.htm", "none.htm"})
        FetchOne(site.Server().Port(), a);
    // Only "Home" is taken.
    EXPECT_EQ(surface.CopyText(kTitleBox), "Home\r\n");
}

TEST_F(Fetch, CancelLeavesNoFileAndTheAddressCancelled) {
    MiniSite site({{"/c.htm", {"text/html", "<a href=\"never.htm\">x</a>"}}});
    // The stop is set before the cancel.
    job.Stop(); // both set: the cancel wins
    FetchOne(site.Server().Port(), "c.htm", 1, 1, true);
    EXPECT_TRUE(fs::is_empty("."));
    EXPECT_EQ(job.Statuses()[1], kCancelled);
    // Only x0 and x1 are in the list: the link in the page is not admitted.
    EXPECT_EQ(job.Addresses().size(), 2u); // no link admitted
    EXPECT_NE(surface.CopyText(kLogBox).find("-------------1: cancelled\r\n"), std::string::npos);
}

TEST_F(Fetch, StopGivesTheAddressBack) {
    MiniSite site({{"/s.htm", {"text/html", "<a href=\"never.htm\">x</a>"}}});
    job.Stop();
    // Stopped before the fetch: the address goes back to status 0, the count drops from the 1
    // FetchOne set to 0, and no file is written.
    FetchOne(site.Server().Port(), "s.htm", 1, 0);
    EXPECT_FALSE(fs::exists("s.htm"));
    EXPECT_EQ(job.Statuses()[1], 0);
    EXPECT_EQ(job.Count(), 0);
}

TEST_F(Fetch, TextOffSavesNothingButAdmitsLinks) {
    MiniSite site({{"/t.htm", {"text/html", "<a href=\"next.htm\">x</a>"}}});
    test::SetSetting(job, &CCrawlSettings::text, 0);
    FetchOne(site.Server().Port(), "t.htm", 1);
    EXPECT_FALSE(fs::exists("t.htm"));
    // x0, x1 and the admitted link at index 2.
    ASSERT_EQ(job.Addresses().size(), 3u);
    EXPECT_EQ(job.Addresses()[2], "next.htm");
}

TEST_F(Fetch, UnreachableHostAndUnparsableJoinedAddress) {
    // A port nobody listens on: the opening line, a closing line with 0
    // bytes, the reason, and no file.
    test::TestServer probe;
    // Started only to get a free port, then stopped so that nothing listens there.
    probe.Start();
    const int deadPort = probe.Port();
    probe.Stop();
    // The result is true although nothing was saved.
    EXPECT_TRUE(FetchOne(deadPort, "gone.htm"));
    const std::string log = surface.CopyText(kLogBox);
    EXPECT_NE(log.find(":(0 bytes, 0 seconds)"), std::string::npos);
    EXPECT_NE(log.find("-------------1: failed: connection refused\r\n"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty("."));
    // The address is marked failed, not given back.
    EXPECT_EQ(job.Statuses()[1], kFailed);

    surface.ClearTexts();
    // The joined address cannot be parsed, so FetchPage returns false before writing any log line.
    EXPECT_FALSE(FetchOne(deadPort, std::string("docs/\x01http://"), 1));
    EXPECT_EQ(surface.CopyText(kLogBox), "");
}

TEST_F(Fetch, StalledServerIsAbandonedWhenStopped) {
    std::atomic<bool> release{false}; // outlives the server's handler
    test::TestServer server;
    server.Http().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
        // Writes a little, then holds the answer open until release is set.
        res.set_chunked_content_provider("text/html", [&](size_t, httplib::DataSink& sink) {
            sink.write("<html>", 6);
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            sink.done();
            return true;
        });
    });
    server.Start();
    // Stops the job 300 ms into the fetch.
    std::thread stopper([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        job.Stop();
    });
    auto start = std::chrono::steady_clock::now();
    // FetchOne must give up on the stop instead of waiting for the server, and took is checked
    // against 10 s.
    FetchOne(server.Port(), "slow", 1);
    auto took = std::chrono::steady_clock::now() - start;
    // Released after the fetch returned, so the handler ends before the server is destroyed.
    release = true;
    stopper.join();
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_EQ(job.Statuses()[1], 0); // stopped: back to unclaimed
    EXPECT_FALSE(fs::exists("slow.htm"));
}

TEST_F(Fetch, DroppedConnectionIsAFailureAndLeavesNoFile) {
    test::TestServer server;
    server.Http().Get("/drop.htm", [](const httplib::Request&, httplib::Response& res) {
        // Announces 10000 bytes but sends 2000 and then returns false.
        res.set_content_provider(10000, "text/html",
                                 [](size_t offset, size_t, httplib::DataSink& sink) {
                                     if (offset >= 2000)
                                         return false; // drop the connection mid-body
                                     std::string part(2000, 'd');
                                     sink.write(part.data(), part.size());
                                     return true;
                                 });
    });
    server.Start();
    FetchOne(server.Port(), "drop.htm", 1);
    // A short body leaves no file at all.
    EXPECT_TRUE(fs::is_empty("."));
    EXPECT_EQ(job.Statuses()[1], kFailed);
    EXPECT_NE(
        surface.CopyText(kLogBox).find("-------------1: failed: body shorter than its length"),
        std::string::npos)
        << surface.CopyText(kLogBox);
}

} // namespace
} // namespace pg
