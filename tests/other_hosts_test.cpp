// Other hosts' page parts and one file per page, end to end: the site on
// 127.0.0.1, the other host on 127.0.0.2 (both loopback on Linux), real
// servers that log every request, a whole run into a temporary folder.

#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "support/Files.h"
#include "support/MiniSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pg {
namespace {

namespace fs = std::filesystem;
using test::MiniSite;
using test::Page;
using test::Slurp;

// A server of declared files on another loopback address, counting the
// requests for each path.
class HostSite {
public:
    // Registers one handler for every path, binds a free port on the given loopback address,
    // starts serving on its own thread and waits until the server runs, so the first request
    // cannot come too early.
    HostSite(const std::string& address, std::map<std::string, Page> files)
        : m_address(address), m_files(std::move(files)) {
        m_server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The handler runs on server threads while Count reads from the test thread.
                std::lock_guard lock(m_mutex);
                // Counted by target, path and query together, while the file is looked up by path
                // alone, so a query does not change the content.
                ++m_counts[req.target];
            }
            auto it = m_files.find(req.path);
            if (it == m_files.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second.body, it->second.type.c_str());
        });
        m_server.set_keep_alive_timeout(1);
        // A port of zero or less means the bind failed; throwing ends the test with a clear
        // message.
        m_port = m_server.bind_to_any_port(address);
        if (m_port <= 0)
            throw std::runtime_error("no port on " + address);
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        while (!m_server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HostSite() {
        // Stop comes first: listen_after_bind returns only after stop, so joining first would wait
        // forever.
        m_server.stop();
        m_thread.join();
    }
    // "http://ADDRESS:PORT" and the folder the copy names it by.
    std::string Origin() const { return "http://" + m_address + ":" + std::to_string(m_port); }
    std::string Folder() const { return m_address + "_" + std::to_string(m_port); }
    int Count(const std::string& target) const {
        std::lock_guard lock(m_mutex);
        auto it = m_counts.find(target);
        // A target never requested counts 0.
        return it == m_counts.end() ? 0 : it->second;
    }

private:
    std::string m_address;
    std::map<std::string, Page> m_files;
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
    // Mutable so the const Count can lock it.
    mutable std::mutex m_mutex;
    std::map<std::string, int> m_counts;
};

// Wraps the inner markup in a minimal document with a title, so expected pages can be built the
// same way.
std::string Html(const std::string& inner) {
    return "<html><head><title>t</title></head><body>" + inner + "</body></html>";
}

class HostCopy : public ::testing::Test {
protected:
    void SetUp() override {
        // Defaults are stored first so the two settings below override them for the run.
        test::StoreDefaultSettings();
        WriteIntSetting(ESetting::DiffRoot, 1);
        WriteIntSetting(ESetting::Image, 1);
        job.SetObserver(&surface);
    }
    fs::path Site(MiniSite& site) const {
        return cwd.Path() / ("127.0.0.1_" + std::to_string(site.Server().Port()));
    }
    void Copy(const std::string& url) {
        // Armed before each run; Run's result is asserted so a run that did not finish stops the
        // test, and the outcome failure prints the log box.
        job.Arm();
        ASSERT_EQ(job.Run(url.c_str()), kRunOk);
        EXPECT_EQ(job.Outcome(), kRunOk) << surface.CopyText(kLogBox);
    }

    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
};

TEST_F(HostCopy, AStylesheetFromAnotherHostBringsItsFontImagesAndImports) {
    HostSite cdn(
        "127.0.0.2",
        {{"/css/site.css",
          {"text/css", "@import url(\"more.css\");\n"
                       "@font-face{font-family:F;src:url(../fonts/f.woff2) format(\"woff2\")}\n"
                       "body{background:url(/img/bg.png)}\n"}},
         {"/css/more.css", {"text/css", "p{background:url(../img/dot.gif)}"}},
         {"/fonts/f.woff2", {"font/woff2", "FONT"}},
         {"/img/bg.png", {"image/png", "PNG"}},
         {"/img/dot.gif", {"image/gif", "GIF"}}});
    MiniSite site({{"/docs/",
                    {"text/html", Html("<link rel=stylesheet href=\"" + cdn.Origin() +
                                       "/css/site.css\"><p>x</p>")}}});
    Copy(site.Url("/docs/"));

    // The stylesheet and what it names lie below the page's folder, in the
    // other host's folder, with the same paths as on that host.
    const fs::path host = Site(site) / "docs" / cdn.Folder();
    EXPECT_EQ(Slurp(Site(site) / "docs/index.htm"),
              Html("<link rel=stylesheet href=\"" + cdn.Folder() + "/css/site.css\"><p>x</p>"));
    EXPECT_EQ(Slurp(host / "css/site.css"),
              "@import url(\"more.css\");\n"
              "@font-face{font-family:F;src:url(../fonts/f.woff2) format(\"woff2\")}\n"
              "body{background:url(../img/bg.png)}\n");
    EXPECT_EQ(Slurp(host / "css/more.css"), "p{background:url(../img/dot.gif)}");
    EXPECT_EQ(Slurp(host / "fonts/f.woff2"), "FONT");
    EXPECT_EQ(Slurp(host / "img/bg.png"), "PNG");
    EXPECT_EQ(Slurp(host / "img/dot.gif"), "GIF");
    // Each file was requested once, the imported stylesheet and the files it names included.
    for (const char* path :
         {"/css/site.css", "/css/more.css", "/fonts/f.woff2", "/img/bg.png", "/img/dot.gif"})
        EXPECT_EQ(cdn.Count(path), 1) << path;
}

