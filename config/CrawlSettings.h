#pragma once
// The settings a run is made with: one value, fixed for the run, and a typed
// key for each of them so that no caller spells a stored key by hand.

#include <cstddef>
#include <string>

namespace pg {

// One key for each row of the settings table (job/Settings.h), in the
// table's order.
enum class ESetting {
    MaxCount,
    RangeFrom,
    RangeTo,
    Text,
    Image,
    Others,
    FileSize,
    DiffRoot,
    Requisites,
    Level,
    ShowLink,
    ShowThread,
    Include,
    Exclude,
    Depth,
    QueryCap,
    TotalSize,
    Robots,
    Pause,
    Rate,
    RetryWait,
    InFlight,
    UserAgent,
    OutputFolder,
    CookiesFile,
    Render,
    RenderScreens,
    KeepScripts,
    Chromium,
};
inline constexpr std::size_t kSettingCount = static_cast<std::size_t>(ESetting::Chromium) + 1;

// The settings of one run. The defaults are the table's; ReadCrawlSettings
// (job/Settings.h) fills one from the profile and a front end's values.
struct CCrawlSettings {
    // At most maxCount files (0 or less: no limit); list positions 1 to
    // rangeFrom - 1 are skipped and none above rangeTo is fetched (0 or
    // less: no bound).
    int maxCount = 0;
    int rangeFrom = 0;
    int rangeTo = 0;
    // Text pages are saved; image files and files of other kinds fetched.
    bool text = true;
    bool image = false;
    bool others = false;
    // Files larger than this are skipped (0 or less: no limit).
    int fileSizeKB = 0;
    // Images and page parts are taken from other sites too.
    bool diffRoot = false;
    // Every saved page's parts are fetched, whatever image and others say.
    bool requisites = true;
    // 0: the entire site; 1: the first page's directory only.
    int level = 0;
    // Log every newly found link; name the worker in a fetch's first line.
    bool showLink = false;
    bool showThread = false;
    // Include and exclude patterns, as typed; how many links from the first
    // page are followed and how many distinct queries one path may have (0:
    // no limit); the megabytes after which no new address is fetched (0:
    // no limit).
    std::string include;
    std::string exclude;
    int depth = 0;
    int queryCap = 100;
    double totalMB = 0;
    // Obey robots.txt; seconds between two requests of a worker; requests a
    // second of the whole run (0: no limit); the longest wait before an
    // overloaded server (429, 503) is asked again, whatever its Retry-After
    // says.
    bool robots = true;
    double pauseSeconds = 0;
    double rate = 0;
    int retryWaitSeconds = 120;
    // The most requests kept in flight at once on an HTTP/2 connection to
    // the site; 100 is what browsers allow on one. A profile edited by hand
    // may hold any number, so whoever reads it holds it to 1..256.
    int inFlight = 100;
    std::string userAgent = "Pagegatherer/" PG_VERSION;
    // Where the site's folder is made ("": the current directory), and a
    // cookies.txt file to send cookies from ("": none).
    std::string outputFolder;
    std::string cookiesFile;
    // Every page is loaded in a headless browser, whose requests the run
    // answers, and saved as the browser shows it after scrolling down at
    // most renderScreens screens; its scripts are removed unless
    // keepScripts, so that the saved page stays as it was shown. chromium
    // is the browser's program ("": "chromium" on the PATH).
    bool render = false;
    int renderScreens = 20;
    bool keepScripts = false;
    std::string chromium;
};

} // namespace pg
