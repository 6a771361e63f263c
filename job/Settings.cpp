/*
 * Describes every stored crawl setting in one constexpr table and routes all reading, writing,
 * parsing and applying of settings through its rows. A static_assert keeps the rows in ESetting's
 * order, so Setting(id) can index the table directly. Values travel as a SettingValue variant: int
 * for Bool and Int rows, double for Decimal rows, and string for Text, File and Folder rows.
 * ReadSetting and WriteSetting move those values to and from the profile's Settings section.
 * ParseSettingValue checks console text against a row's kind and range. ApplySetting stores a
 * value through the row's member pointer, and ReadCrawlSettings runs it over every row, letting an
 * override win over the stored value.
 */
#include "job/Settings.h"

#include "platform/Profile.h"

#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace pg {
namespace {

using K = ESettingKind;
using P = ESettingPage;
using C = CCrawlSettings;
using S = ESetting;

// Doubles so that they compare with a row's double min and max. An Int row whose range spans both
// of these reads as unbounded: its refusal message names no bounds, just "takes a whole number".
constexpr double kIntMin = INT_MIN;
constexpr double kIntMax = INT_MAX;

// The rows, in the order --help lists them, which is ESetting's.
constexpr CSetting kTable[] = {
    {.id = S::MaxCount,
     .key = "MaxCount",
     .kind = K::Int,
     .def = 0,
     .min = kIntMin,
     .max = kIntMax,
     .intMember = &C::maxCount,
     .option = "--max-count",
     .valueName = "N",
     .help = "fetch at most N files in this download",
     .page = P::kRange},
    {.id = S::RangeFrom,
     .key = "RangeFrom",
     .kind = K::Int,
     .def = 0,
     .min = kIntMin,
     .max = kIntMax,
     .intMember = &C::rangeFrom,
     .option = "--range-from",
     .valueName = "N",
     .help = "skip list positions 1 to N-1 (position 0, the first\npage, is always fetched)",
     .page = P::kRange},
    {.id = S::RangeTo,
     .key = "RangeTo",
     .kind = K::Int,
     .def = 0,
     .min = kIntMin,
     .max = kIntMax,
     .intMember = &C::rangeTo,
     .option = "--range-to",
     .valueName = "N",
     .help = "fetch no list position above N",
     .page = P::kRange},
    {.id = S::Text,
     .key = "text",
     .kind = K::Bool,
     .def = 1,
     .max = 1,
     .boolMember = &C::text,
     .option = "--text",
     .help = "save text pages (links are followed either way)",
     .page = P::kFormats},
    {.id = S::Image,
     .key = "image",
     .kind = K::Bool,
     .def = 0,
     .max = 1,
     .boolMember = &C::image,
     .option = "--image",
     .help = "fetch image files, and follow image tags",
     .page = P::kFormats},
    {.id = S::Others,
     .key = "others",
     .kind = K::Bool,
     .def = 0,
     .max = 1,
     .boolMember = &C::others,
     .option = "--others",
     .help = "fetch files that are neither text nor image",
     .page = P::kFormats},
    {.id = S::FileSize,
     .key = "file size",
     .kind = K::Int,
     .def = 0,
     .min = kIntMin,
     .max = kIntMax,
     .intMember = &C::fileSizeKB,
     .option = "--file-size",
     .valueName = "KB",
     .help = "skip files larger than KB kilobytes",
     .page = P::kSize},
    {.id = S::DiffRoot,
     .key = "diff root",
     .kind = K::Bool,
     .def = 0,
     .max = 1,
     .boolMember = &C::diffRoot,
     .option = "--diff-root",
     .help = "take images (and page parts) from other sites too",
     .page = P::kFormats},
    {.id = S::Requisites,
     .key = "requisites",
     .kind = K::Bool,
     .def = 1,
     .max = 1,
     .boolMember = &C::requisites,
     .option = "--requisites",
     .help = "fetch every saved page's parts (stylesheets,\nscripts, images, fonts, media), "
             "whatever --image\nand --others say",
     .page = P::kFormats},
    {.id = S::Level,
     .key = "level",
     .kind = K::Int,
     .def = 0,
     .min = 0,
     .max = 1,
     .intMember = &C::level,
     .option = "--level",
     .valueName = "0|1",
     .help = "0: entire site, 1: same directory only",
     .rangeText = "0 (entire site) or 1 (same directory)",
     .page = P::kLevel},
    {.id = S::ShowLink,
     .key = "show link",
     .kind = K::Bool,
     .def = 0,
     .max = 1,
     .boolMember = &C::showLink,
     .option = "--show-link",
     .help = "log every newly found link",
     .page = P::kStatus},
    {.id = S::ShowThread,
     .key = "show thread",
     .kind = K::Bool,
     .def = 0,
     .max = 1,
     .boolMember = &C::showThread,
     .option = "--show-thread",
     .help = "name the worker in each fetch's first log line",
     .page = P::kStatus},
    {.id = S::Include,
     .key = "include",
     .kind = K::Text,
     .textMember = &C::include,
     .option = "--include",
     .valueName = "PATTERNS",
     .help = "fetch only addresses that match one of these\nshell-style patterns (*, ?, [...]; "
             "separated\nby blanks), matched against the address below\nthe site with its "
             "query: \"docs/*\" \"*.pdf\".\nThe first page is always fetched",
     .label = "Fetch only addresses matching:"},
    {.id = S::Exclude,
     .key = "exclude",
     .kind = K::Text,
     .textMember = &C::exclude,
     .option = "--exclude",
     .valueName = "PATTERNS",
     .help = "never fetch addresses that match one of these\npatterns (stronger than --include)",
     .label = "Never fetch addresses matching:"},
    {.id = S::Depth,
     .key = "depth",
     .kind = K::Int,
     .def = 0,
     .min = 0,
     .max = 65535,
     .intMember = &C::depth,
     .option = "--depth",
     .valueName = "N",
     .help = "follow links at most N steps from the first page\n(page parts of a fetched page "
             "are still\nfetched)",
     .label = "Links followed from the first page (0: no limit):"},
    {.id = S::QueryCap,
     .key = "query cap",
     .kind = K::Int,
     .def = 100,
     .min = 0,
     .max = kIntMax,
     .intMember = &C::queryCap,
     .option = "--query-cap",
     .valueName = "N",
     .help = "fetch at most N distinct queries of one path\n(\"calendar?month=...\"), so that "
             "endless\ngenerated pages end; default 100",
     .label = "Distinct queries of one path (0: no limit):"},
    {.id = S::TotalSize,
     .key = "total size",
     .kind = K::Decimal,
     .def = 0,
     .min = 0,
     .max = 1e9,
     .decimalMember = &C::totalMB,
     .option = "--total-size",
     .valueName = "MB",
     .help = "fetch no new address once MB megabytes are saved",
     .label = "Stop after this many megabytes (0: no limit):"},
    {.id = S::Robots,
     .key = "obey robots.txt",
     .kind = K::Bool,
     .def = 1,
     .max = 1,
     .boolMember = &C::robots,
     .option = "--robots",
     .help = "ask each host for its robots.txt and fetch\nnothing it refuses (--no-robots: not for "
             "this\nrun)",
     .label = "Obey robots.txt"},
    {.id = S::Pause,
     .key = "pause",
     .kind = K::Decimal,
     .def = 0,
     .min = 0,
     .max = 3600,
     .decimalMember = &C::pauseSeconds,
     .option = "--pause",
     .valueName = "SECONDS",
     .help = "wait SECONDS (fractions too) between two requests\nof one worker; a robots.txt "
             "Crawl-delay spaces\nall requests to at least its value",
     .label = "Seconds between two requests of a worker:"},
    {.id = S::Rate,
     .key = "rate",
     .kind = K::Decimal,
     .def = 0,
     .min = 0,
     .max = 1000,
     .decimalMember = &C::rate,
     .option = "--rate",
     .valueName = "N",
     .help = "send at most N requests a second, all workers\ntogether (0: no limit)",
     .label = "Requests a second, all workers together (0: no limit):"},
    {.id = S::RetryWait,
     .key = "retry wait",
     .kind = K::Int,
     .def = 120,
     .min = 0,
     .max = 3600,
     .intMember = &C::retryWaitSeconds,
     .option = "--retry-wait",
     .valueName = "SECONDS",
     .help = "wait at most SECONDS before asking an overloaded\nserver (429, 503) again, whatever "
             "its Retry-After\nsays",
     .label = "Longest wait for an overloaded server (seconds):"},
    {.id = S::InFlight,
     .key = "inflight",
     .kind = K::Int,
     .def = 100,
     .min = 1,
     .max = 256,
     .intMember = &C::inFlight,
     .option = "--in-flight",
     .valueName = "N",
     .help = "keep at most N requests in flight at once on the\nconnection to the site when it "
             "speaks HTTP/2\n(default 100)",
     .label = "Requests in flight on an HTTP/2 connection:"},
    {.id = S::UserAgent,
     .key = "user agent",
     .kind = K::Text,
     .defText = "Pagegatherer/" PG_VERSION,
     .textMember = &C::userAgent,
     .option = "--user-agent",
     .valueName = "TEXT",
     .help =
         "the User-Agent header of every request (empty:\nthe default, \"Pagegatherer/" PG_VERSION
         "\")",
     .label = "User-Agent sent with every request:"},
    {.id = S::OutputFolder,
     .key = "output folder",
     .kind = K::Folder,
     .textMember = &C::outputFolder,
     .option = "--output-dir",
     .shortOption = 'P',
     .valueName = "DIR",
     .help = "make the site's folder in DIR (made if need be)\ninstead of the current "
             "directory",
     .label = "Put the copies in (empty: the current folder):"},
    {.id = S::CookiesFile,
     .key = "cookies file",
     .kind = K::File,
     .textMember = &C::cookiesFile,
     .option = "--cookies",
     .valueName = "FILE",
     .help = "send the cookies of this Netscape cookies.txt\nfile (as browsers' export "
             "add-ons write it),\nfor a site that needs a login",
     .label = "Cookies file (cookies.txt):"},
    {.id = S::Render,
     .key = "render",
     .kind = K::Bool,
     .def = 0,
     .max = 1,
     .boolMember = &C::render,
     .option = "--render",
     .help = "run page scripts: load every page in a headless\nChromium, whose requests the copy "
             "answers, and\nsave it as the browser shows it after scrolling",
     .label = "Run page scripts (load pages in a headless browser)"},
    {.id = S::RenderScreens,
     .key = "render screens",
     .kind = K::Int,
     .def = 20,
     .min = 0,
     .max = 1000,
     .intMember = &C::renderScreens,
     .option = "--render-screens",
     .valueName = "N",
     .help = "with --render, scroll a page down at most N\nscreens for what it loads as it is "
             "scrolled\n(default 20)",
     .label = "Screens a page is scrolled down when run:"},
    {.id = S::KeepScripts,
     .key = "keep scripts",
     .kind = K::Bool,
     .def = 0,
     .max = 1,
     .boolMember = &C::keepScripts,
     .option = "--keep-scripts",
     .help = "with --render, keep the scripts of a saved page\n(by default they are removed, so "
             "that the page\nshows what the browser showed)",
     .label = "Keep the scripts of pages that were run"},
    {.id = S::Chromium,
     .key = "chromium",
     .kind = K::File,
     .textMember = &C::chromium,
     .option = "--chromium",
     .valueName = "FILE",
     .help = "the Chromium program that runs page scripts\n(empty: chromium on the PATH)",
     .label = "Chromium program (empty: chromium on the PATH):"},
};

// Runs at compile time. Row i must carry id i, and the table must have exactly kSettingCount rows.
// A row added out of order, or a missing row, fails the build instead of making Setting(id) return
// another setting's row.
constexpr bool RowsFollowTheKeys() {
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        if (static_cast<std::size_t>(kTable[i].id) != i)
            return false;
    return std::size(kTable) == kSettingCount;
}
static_assert(RowsFollowTheKeys(), "one row for each ESetting, in its order");

// A whole decimal integer that fits an int, with an optional sign and
// nothing around it.
bool ParseWhole(std::string_view text, int& value) {
    // Leading blanks, tabs and newlines are refused because strtol would otherwise skip them. The
    // 32-character cap bounds the copy made below. Trailing text is caught by the end check.
    if (text.empty() || text.size() > 32 || text.front() == ' ' || text.front() == '\t' ||
        text.front() == '\n')
        return false;
    // strtol needs a terminated string, which a string_view does not promise.
    std::string s(text);
    // Cleared so that an ERANGE seen below comes from this call only.
    errno = 0;
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    // Refuses no digits at all (end at the start), trailing text such as "12kb", overflow of long,
    // and values that fit a long but not an int. For example, "3000000000" fits a 64-bit long but
    // is above INT_MAX.
    if (end == s.c_str() || *end != '\0' || errno == ERANGE || n < INT_MIN || n > INT_MAX)
        return false;
    value = static_cast<int>(n);
    return true;
}

// A decimal number written with a point, whatever the locale says.
bool ParseDecimal(std::string_view text, double& value) {
    // Same leading-blank rule as ParseWhole. The cap here is 64 characters.
    if (text.empty() || text.size() > 64 || text.front() == ' ' || text.front() == '\t' ||
        text.front() == '\n')
        return false;
    bool ok = false;
    const double d = QByteArray(text.data(), qsizetype(text.size())).toDouble(&ok);
    // Only finite values get through, so the range checks and clamps that follow never see an
    // infinity or NaN.
    if (!ok || !std::isfinite(d))
        return false;
    value = d;
    return true;
}

// %.15g prints up to 15 significant digits and no trailing zeros. For example, 1e9 prints
// "1000000000", 0.5 prints "0.5", and 3600 prints "3600".
std::string Number(double d) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", d);
    return text;
}

} // namespace

