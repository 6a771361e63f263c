// Pages run in a headless browser: what their scripts build is copied, and
// every request of the browser is answered by the run's own client, once
// per address, under the run's rules.

#include "config/CrawlSettings.h"
#include "job/Settings.h"
#include "run/Crawl.h"
#include "support/Files.h"
#include "support/LoggedSite.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>

namespace pg {
namespace {

namespace fs = std::filesystem;

// A start page whose menu and picture come from a list its script fetches,
// beside a stylesheet with a background: none of it is linked without
// the script but the stylesheet.
const std::map<std::string, std::string> kSite = {
    {"/", R"(<!doctype html><html><head><title>Start</title>
<link rel="stylesheet" href="style.css"></head><body><nav id="menu"></nav>
<script>
fetch('data.json').then(r => r.json()).then(list => {
  for (const item of list) {
    const a = document.createElement('a');
    a.href = item.page; a.textContent = item.name;
    document.getElementById('menu').append(a);
    const img = new Image(); img.src = item.picture; document.body.append(img);
  }
  fetch('secret.json').then(r => r.text()).then(t => {
    const p = document.createElement('p'); p.textContent = t; document.body.append(p);
  }).catch(() => {});
});
</script></body></html>)"},
    {"/style.css", "body { background: url(bg.png) }"},
    {"/data.json", R"([{"name": "Hidden", "page": "hidden.html", "picture": "pic.png"}])"},
    {"/hidden.html", "<!doctype html><title>Hidden</title><p>only a script links here</p>"},
    {"/pic.png", "\x89PNG-picture"},
    {"/bg.png", "\x89PNG-background"},
    {"/secret.json", "\"secret\""},
};

std::string TypeOf(const std::string& path) {
    if (path == "/" || path.ends_with(".html"))
        return "text/html";
    if (path.ends_with(".css"))
        return "text/css";
    if (path.ends_with(".json"))
        return "application/json";
    return "image/png";
}

bool HaveChromium() {
    return ::access("/usr/bin/chromium", X_OK) == 0;
}

class Render : public testing::Test {
protected:
    void SetUp() override {
        if (!HaveChromium())
            GTEST_SKIP() << "no /usr/bin/chromium";
        test::StoreDefaultSettings();
        WriteIntSetting(ESetting::Robots, 0);
        WriteIntSetting(ESetting::Render, 1);
        crawl.SetObserver(&surface);
    }
    fs::path Folder() const { return cwd.Path() / ("127.0.0.1_" + std::to_string(site.Port())); }
    std::string SavedLog() const { return test::Slurp(Folder() / "pagegatherer.log"); }

    test::TempCwd cwd;
    std::mutex agentsLock;
    std::set<std::string> agents;
    test::LoggedSite site{[this](const httplib::Request& req, httplib::Response& res) {
        {
            std::lock_guard lock(agentsLock);
            agents.insert(req.get_header_value("User-Agent"));
        }
        const auto file = kSite.find(req.path);
        if (file == kSite.end()) {
            res.status = 404;
            return;
        }
        res.set_content(file->second, TypeOf(req.path));
    }};
    test::RecordingSurface surface;
    CCrawl crawl;
};

TEST_F(Render, WhatScriptsBuildIsCopiedAndEveryRequestIsTheRunsOwnOnce) {
    ASSERT_EQ(crawl.Run(site.Url("/")), kRunOk) << crawl.RunError();

    // The script's list, its page and its picture, and the stylesheet's
    // background: all in the copy.
    for (const char* name : {"index.htm", "data.json", "hidden.html", "pic.png", "bg.png"})
        EXPECT_TRUE(fs::exists(Folder() / name)) << name;
    const std::string start = test::Slurp(Folder() / "index.htm");
    EXPECT_NE(start.find("href=\"hidden.html\""), std::string::npos) << start;
    EXPECT_NE(start.find("src=\"pic.png\""), std::string::npos) << start;
    // Shown as it was shown: the script is gone, its work stays.
    EXPECT_EQ(start.find("<script"), std::string::npos) << start;
    EXPECT_NE(start.find("<!DOCTYPE html>"), std::string::npos) << start;
    EXPECT_NE(SavedLog().find("run in the browser"), std::string::npos);

    // Each address once, and only by the run's client.
    std::map<std::string, int> asked;
    for (const test::LoggedRequest& r : site.Log())
        ++asked[r.target];
    for (const auto& [target, times] : asked)
        EXPECT_EQ(times, 1) << target;
    EXPECT_EQ(asked.count("/hidden.html"), 1u);
    std::lock_guard lock(agentsLock);
    for (const std::string& agent : agents)
        EXPECT_TRUE(agent.starts_with("Pagegatherer/")) << agent;
}

TEST_F(Render, WhatTheRulesRefuseFailsInTheBrowserAndIsNeverAsked) {
    WriteSetting(Setting(ESetting::Exclude), std::string("secret*"));
    ASSERT_EQ(crawl.Run(site.Url("/")), kRunOk) << crawl.RunError();
    EXPECT_EQ(site.Count("/secret.json"), 0);
    EXPECT_FALSE(fs::exists(Folder() / "secret.json"));
    // The rest of the page is run as before.
    EXPECT_TRUE(fs::exists(Folder() / "hidden.html"));
}

TEST_F(Render, ScriptsAreKeptWhenAsked) {
    WriteIntSetting(ESetting::KeepScripts, 1);
    ASSERT_EQ(crawl.Run(site.Url("/")), kRunOk) << crawl.RunError();
    EXPECT_NE(test::Slurp(Folder() / "index.htm").find("<script>"), std::string::npos);
}

TEST_F(Render, AMissingBrowserEndsTheRunBeforeItBegins) {
    WriteSetting(Setting(ESetting::Chromium), std::string("/nonexistent/chromium"));
    EXPECT_EQ(crawl.Run(site.Url("/")), kRunError);
    EXPECT_NE(crawl.RunError().find("cannot run page scripts"), std::string::npos)
        << crawl.RunError();
    EXPECT_TRUE(site.Log().empty());
}

} // namespace
} // namespace pg
