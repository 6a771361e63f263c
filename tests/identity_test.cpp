// Who a run says it is: the User-Agent the server sees, by default and as
// set, and the cookies of a cookies file, sent to their own host only.

#include "display/ProgressSurface.h"
#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"
#include "support/TestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <string>

namespace pg {
namespace {

// A server that records the User-Agent and Cookie headers it was sent, and
// sets setCookie (when given) with its first page.
class HeaderSite {
public:
    explicit HeaderSite(std::string home, std::string setCookie = "") {
        m_server.Http().Get(
            ".*", [this, home, setCookie](const httplib::Request& req, httplib::Response& res) {
                {
                    std::lock_guard lock(m_mutex);
                    m_agents.insert(req.get_header_value("User-Agent"));
                    m_cookies.insert(req.get_header_value("Cookie"));
                }
                if (req.path == "/" && !setCookie.empty())
                    res.set_header("Set-Cookie", setCookie);
                if (req.path == "/")
                    res.set_content(home, "text/html");
                else
                    res.set_content("GIF89a", "image/gif");
            });
        m_server.Start();
    }
    int Port() const { return m_server.Port(); }
    std::set<std::string> Agents() const {
        std::lock_guard lock(m_mutex);
        return m_agents;
    }
    std::set<std::string> Cookies() const {
        std::lock_guard lock(m_mutex);
        return m_cookies;
    }

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_agents, m_cookies;
    test::TestServer m_server;
};

int RunOnce(const std::string& url, test::RecordingSurface& surface) {
    CDownloadJob job;
    job.SetObserver(&surface);
    job.Arm();
    return job.Run(url.c_str());
}

TEST(Identity, UserAgentByDefaultAndAsSet) {
    struct Case {
        std::string stored;
        std::string seen;
    } cases[] = {
        {"", "Pagegatherer/" PG_VERSION}, // an empty setting sends the default
        {"Mozilla/5.0 (X11; Linux) Test/2", "Mozilla/5.0 (X11; Linux) Test/2"},
    };
    test::StoreDefaultSettings();
    {
        HeaderSite site("<a href=a.htm>a</a>");
        test::TempCwd cwd;
        test::RecordingSurface surface;
        ASSERT_EQ(RunOnce("http://127.0.0.1:" + std::to_string(site.Port()) + "/", surface), 0);
        EXPECT_EQ(site.Agents(), std::set<std::string>{"Pagegatherer/" PG_VERSION});
    }
    for (const Case& c : cases) {
        WriteSetting(Setting(ESetting::UserAgent), c.stored);
        HeaderSite site("<a href=a.htm>a</a>");
        test::TempCwd cwd;
        test::RecordingSurface surface;
        ASSERT_EQ(RunOnce("http://127.0.0.1:" + std::to_string(site.Port()) + "/", surface), 0);
        EXPECT_EQ(site.Agents(), std::set<std::string>{c.seen});
    }
}

// The site and another host (its images taken with "include from other
// sites"); the cookies file has a cookie for each, and a relative name.
TEST(Identity, CookiesFileGoesToItsOwnHost) {
    HeaderSite other("");
    HeaderSite site("<img src=a.gif><img src=\"http://localhost:" + std::to_string(other.Port()) +
                    "/b.gif\">");
    test::TempCwd cwd;
    std::ofstream("cookies.txt") << "# Netscape HTTP Cookie File\n"
                                    "127.0.0.1\tFALSE\t/\tFALSE\t0\tsession\tsecret\n"
                                    "localhost\tFALSE\t/\tFALSE\t0\tother\tvalue\n";
    test::StoreDefaultSettings();
    WriteIntSetting(ESetting::Image, 1);
    WriteIntSetting(ESetting::DiffRoot, 1);
    WriteSetting(Setting(ESetting::CookiesFile), std::string("cookies.txt"));
    test::RecordingSurface surface;
    ASSERT_EQ(RunOnce("http://127.0.0.1:" + std::to_string(site.Port()) + "/", surface), 0);
    EXPECT_EQ(site.Cookies(), std::set<std::string>{"session=secret"});
    EXPECT_EQ(other.Cookies(), std::set<std::string>{"other=value"});

    // A file that cannot be read ends the run before anything is asked for.
    WriteSetting(Setting(ESetting::CookiesFile), std::string("missing.txt"));
    HeaderSite again("<a href=a.htm>a</a>");
    test::RecordingSurface surface2;
    CDownloadJob job;
    job.SetObserver(&surface2);
    job.Arm();
    const std::string url = "http://127.0.0.1:" + std::to_string(again.Port()) + "/";
    ASSERT_EQ(job.Run(url.c_str()), kRunError);
    EXPECT_EQ(job.RunError(), "cannot read the cookies file " +
                                  (cwd.Path() / "missing.txt").string() +
                                  ": No such file or directory");
    EXPECT_NE(surface2.CopyText(kLogBox).find("Cannot read the cookies file "), std::string::npos);
    EXPECT_EQ(again.Agents(), std::set<std::string>{});

    // Without a cookies file no cookie is kept: a server's is not sent back.
    test::StoreDefaultSettings();
    HeaderSite setter("<a href=a.htm>a</a>", "kept=no; Path=/");
    test::RecordingSurface surface3;
    ASSERT_EQ(RunOnce("http://127.0.0.1:" + std::to_string(setter.Port()) + "/", surface3), 0);
    EXPECT_EQ(setter.Cookies(), std::set<std::string>{""});
}

// A browser's cookies file of 100,000 cookies: many sites, and thousands for
// the one copied, some given twice, one HttpOnly. Its load is linear (the
// figure is printed; the bound is only a hang guard), and the server sees
// the site's cookies that a browser keeps (its last 180; the last value of
// one given twice) and no other's.
TEST(Identity, AHundredThousandCookiesLoadQuicklyAndTheLastOnesCount) {
    HeaderSite site("<a href=a.htm>a</a>");
    test::TempCwd cwd;
    {
        std::ofstream file("cookies.txt");
        file << "# Netscape HTTP Cookie File\n\n";
        for (int i = 0; i < 95000; ++i)
            file << "d" << i % 5000 << ".example" << i % 5000 << ".com\tFALSE\t/\tFALSE\t0\tn" << i
                 << "\tv\n";
        for (int i = 0; i < 4900; ++i)
            file << "127.0.0.1\tFALSE\t/\tFALSE\t0\tc" << i << "\told\n";
        file << "# 127.0.0.1\tFALSE\t/\tFALSE\t0\tcomment\tno\n";
        file << "#HttpOnly_127.0.0.1\tFALSE\t/\tFALSE\t0\thidden\tyes\n";
        for (int i = 4801; i < 4900; ++i)
            file << "127.0.0.1\tFALSE\t/\tFALSE\t0\tc" << i << "\tnew\n";
    }
    test::StoreDefaultSettings();
    WriteSetting(Setting(ESetting::CookiesFile), std::string("cookies.txt"));
    test::RecordingSurface surface;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunOnce("http://127.0.0.1:" + std::to_string(site.Port()) + "/", surface), 0);
    const auto took = std::chrono::steady_clock::now() - start;
    std::printf("a run with 100,000 cookies took %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    EXPECT_LT(took, std::chrono::seconds(60));

    // The last 180 of the site's: "hidden", c4801..c4899 with their later
    // value and c4721..c4800; libcurl sends at most 150 of them.
    std::set<std::string> kept{"hidden=yes"};
    for (int i = 4721; i < 4900; ++i)
        kept.insert("c" + std::to_string(i) + (i >= 4801 ? "=new" : "=old"));
    const std::set<std::string> requests = site.Cookies();
    ASSERT_FALSE(requests.empty());
    for (const std::string& header : requests) {
        std::set<std::string> sent;
        std::istringstream list(header);
        for (std::string item; std::getline(list >> std::ws, item, ';');)
            sent.insert(item);
        EXPECT_GE(sent.size(), 150u) << header;
        for (const std::string& cookie : sent)
            EXPECT_TRUE(kept.count(cookie)) << cookie;
    }
}

} // namespace
} // namespace pg
