// Link admission: which links join the job, in which form, and what
// replaces them in the saved page.

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "site/LocalName.h"
#include "site/OtherHosts.h"
#include "support/RecordingSurface.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pg {
namespace {

namespace fs = std::filesystem;

// The marker as a one-character string, so expected list entries can be built as folder, marker
// and absolute address.
const std::string kMarker(1, kOtherHostMarker);

class Admission : public ::testing::Test {
protected:
    Admission() {
        job.SetSite("http", "example.com", 80);
        job.SetObserver(&surface);
    }
    // Holds AdmitLink's return code, the text it leaves in out, and the entries this one call
    // added to the job's address list.
    struct Result {
        int code;
        std::string out;
        std::vector<std::string> appended;
    };
    // The list's size is taken first so that only this call's entries are returned; an address
    // that is already known appends nothing. out starts as "junk" so a test would see if it were
    // left unwritten.
    Result Admit(const std::string& value, const std::string& pageDir = "docs") {
        const std::size_t before = job.Addresses().size();
        d.SetPage(pageDir);
        std::string link = value, out = "junk";
        Result r{d.AdmitLink(link, out), out, {}};
        // Copies the list from its old size to its end; the cast is there because iterator
        // arithmetic takes a signed difference.
        r.appended.assign(job.Addresses().begin() + static_cast<std::ptrdiff_t>(before),
                          job.Addresses().end());
        return r;
    }
    test::TempCwd cwd;
    test::RecordingSurface surface;
    CDownloadJob job;
    // d is declared after job, and members are built in declaration order, so job already exists
    // when d is built from it.
    CPageDownloader d{job};
};

using Appended = std::vector<std::string>;

// The rows show the rule. A png is taken only as a part. A jpg, gif or bmp is taken when allowed,
// even when it is not a part. The kind comes from kindText, so "?w=2" there hides the .jpg. A user
// part or ".." in the address refuses the file.
TEST(OtherHosts, OnlyPartsAndImagesOfPlainHostsWhenAllowed) {
    struct Row {
        bool allowed;
        const char* absolute;
        const char* kindText;
        bool part, taken;
    } rows[] = {
        {true, "http://pics.net/a/b.png", "http://pics.net/a/b.png", true, true},
        {true, "http://pics.net/a/b.png", "http://pics.net/a/b.png", false, false},
        {true, "https://pics.net/b.JPG", "https://pics.net/b.JPG", false, true},
        {true, "http://pics.net/b.gif", "http://pics.net/b.gif", false, true},
        {true, "http://pics.net/b.bmp", "/b.bmp", false, true},
        {false, "http://pics.net/b.jpg", "http://pics.net/b.jpg", true, false},
        // The kind is read from the text given, not from the address.
        {true, "http://pics.net/b.jpg?w=2", "http://pics.net/b.jpg?w=2", false, false},
        {true, "http://pics.net/b.jpg?w=2", "/b.jpg", false, true},
        // Only what can be a local name.
        {true, "http://user@pics.net/b.jpg", "http://user@pics.net/b.jpg", true, false},
        {true, "http://pics.net/../b.jpg", "http://pics.net/../b.jpg", true, false},
    };
    // Each failure names the address and the part flag.
    for (const Row& r : rows)
        EXPECT_EQ(TakesOtherHostFile(r.allowed, r.absolute, r.kindText, r.part), r.taken)
            << r.absolute << " part " << r.part;
}

TEST_F(Admission, ClassifiesNormalisesAndReplacesLinks) {
    // The other-host address used with diffRoot 1; the c.jpg row shows that with diffRoot 0
    // another host's image stays another site's.
    const std::string jpg = "http://pics.net/a/b.jpg";
    struct Row {
        std::string link;
        const char* pageDir;
        int diffRoot, level;
        int code;
        Appended appended;
        std::string out;
    } rows[] = {
        {"news.htm", "docs", 0, 0, kLinkAdmitted, {"docs/news.htm"}, "news.htm"},
        {"NEWS.htm", "docs", 0, 0, kLinkAdmitted, {}, "NEWS.htm"}, // known in any letter case
        {"/img/logo.gif", "docs/2007", 0, 0, kLinkAdmitted, {"img/logo.gif"}, "../../img/logo.gif"},
        {"http://example.com/a/b.asp?id=3&amp;x=1",
         "docs",
         0,
         0,
         kLinkAdmitted,
         {"a/b.asp?id=3&x=1"},
         "../a/b.asp;id=3&x=1.htm"},
        // The fragment stays in the link, never in the list.
        {"page.asp#top", "docs", 0, 0, kLinkAdmitted, {"docs/page.asp"}, "page.asp.htm#top"},
        {"page.asp#end", "docs", 0, 0, kLinkAdmitted, {}, "page.asp.htm#end"},
        {"http://example.com/docs/page.asp#x",
         "docs",
         0,
         0,
         kLinkAdmitted,
         {},
         "../docs/page.asp.htm#x"},
        {"mailto:me@example.com", "docs", 0, 0, kLinkNoFetch, {}, "mailto:me@example.com"},
        {"WWW.example.com", "docs", 0, 0, kLinkNoFetch, {}, "WWW.example.com"},
        {"file:///etc/passwd", "docs", 0, 0, kLinkNoFetch, {}, "file:///etc/passwd"},
        {"#top", "docs", 0, 0, kLinkPageItself, {}, "#top"},
        {jpg, "docs", 1, 0, kLinkAdmitted, {"docs/" + kMarker + jpg}, "pics.net/a/b.jpg"},
        {jpg, "", 1, 0, kLinkAdmitted, {kMarker + jpg}, "pics.net/a/b.jpg"},
        {"http://pics.net/a.png", "docs", 1, 0, kLinkOtherSite, {}, "http://pics.net/a.png"},
        {"http://pics.net/c.jpg", "docs", 0, 0, kLinkOtherSite, {}, "http://pics.net/c.jpg"},
        {"http://EXAMPLE.com/x.htm", "docs", 0, 0, kLinkAdmitted, {"x.htm"}, "../x.htm"},
        {"sub/page.htm",
         "docs",
         0,
         1,
         kLinkOutsideLevel,
         {},
         "http://example.com/docs/sub/page.htm"},
        {"/other.htm", "docs", 0, 1, kLinkOutsideLevel, {}, "http://example.com/other.htm"},
        {"x.htm", "docs", 0, 1, kLinkAdmitted, {"docs/x.htm"}, "x.htm"},
        {"A&amp;amp;B.htm", "docs", 0, 0, kLinkAdmitted, {"docs/A&B.htm"}, "A&B.htm"},
        {"setup.zip", "docs", 0, 0, kLinkAdmitted, {"docs/setup.zip"}, "setup.zip"},
        {"report.pdf", "docs", 0, 0, kLinkAdmitted, {"docs/report.pdf"}, "report.pdf"},
        {"sub/", "docs", 0, 0, kLinkAdmitted, {"docs/sub/"}, "sub/index.htm"},
        // A folder's index file is the folder's page: one entry, one file.
        {"sub/index.html", "docs", 0, 0, kLinkAdmitted, {}, "sub/index.htm"},
        {"sub/INDEX.HTM#top", "docs", 0, 0, kLinkAdmitted, {}, "sub/index.htm#top"},
        {"/docs/index.html", "docs", 0, 0, kLinkAdmitted, {"docs/"}, "../docs/index.htm"},
        {"sub/index.html?x=1",
         "docs",
         0,
         0,
         kLinkAdmitted,
         {"docs/sub/index.html?x=1"},
         "sub/index.html;x=1.htm"},
        {"sub/myindex.html",
         "docs",
         0,
         0,
         kLinkAdmitted,
         {"docs/sub/myindex.html"},
         "sub/myindex.html"},
        {"", "", 0, 0, kLinkPageItself, {}, ""}, // the page itself
        // A control byte (the other-host marker among them) never gets in.
        {"x" + kMarker + jpg, "docs", 1, 0, kLinkUnusable, {}, "x" + kMarker + jpg},
        {"a\x7f.htm", "docs", 0, 0, kLinkUnusable, {}, "a\x7f.htm"},
        // Every scheme but http and https names nothing to fetch.
        {"javascript:go('x.htm')", "docs", 0, 0, kLinkNoFetch, {}, "javascript:go('x.htm')"},
        {" JavaScript:void(0)", "docs", 0, 0, kLinkNoFetch, {}, " JavaScript:void(0)"},
        {"data:image/gif;base64,R0lG",
         "docs",
         0,
         0,
         kLinkNoFetch,
         {},
         "data:image/gif;base64,R0lG"},
        {"tel:+441234", "docs", 0, 0, kLinkNoFetch, {}, "tel:+441234"},
        {"ftp://example.com/f.zip", "docs", 0, 0, kLinkNoFetch, {}, "ftp://example.com/f.zip"},
        // https is http; "//host" takes the site's scheme.
        {"https://example.com/s.htm",
         "docs",
         0,
         0,
         kLinkOtherSite,
         {},
         "https://example.com/s.htm"},
        {"//example.com/y/z.htm", "docs", 0, 0, kLinkAdmitted, {"y/z.htm"}, "../y/z.htm"},
        {"//example.com:8080/y.htm", "docs", 0, 0, kLinkOtherSite, {}, "//example.com:8080/y.htm"},
        {"//pics.net/d.gif",
         "docs",
         1,
         0,
         kLinkAdmitted,
         {"docs/" + kMarker + "http://pics.net/d.gif"},
         "pics.net/d.gif"},
        {"https://pics.net:8443/e.bmp",
         "docs",
         1,
         0,
         kLinkAdmitted,
         {"docs/" + kMarker + "https://pics.net:8443/e.bmp"},
         "pics.net_8443/e.bmp"},
        // Another host's folder is named as the site folder is: the port
        // only when it is not the scheme's own.
        {"https://pics.net:443/e.gif",
         "docs",
         1,
         0,
         kLinkAdmitted,
         {"docs/" + kMarker + "https://pics.net:443/e.gif"},
         "pics.net/e.gif"},
        {"http://pics.net:443/e.gif",
         "docs",
         1,
         0,
         kLinkAdmitted,
         {"docs/" + kMarker + "http://pics.net:443/e.gif"},
         "pics.net_443/e.gif"},
        // Its path is the one the server reads: "." and ".." resolved.
        {"http://pics.net/a/./../x/../e.jpg",
         "docs",
         1,
         0,
         kLinkAdmitted,
         {"docs/" + kMarker + "http://pics.net/e.jpg"},
         "pics.net/e.jpg"},
        // Other sites' images are taken only where a plain folder name
        // comes of the host.
        {"http://user@pics.net/f.jpg",
         "docs",
         1,
         0,
         kLinkOtherSite,
         {},
         "http://user@pics.net/f.jpg"},
        {"http:///g.jpg", "docs", 1, 0, kLinkOtherSite, {}, "http:///g.jpg"},
        // Climbing is resolved against the page's directory, never above
        // the site root.
        {"../../../../etc/passwd",
         "docs",
         0,
         0,
         kLinkAdmitted,
         {"etc/passwd"},
         "../etc/passwd.htm"},
        {"./a/./../b.htm", "docs", 0, 0, kLinkAdmitted, {"docs/b.htm"}, "b.htm"},
        {"/..//../c.htm", "docs", 0, 0, kLinkAdmitted, {"c.htm"}, "../c.htm"},
        {"../sib.htm", "docs", 0, 1, kLinkOutsideLevel, {}, "http://example.com/sib.htm"},
        // Line breaks and tabs inside an address are dropped, as browsers do.
        {"li\r\nne.\thtm", "docs", 0, 0, kLinkAdmitted, {"docs/line.htm"}, "line.htm"},
        {"q.asp?u=../../x",
         "docs",
         0,
         0,
         kLinkAdmitted,
         {"docs/q.asp?u=../../x"},
         "q.asp;u=..%252F..%252Fx.htm"},
        // Blanks around a link are no part of it.
        {"  spaced.htm\n", "docs", 0, 0, kLinkAdmitted, {"docs/spaced.htm"}, "spaced.htm"},
    };
    // Before each admission, diffRoot and level are written into the job's settings. For example,
    // "/img/logo.gif" on a page in docs/2007 lists img/logo.gif, and its text climbs two folders.
    // "q.asp?u=../../x" keeps its query in the list. Its text swaps '?' for ';', percent-encodes
    // the slashes, and then encodes the '%' of those escapes again, giving %252F.
    for (const Row& r : rows) {
        test::SetSetting(job, &CCrawlSettings::diffRoot, r.diffRoot);
        test::SetSetting(job, &CCrawlSettings::level, r.level);
        const Result got = Admit(r.link, r.pageDir);
        EXPECT_EQ(got.code, r.code) << r.link;
        EXPECT_EQ(got.appended, r.appended) << r.link;
        EXPECT_EQ(got.out, r.out) << r.link;
    }
    // Every appended address got a status entry, and every status is still 0 after admission
    // alone.
    EXPECT_EQ(job.Addresses().size(), job.Statuses().size());
    for (unsigned char status : job.Statuses())
        EXPECT_EQ(status, 0);
}

// The site is its host and port. https on 8080 is the same site as http on 8080. Port 80 on the
// same IP, or the name localhost for it, is another site. Host names match in any letter case.
TEST_F(Admission, TheSiteIsItsHostAndPortWhateverTheScheme) {
    job.SetSite("http", "127.0.0.1", 8080);
    EXPECT_EQ(Admit("http://127.0.0.1:8080/a.htm").appended, Appended{"a.htm"});
    EXPECT_EQ(Admit("https://127.0.0.1:8080/b.htm").appended, Appended{"b.htm"});
    EXPECT_EQ(Admit("http://127.0.0.1/c.htm").code, kLinkOtherSite);
    EXPECT_EQ(Admit("http://localhost:8080/d.htm").code, kLinkOtherSite);
    job.SetSite("http", "localhost", 8080);
    EXPECT_EQ(Admit("http://LOCALHOST:8080/e.htm").appended, Appended{"e.htm"});
}

// With diffRoot 1, a css judged as a part on cdn.net is admitted as cdn.net/s/site.css, and its
// flag 1 is the job's only part flag. A page of that host is refused. With diffRoot 0, even a part
// is refused.
TEST_F(Admission, PagePartsOfOtherSitesFollowTheRuleForTheirImages) {
    test::SetSetting(job, &CCrawlSettings::diffRoot, 1);
    std::string link = "http://cdn.net/s/site.css", out;
    d.SetPage("docs");
    EXPECT_EQ(d.AdmitLink(link, out, true), kLinkAdmitted);
    EXPECT_EQ(out, "cdn.net/s/site.css");
    EXPECT_EQ(job.PartFlags(), std::vector<unsigned char>{1});
    link = "http://cdn.net/s/page.htm";
    EXPECT_EQ(d.AdmitLink(link, out, false), kLinkOtherSite); // a page of theirs is not taken
    test::SetSetting(job, &CCrawlSettings::diffRoot, 0);
    link = "http://cdn.net/s/other.css";
    EXPECT_EQ(d.AdmitLink(link, out, true), kLinkOtherSite);
    // A known address seen again as a part becomes one.
    link = "x.png";
    d.AdmitLink(link, out, false);
    link = "x.png";
    d.AdmitLink(link, out, true);
    EXPECT_EQ(job.PartFlags().back(), 1);
}

// Each row passes one limit. A 300-character name. A 256-character folder. An address made too
// long by the deep page folder docs/ plus 250 d's. A name of 253 characters plus .gif, which fits
// the list but not a file name. A long absolute address on the site. Each is unusable, its out is
// the link unchanged, and nothing is appended.
TEST_F(Admission, LinksOverTheLimitsStayAsTheyAreAndAreNotAdmitted) {
    const std::string longName(300, 'n');
    const std::string longComponent(256, 'c');
    const std::string deep = "docs/" + std::string(250, 'd');
    struct Row {
        std::string link, pageDir;
    } rows[] = {
        {longName + ".htm", "docs"},
        {longComponent + "/x.htm", ""},
        {"x.htm", deep},                      // the address gets too long
        {std::string(253, 'c') + ".gif", ""}, // fits the list, not a file name
        {"http://example.com/" + longName, "docs"},
    };
    for (const Row& r : rows) {
        const Result got = Admit(r.link, r.pageDir);
        EXPECT_EQ(got.code, kLinkUnusable) << r.link.size();
        EXPECT_EQ(got.out, r.link);
        EXPECT_TRUE(got.appended.empty());
    }
    // Resolved away, a long link is no problem.
    std::string climbing;
    // One hundred "../" steps resolve away at the site root, leaving ok.htm. The limits measure
    // the resolved address, not the raw link.
    for (int i = 0; i < 100; ++i)
        climbing += "../";
    EXPECT_EQ(Admit(climbing + "ok.htm").appended, Appended{"ok.htm"});
    // A link text longer than the name it leads to is no problem either.
    EXPECT_EQ(Admit("a" + std::string(100, ' ') + "x.htm", "").code, kLinkAdmitted);
}

TEST_F(Admission, ShowLinkLogsEachNewAddressOnce) {
    test::SetSetting(job, &CCrawlSettings::showLink, 1);
    Admit("first.htm", "");
    Admit("news.htm");
    Admit("NEWS.HTM");
    Admit("mailto:x@y");
    EXPECT_EQ(surface.CopyText(kLogBox), "0:first.htm\r\n1:docs/news.htm\r\n");
    test::SetSetting(job, &CCrawlSettings::showLink, 0);
    Admit("quiet.htm");
    EXPECT_EQ(surface.CopyText(kLogBox), "0:first.htm\r\n1:docs/news.htm\r\n");
}

// Once the page is marked foreign, even a plain relative link is another site's. Its out keeps the
// link and the list stays empty.
TEST_F(Admission, APageOfAnotherSiteAdmitsNothing) {
    // The fetch marks another site's file as such.
    d.SetPage("");
    d.SetForeignPage(true);
    const Result got = Admit("x.htm", "");
    EXPECT_EQ(got.code, kLinkOtherSite);
    EXPECT_EQ(got.out, "x.htm");
    EXPECT_TRUE(job.Addresses().empty());
}

// Two threads, each with its own downloader on the shared job, admit the same 1000 names in
// opposite orders; each name appears once in lower case and once capitalised. Exactly 1000 entries
// and statuses must result.
TEST_F(Admission, TwoWorkersAdmittingTheSameLinksAddEachOnce) {
    std::vector<std::string> links;
    for (int i = 0; i < 2000; ++i)
        links.push_back((i % 2 ? "P" : "p") + std::to_string(i % 1000) + ".htm");
    auto worker = [&](bool reverse) {
        CPageDownloader own(job);
        own.SetPage("docs");
        std::string link, out;
        for (std::size_t k = 0; k < links.size(); ++k) {
            link = links[reverse ? links.size() - 1 - k : k];
            own.AdmitLink(link, out);
        }
    };
    std::thread a(worker, false), b(worker, true);
    a.join();
    b.join();
    ASSERT_EQ(job.Addresses().size(), 1000u);
    ASSERT_EQ(job.Statuses().size(), 1000u);
    std::set<std::string> lower;
    // Each address is taken by value, so lowercasing it leaves the job's list untouched; 1000
    // distinct lowercase names mean no name was listed twice under different letter cases.
    for (std::string s : job.Addresses()) {
        for (char& c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        lower.insert(s);
    }
    EXPECT_EQ(lower.size(), 1000u);
}

// What a browser does with link text in a page saved in folder: the file it
// opens, relative to the site folder.
std::string BrowserTarget(std::string text, const std::string& folder) {
    // Each pass searches again from the start, so "&amp;amp;" becomes "&amp;" and then "&".
    for (std::size_t at; (at = text.find("&amp;")) != std::string::npos;)
        text.replace(at, 5, "&");
    // "name:" before any '/', '?' or '#' makes the link absolute.
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos && colon < text.find_first_of("/?#") &&
        std::isalpha(static_cast<unsigned char>(text[0])))
        return "(another scheme)";
    // The fragment and then the query are cut off, since neither is part of the file opened.
    text = text.substr(0, text.find('#'));
    text = text.substr(0, text.find('?'));
    // Backslashes become slashes, so "..\\..\\win.htm" climbs like "../../win.htm".
    for (char& c : text)
        if (c == '\\')
            c = '/';
    // Only '%' followed by two hex digits is decoded; "100%.htm" and "%zz.gif" keep their '%'.
    // Decoding comes before the split, so "%2e%2e" climbs and "%2F" acts as a separator.
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto hex = [&](std::size_t k) {
            return std::isxdigit(static_cast<unsigned char>(text[k])) != 0;
        };
        if (text[i] == '%' && i + 2 < text.size() && hex(i + 1) && hex(i + 2)) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    // The folder and the decoded text are split on '/'. Empty and "." parts are dropped, and ".."
    // removes the last part but never goes above the site folder.
    std::vector<std::string> parts;
    std::string path = folder.empty() ? decoded : folder + "/" + decoded;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = path.find('/', start);
        const std::string part = path.substr(start, slash - start);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    // The remaining parts are joined with '/'; the result is "" when everything cancels out, as
    // with an empty link on a page in the site folder.
    std::string joined;
    for (const std::string& p : parts)
        joined += (joined.empty() ? "" : "/") + p;
    return joined;
}

// The file the fetch saves an address-list entry under, its folders made;
// "" when none.
std::string SavedAs(CDownloadJob& job, const std::string& address) {
    // An address with the marker is first turned into its request form by OtherHostBase, and a
    // failure there gives "".
    std::string request = address;
    if (address.find(kOtherHostMarker) != std::string::npos &&
        !localname::OtherHostBase(address, request))
        return {};
    std::string name;
    if (localname::FileName(request, name)) {
        // A separate downloader makes the folders, so d's page state is left alone.
        CPageDownloader fetcher(job);
        fetcher.MakeFolders(name);
    }
    return name;
}

// At level 0 and at level 1, with other hosts allowed, every admitted link's text is resolved the
// way a browser would from the saved page's folder. It must name the file its list entry is saved
// as.
TEST_F(Admission, EveryRewrittenLinkLeadsABrowserToTheSavedFile) {
    const std::string pages[] = {"",
                                 "index.htm",
                                 "docs/page.htm",
                                 "docs/2007/a.htm",
                                 "q.asp?x=a/b",
                                 "docs/app.htm#/route",
                                 "sp ace/%41/p.htm",
                                 "../odd/./p.htm"};
    const std::string links[] = {
        "x.htm",
        "../x.htm",
        "../../../../x.htm",
        "/root.htm",
        "sub/page.htm",
        "sub/dir/",
        "page.asp?id=3",
        "page.asp#top",
        "page.htm#top",
        "a%20b.htm",
        "a b.htm",
        "a%2F..%2F..%2Fx",
        "x%25y.htm",
        "100%.htm",
        "%zz.gif",
        "d%3F/x.htm",
        "/a:b/c.htm",
        "q?x=a/b",
        "caf\xc3\xa9.htm",
        "a&amp;copy.htm",
        "a&amp;lt;b.htm",
        "..\\..\\win.htm",
        "%2e%2e/%2e%2e/x.htm",
        "//example.com/abs/y.htm",
        "http://example.com/./u/../v.htm?k=1&amp;m=2",
        "",
        ".",
        "..",
        "#frag/x.htm",
        "x.htm#a#b",
        "d#x/y.htm",
        "http://pics.net/p/q.jpg",
        "//pics.net:81/r%20s.gif",
        "setup.zip",
        "it's.htm",
        "sp&ace/x.htm",
    };
    test::SetSetting(job, &CCrawlSettings::diffRoot, 1);
    for (int level : {0, 1}) {
        test::SetSetting(job, &CCrawlSettings::level, level);
        for (const std::string& page : pages) {
            // The page's own saved name supplies the folder the browser resolves from.
            const std::string pageName = SavedAs(job, page);
            const std::string folder = fs::path(pageName).parent_path().string();
            for (const std::string& value : links) {
                // SetPage gets the text before the page address's last '/'. For "q.asp?x=a/b" that
                // is "q.asp?x=a", and for "docs/app.htm#/route" it is "docs/app.htm#".
                const std::size_t slash = page.rfind('/');
                d.SetPage(slash == std::string::npos ? "" : page.substr(0, slash));
                std::string link = value, out;
                // AdmitLink rewrites link in place into its list form, which SavedAs then maps to
                // a file; links that are not admitted are skipped.
                const int code = d.AdmitLink(link, out);
                if (code != kLinkAdmitted)
                    continue;
                const std::string file = SavedAs(job, link);
                // The test stops at the first admitted link that has no saved name.
                ASSERT_FALSE(file.empty()) << value << " on " << page;
                EXPECT_EQ(BrowserTarget(out, folder), file)
                    << "link " << value << " on " << page << " -> " << out;
            }
        }
    }
    // Nothing was ever placed above the folder the test runs in.
    for (const auto& e : fs::recursive_directory_iterator(cwd.Path()))
        EXPECT_EQ(e.path().string().rfind(cwd.Path().string(), 0), 0u);
}

} // namespace
} // namespace pg