// The whole table, in ESetting order.
std::span<const CSetting> SettingsTable() {
    return kTable;
}

// Linear scan with an exact, case-sensitive comparison of content: "maxcount" finds nothing,
// because the key is "MaxCount".
const CSetting* FindSetting(std::string_view key) {
    for (const CSetting& row : kTable)
        if (key == row.key)
            return &row;
    return nullptr;
}

// The id must be one of ESetting's values; the static_assert above guarantees that the row at that
// index carries it.
const CSetting& Setting(ESetting id) {
    return kTable[static_cast<std::size_t>(id)];
}

// Bool and Int rows give an int, Decimal rows a double, and every other kind the row's defText as
// a string. For example, QueryCap gives int 100 and Chromium gives an empty string.
SettingValue DefaultValue(const CSetting& row) {
    switch (row.kind) {
    case ESettingKind::Bool:
    case ESettingKind::Int:
        // The cast drops any fraction; the Bool and Int defaults in the table are all whole
        // numbers.
        return static_cast<int>(row.def);
    case ESettingKind::Decimal:
        return row.def;
    default:
        return std::string(row.defText);
    }
}

SettingValue ReadSetting(const CSetting& row) {
    switch (row.kind) {
    case ESettingKind::Bool:
    case ESettingKind::Int:
        // Bool rows are stored as ints too, so both kinds read back as the int alternative, with
        // def passed as the fallback.
        return GetProfileInt(keys::kSection, row.key, static_cast<int>(row.def));
    case ESettingKind::Decimal: {
        double d = row.def;
        // Decimal rows are stored as text. An absent key reads as "", which ParseDecimal refuses,
        // so it falls back to def.
        const std::string text = GetProfileString(keys::kSection, row.key, "");
        std::string_view t(text);
        // Blanks and tabs are trimmed from both ends first, because ParseDecimal refuses a leading
        // blank. A hand-edited " 2.5 " therefore reads as 2.5.
        while (!t.empty() && (t.front() == ' ' || t.front() == '\t'))
            t.remove_prefix(1);
        while (!t.empty() && (t.back() == ' ' || t.back() == '\t'))
            t.remove_suffix(1);
        // No range check happens here; ApplySetting clamps decimals when they reach the run's
        // settings.
        return ParseDecimal(t, d) ? d : row.def;
    }
    default:
        // Text, File and Folder rows fall back to defText.
        return GetProfileString(keys::kSection, row.key, row.defText);
    }
}