TEST_F(HostCopy, TwoHostsThatDifferOnlyByPortKeepOneFileEach) {
    HostSite first("127.0.0.2", {{"/img/a.gif", {"image/gif", "FIRST"}}});
    // Same address, different ports: the two folders differ only by port, so each file keeps its
    // own content.
    HostSite second("127.0.0.2", {{"/img/a.gif", {"image/gif", "SECOND"}}});
    MiniSite site({{"/",
                    {"text/html", Html("<img src=\"" + first.Origin() + "/img/a.gif\"><img src=\"" +
                                       second.Origin() + "/img/a.gif\">")}}});
    Copy(site.Url("/"));
    EXPECT_EQ(Slurp(Site(site) / first.Folder() / "img/a.gif"), "FIRST");
    EXPECT_EQ(Slurp(Site(site) / second.Folder() / "img/a.gif"), "SECOND");
    EXPECT_EQ(Slurp(Site(site) / "index.htm"),
              Html("<img src=\"" + first.Folder() + "/img/a.gif\"><img src=\"" + second.Folder() +
                   "/img/a.gif\">"));
}

TEST_F(HostCopy, AFolderAndItsIndexFileAreOnePageFetchedOnce) {
    const std::string links = "<a href=\"dir/\">a</a><a href=\"dir/index.html\">b</a>"
                              "<a href=\"dir/index.htm#top\">c</a><a href=\"./\">home</a>";
    const std::string inner = "<a href=\"index.html\">self</a><a href=\"../index.htm\">home</a>";
    MiniSite site({{"/", {"text/html", Html(links)}},
                   {"/index.html", {"text/html", Html(links)}},
                   {"/dir/", {"text/html", Html(inner)}},
                   {"/dir/index.html", {"text/html", Html(inner)}},
                   {"/dir/index.htm", {"text/html", Html(inner)}}});
    // Typed with its index file, the start page is its folder's page too.
    Copy(site.Url("/index.html"));

    // "dir/", "dir/index.html" and "dir/index.htm#top" all name one page, fetched once as "/dir/".
    EXPECT_EQ(site.Count("/"), 1);
    EXPECT_EQ(site.Count("/dir/"), 1);
    for (const char* other : {"/index.html", "/index.htm", "/dir/index.html", "/dir/index.htm"})
        EXPECT_EQ(site.Count(other), 0) << other;
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(Site(site)))
        if (e.is_regular_file())
            files.push_back(fs::relative(e.path(), Site(site)).string());
    std::sort(files.begin(), files.end());
    // Besides the log and the settings file, only the two pages are saved, each once.
    EXPECT_EQ(files, (std::vector<std::string>{"dir/index.htm", "index.htm", "pagegatherer.log",
                                               "project.cfg"}));
    EXPECT_EQ(Slurp(Site(site) / "index.htm"),
              Html("<a href=\"dir/index.htm\">a</a><a href=\"dir/index.htm\">b</a>"
                   "<a href=\"dir/index.htm#top\">c</a><a href=\"index.htm\">home</a>"));
    EXPECT_EQ(Slurp(Site(site) / "dir/index.htm"),
              Html("<a href=\"index.htm\">self</a><a href=\"../index.htm\">home</a>"));
    // The first page is the saved name index.htm, not the typed index.html.
    EXPECT_EQ(job.FirstPage(), "index.htm");
}

} // namespace
} // namespace pg
