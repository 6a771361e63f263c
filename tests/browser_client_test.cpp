// The browser layer against the real Chromium, with no server at all: every
// request a page makes is answered from memory here, so a page that shows
// what it fetched proves the interception, and the address nobody listens on
// (behind the browser's dead proxy) proves that the browser opened no
// connection of its own.
#include "platform/Browser.h"
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace pg {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPage = "http://127.0.0.1:1/page";

// The page fetches a text and shows it, then loads an image; the title
// tells how the image went.
std::string Html(const std::string& tag) {
    return "<!doctype html><html><head><title>waiting</title></head><body><div id=out></div>"
           "<script>fetch('/data.json').then(r => r.text()).then(t => {"
           "document.getElementById('out').textContent = t;"
           "const img = new Image();"
           "img.onload = () => document.title = 'loaded';"
           "img.onerror = () => document.title = 'failed';"
           "img.src = '/img.png';"
           "document.body.appendChild(img);});</script>"
           "<p>" +
           tag + "</p></body></html>";
}

// A 1x1 PNG.
const std::string kPng("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
                       "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
                       "\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\xda\x63\x64\xf8\xcf\x50"
                       "\x0f\x00\x03\x86\x01\x80\x5a\x34\x7d\x6b\x00\x00\x00\x00\x49\x45"
                       "\x4e\x44\xae\x42\x60\x82",
                       70);

struct SPageRun {
    std::set<std::string> answered; // paths, as the browser asked for them
    bool mainDocument = false;      // the page's own request was marked so
    bool userAgent = false;         // and carried the browser's headers
    std::string navigatedTo;
    std::string title;
    std::string dom;
};

// Loads the page in the tab, answering (or, with failImage, failing) every
// request it makes, until its title tells how the image went.
SPageRun LoadPage(CBrowserTab& tab, const std::string& tag, bool failImage) {
    SPageRun run;
    EXPECT_TRUE(tab.Navigate(kPage));
    bool loaded = false;
    const auto giveUp = std::chrono::steady_clock::now() + 1min;
    while (std::chrono::steady_clock::now() < giveUp) {
        CPausedRequest r;
        const ETabEvent e = tab.Next(200ms, r);
        if (e == ETabEvent::Crashed) {
            ADD_FAILURE() << "the tab crashed";
            break;
        }
        if (e == ETabEvent::Loaded)
            loaded = true;
        if (e == ETabEvent::Navigated)
            run.navigatedTo = r.url;
        if (e == ETabEvent::RequestPaused) {
            const std::string path = r.url.substr(std::string("http://127.0.0.1:1").size());
            run.answered.insert(path);
            if (path == "/page") {
                run.mainDocument = r.mainDocument && r.resourceType == "Document";
                for (const auto& [name, value] : r.headers)
                    run.userAgent = run.userAgent || name == "User-Agent";
                EXPECT_TRUE(tab.Fulfill(r.id, 200, {{"Content-Type", "text/html"}}, Html(tag)));
            } else if (path == "/data.json") {
                EXPECT_FALSE(r.mainDocument);
                EXPECT_TRUE(tab.Fulfill(r.id, 200, {{"Content-Type", "application/json"}},
                                        "{\"from\":\"memory " + tag + "\"}"));
            } else if (path == "/img.png" && !failImage) {
                EXPECT_TRUE(tab.Fulfill(r.id, 200, {{"Content-Type", "image/png"}}, kPng));
            } else {
                EXPECT_TRUE(tab.Fail(r.id));
            }
        }
        run.title = tab.Evaluate("document.title").value_or("");
        if (loaded && run.title != "waiting" && run.title != "")
            break;
    }
    run.dom = tab.Evaluate("document.documentElement.outerHTML").value_or("");
    return run;
}

CBrowserOptions Tabs(int count) {
    CBrowserOptions options;
    options.tabs = count;
    return options;
}

void ExpectPage(const SPageRun& run, const std::string& tag, const std::string& title) {
    EXPECT_TRUE(run.mainDocument);
    EXPECT_TRUE(run.userAgent);
    EXPECT_EQ(run.navigatedTo, kPage);
    EXPECT_TRUE(run.answered.count("/data.json"));
    EXPECT_TRUE(run.answered.count("/img.png"));
    EXPECT_EQ(run.title, title);
    EXPECT_NE(run.dom.find("<div id=\"out\">{\"from\":\"memory " + tag + "\"}</div>"),
              std::string::npos)
        << run.dom;
}

TEST(BrowserClient, PageBuiltByItsScriptFromAnswersGivenHere) {
    CBrowser browser(Tabs(1));
    std::string error;
    struct {
        bool failImage;
        const char* title;
    } const cases[] = {{false, "loaded"}, {true, "failed"}};
    for (const auto& c : cases) {
        // One tab, so the second case has the first one's tab again, reset.
        CBrowser::CLease tab = browser.Acquire(nullptr, nullptr, error);
        ASSERT_TRUE(tab) << error;
        EXPECT_EQ(tab->Evaluate("location.href"), "about:blank");
        ExpectPage(LoadPage(*tab, c.title, c.failImage), c.title, c.title);
    }
    CBrowser::CLease tab = browser.Acquire(nullptr, nullptr, error);
    ASSERT_TRUE(tab) << error;
    // Anything but a string comes as its JSON; an exception as nothing.
    EXPECT_EQ(tab->Evaluate("1 + 1"), "2");
    EXPECT_EQ(tab->Evaluate("({a: [1, 'x'], b: null})"), R"({"a":[1,"x"],"b":null})");
    EXPECT_EQ(tab->Evaluate("throw new Error('no')"), std::nullopt);
    EXPECT_GT(browser.Memory(), 0);

    // A tab whose renderer died is replaced; the browser goes on.
    ASSERT_TRUE(tab->Navigate("chrome://crash"));
    CPausedRequest r;
    ETabEvent e;
    while ((e = tab->Next(1min, r)) != ETabEvent::Crashed && e != ETabEvent::Timeout) {
    }
    EXPECT_EQ(e, ETabEvent::Crashed);
    EXPECT_TRUE(tab->Crashed());
    tab = {};
    tab = browser.Acquire(nullptr, nullptr, error);
    ASSERT_TRUE(tab) << error;
    EXPECT_FALSE(tab->Crashed());
    EXPECT_EQ(tab->Evaluate("location.href"), "about:blank");
    EXPECT_EQ(browser.Restarts(), 0);
}

TEST(BrowserClient, TwoTabsOnTwoThreadsAtOnce) {
    CBrowser browser(Tabs(2));
    std::string error;
    ASSERT_TRUE(browser.Start(error)) << error;
    // Both leased before either loads, so the pages really are on two tabs.
    CBrowser::CLease first = browser.Acquire(nullptr, nullptr, error);
    CBrowser::CLease second = browser.Acquire(nullptr, nullptr, error);
    ASSERT_TRUE(first && second) << error;
    ASSERT_NE(&*first, &*second);
    SPageRun runs[2];
    std::thread other([&] { runs[1] = LoadPage(*second, "second", false); });
    runs[0] = LoadPage(*first, "first", false);
    other.join();
    ExpectPage(runs[0], "first", "loaded");
    ExpectPage(runs[1], "second", "loaded");
}

TEST(BrowserClient, KillWakesTheWaitingTabAndTheNextLeaseStartsAnew) {
    CBrowser browser({});
    std::string error;
    CBrowser::CLease tab = browser.Acquire(nullptr, nullptr, error);
    ASSERT_TRUE(tab) << error;
    ETabEvent seen = ETabEvent::Timeout;
    std::thread waiting([&] {
        CPausedRequest r;
        // Far longer than the test takes: Timeout would mean Kill did not wake it.
        seen = tab->Next(5min, r);
    });
    std::this_thread::sleep_for(100ms);
    browser.Kill();
    waiting.join();
    EXPECT_EQ(seen, ETabEvent::Crashed);
    EXPECT_TRUE(tab->Crashed());
    EXPECT_EQ(tab->Evaluate("1"), std::nullopt);
    tab = {};
    EXPECT_EQ(browser.Memory(), 0);

    tab = browser.Acquire(nullptr, nullptr, error);
    ASSERT_TRUE(tab) << error;
    EXPECT_EQ(tab->Evaluate("6 * 7"), "42");
    EXPECT_EQ(browser.Restarts(), 1);
    EXPECT_GT(browser.PeakMemory(), 0);

    // Stop set: no lease, at once.
    CEvent stop(true);
    EXPECT_FALSE(browser.Acquire(nullptr, &stop, error));
}

TEST(BrowserClient, MemoryCapRestartsTheBrowserOnceNoTabIsLeased) {
    CBrowserOptions options = Tabs(1);
    options.memoryCapBytes = 1; // any browser is past it
    CBrowser browser(options);
    std::string error;
    for (int lease = 0; lease < 2; ++lease) {
        // A browser just started serves its first lease whatever it takes.
        CBrowser::CLease tab = browser.Acquire(nullptr, nullptr, error);
        ASSERT_TRUE(tab) << error;
        EXPECT_EQ(tab->Evaluate("1 + 1"), "2");
        EXPECT_EQ(browser.Restarts(), lease);
    }
}

TEST(BrowserClient, MissingProgramIsNamedInTheError) {
    struct {
        const char* program;
        const char* error;
    } const cases[] = {
        {"no-such-browser-here", "no-such-browser-here not found on PATH"},
        {"/nowhere/chromium", "/nowhere/chromium not found"},
    };
    for (const auto& c : cases) {
        CBrowser browser({.program = c.program});
        std::string error;
        EXPECT_FALSE(browser.Start(error));
        EXPECT_EQ(error, c.error);
        error.clear();
        EXPECT_FALSE(browser.Acquire(nullptr, nullptr, error));
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
} // namespace pg