// An int is stored as a profile int. A double or a string is stored as text through SettingText,
// so a pause of 0.25 is stored as "0.25" and read back through ParseDecimal.
bool WriteSetting(const CSetting& row, const SettingValue& value) {
    if (const int* n = std::get_if<int>(&value))
        return WriteProfileInt(keys::kSection, row.key, *n);
    return WriteProfileString(keys::kSection, row.key, SettingText(value));
}

// Only the int alternative counts, so a Decimal or text row read through this shorthand gives 0.
int ReadIntSetting(ESetting id) {
    const SettingValue v = ReadSetting(Setting(id));
    const int* n = std::get_if<int>(&v);
    return n ? *n : 0;
}

// The int becomes a SettingValue holding int, so it takes WriteSetting's WriteProfileInt branch.
bool WriteIntSetting(ESetting id, int value) {
    return WriteSetting(Setting(id), value);
}

bool ParseSettingValue(const CSetting& row, std::string_view text, SettingValue& value,
                       std::string& why) {
    // Builds the refusal message. A row's rangeText wins; a full int range gives just the noun;
    // otherwise the bounds are written through Number. For example, Depth gives "takes a whole
    // number from 0 to 65535", and Level gives "takes 0 (entire site) or 1 (same directory)".
    auto range = [&](const char* what) {
        why = "takes ";
        if (row.rangeText)
            why += row.rangeText;
        else if (row.min <= kIntMin && row.max >= kIntMax)
            why += what;
        else
            why += std::string(what) + " from " + Number(row.min) + " to " + Number(row.max);
    };
    switch (row.kind) {
    case ESettingKind::Bool:
    // Bool rows parse as whole numbers with range 0 to 1, so "2" is refused with "takes a whole
    // number from 0 to 1". The console's --name and --no-name forms are handled by their caller.
    case ESettingKind::Int: {
        int n = 0;
        if (!ParseWhole(text, n)) {
            why = "takes a whole number, not \"" + std::string(text) + "\"";
            return false;
        }
        // The int converts exactly to double, so comparing it with the row's double bounds loses
        // nothing.
        if (n < row.min || n > row.max) {
            range("a whole number");
            return false;
        }
        value = n;
        return true;
    }
    case ESettingKind::Decimal: {
        double d = 0;
        if (!ParseDecimal(text, d)) {
            why = "takes a number, not \"" + std::string(text) + "\"";
            return false;
        }
        // For example, Pause given "4000" exceeds its max of 3600 and is refused with "takes a
        // number from 0 to 3600".
        if (d < row.min || d > row.max) {
            range("a number");
            return false;
        }
        value = d;
        return true;
    }
    // Text, File and Folder rows take the text as it is, an empty text included.
    default:
        value = std::string(text);
        return true;
    }
}

// Writes an int in decimal, a double through Number, and returns a string unchanged. For example,
// 100 gives "100" and 0.5 gives "0.5".
std::string SettingText(const SettingValue& value) {
    if (const int* n = std::get_if<int>(&value))
        return std::to_string(*n);
    if (const double* d = std::get_if<double>(&value))
        return Number(*d);
    return std::get<std::string>(value);
}

// The branch is chosen by whichever member pointer the row has set. A value of an alternative the
// branch does not handle, such as a string for an int row, leaves the field as it was. Bool fields
// take any nonzero number as true.
void ApplySetting(CCrawlSettings& settings, const CSetting& row, const SettingValue& value) {
    if (row.boolMember) {
        if (const int* n = std::get_if<int>(&value))
            settings.*row.boolMember = *n != 0;
        else if (const double* d = std::get_if<double>(&value))
            settings.*row.boolMember = *d != 0;
    } else if (row.intMember) {
        // A double for an int row is cut toward zero, so 2.9 becomes 2.
        if (const int* n = std::get_if<int>(&value))
            settings.*row.intMember = *n;
        else if (const double* d = std::get_if<double>(&value))
            settings.*row.intMember = static_cast<int>(*d);
    } else if (row.decimalMember) {
        // Starts from def, so a string value gives the default. The d == d test is false only for
        // NaN, which also gives def. Any other value is clamped to the row's range: a pause of
        // 5000 becomes 3600.
        double d = row.def;
        if (const double* v = std::get_if<double>(&value))
            d = *v;
        else if (const int* n = std::get_if<int>(&value))
            d = *n;
        // A profile edited by hand may hold anything; a pause of 1e300
        // seconds would overflow every clock it meets.
        settings.*row.decimalMember = d == d ? std::clamp(d, row.min, row.max) : row.def;
    } else if (row.textMember) {
        // Only the string alternative is taken for text rows.
        if (const std::string* s = std::get_if<std::string>(&value))
            settings.*row.textMember = *s;
    }
}

// Starts from a default-built CCrawlSettings and fills it row by row in table order. Int rows are
// not range-checked on this path, apart from level below.
CCrawlSettings ReadCrawlSettings(const CSnapshotOverrides& overrides) {
    CCrawlSettings settings;
    for (const CSetting& row : kTable) {
        const SettingValue* over = overrides.Find(row.id);
        // An override replaces the stored value outright, and a row that has one never reads the
        // profile.
        ApplySetting(settings, row, over ? *over : ReadSetting(row));
    }
    // Only the lower side is floored: a negative level becomes 0, while a stored level above 1
    // passes through as read.
    if (settings.level < 0)
        settings.level = 0;
    return settings;
}

} // namespace pg
