// The page writer: bodies written as received, text pages with their links
// rewritten and admitted, and hostile pages that try to write outside the
// site folder.

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "site/LocalName.h"
#include "support/Files.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace pg {
namespace {

namespace fs = std::filesystem;

using test::Slurp;

class Writer : public ::testing::Test {
protected:
    Writer() {
        job.SetSite("http", "example.com", 80);
        // With image on, the requisites test below still gets the page's images after page parts
        // are turned off.
        test::SetSetting(job, &CCrawlSettings::image, 1);
    }
    // Writes body as the fetch does (terminated, the count including the
    // terminator) and returns what reached the file; withFile false passes
    // no file at all.
    std::string Write(const std::string& body, const std::string& pageDir = "docs", int isText = 1,
                      bool withFile = true,
                      CPageDownloader::EBody kind = CPageDownloader::EBody::Html) {
        // A fresh downloader per call, so no page state carries over between writes; only the
        // job's list does.
        CPageDownloader d(job);
        // The page's own address is the base for its links: with pageDir "docs" it is
        // "docs/page.php?p=1", and with an empty pageDir it is "page.php?p=1", which is why a bare
        // "?p=2" becomes "page.php;p=2.htm".
        d.SetPage(pageDir, (pageDir.empty() ? "" : pageDir + "/") + "page.php?p=1");
        d.SetBody(kind, isText != 0);
        std::vector<char> buffer(body.begin(), body.end());
        // The count passed on includes this terminator, so an empty body is sent as one byte; the
        // terminator never reaches the file.
        buffer.push_back('\0');
        // With withFile false a null file is passed, and the links are still scanned and admitted.
        std::FILE* file = withFile ? std::fopen("written.out", "wb") : nullptr;
        d.WritePageTo(file, buffer.data(), static_cast<std::int64_t>(buffer.size()));
        // Returns before fclose, which must not get the null file.
        if (!withFile)
            return {};
        // Closed before reading, so everything written is on disk when Slurp reads it.
        std::fclose(file);
        return Slurp("written.out");
    }
    // Members are built in declaration order and destroyed in reverse, so the temporary directory
    // is set up before the job and outlives it.
    test::TempCwd cwd;
    CDownloadJob job;
};

TEST_F(Writer, OtherBodiesAndPagesWithoutLinksAreWrittenAsReceived) {
    // The explicit length is needed because the literal holds zero bytes; built from a plain char
    // pointer the string would stop after "GIF89a".
    const std::string binary("GIF89a\0\1<a href='x.htm'>\0\xff", 24);
    // isText 0: the bytes are written as they are even though they contain an anchor, and nothing
    // is admitted.
    EXPECT_EQ(Write(binary, "docs", 0), binary);
    EXPECT_TRUE(job.Addresses().empty()); // nothing is scanned in them
    const std::string plain = "<html><body>No links here.</body></html>\n";
    EXPECT_EQ(Write(plain), plain);
    EXPECT_EQ(Write(""), "");
    // No file and no text: the call returns without writing or admitting anything.
    Write(binary, "docs", 0, false); // no file: nothing happens
    EXPECT_TRUE(job.Addresses().empty());
}

TEST_F(Writer, ReplacesEachHandledValueAndNothingElse) {
    const std::string longValue(4160, 'v');
    // Each row gives the page, the folder of the page, the exact bytes expected in the file and
    // the addresses expected in the list, in page order; for example "page.asp?id=3" in "docs" is
    // written as "page.asp;id=3.htm" and admitted as "docs/page.asp?id=3".
    struct Row {
        std::string page, pageDir, written;
        std::vector<std::string> admitted;
    } rows[] = {
        {"<a href='page.asp?id=3'>",
         "docs",
         "<a href='page.asp;id=3.htm'>",
         {"docs/page.asp?id=3"}},
        // Every way of writing a tag and its value that a browser reads.
        {"<a href=x.html><A HREF=\"Y.HTM\"><a\nhref='z.php'><a\ttitle=\"a href b\" href=w>",
         "docs",
         "<a href=x.html><A HREF=\"Y.HTM\"><a\nhref='z.php.htm'><a\ttitle=\"a href b\" href=w.htm>",
         {"docs/x.html", "docs/Y.HTM", "docs/z.php", "docs/w"}},
        {"<a href='x\"y.htm'>", "docs", "<a href='xy.htm'>", {"docs/x\"y.htm"}},
        {"<img src=pic.gif>more\ntext end",
         "docs",
         "<img src=pic.gif>more\ntext end",
         {"docs/pic.gif"}},
        {"<img src= pic.gif >", "", "<img src= pic.gif >", {"pic.gif"}},
        // Character references are read before the address is used, and
        // written back where they are needed.
        {"<a href=\"a.htm?x=1&amp;y=2&amp;copy;=3\">",
         "",
         "<a href=\"a.htm;x=1&y=2&amp;copy;=3.htm\">",
         {"a.htm?x=1&y=2&copy;=3"}},
        {"<a href=\"sp&#97;ce.htm\">", "", "<a href=\"sp&#97;ce.htm\">", {"space.htm"}},
        // Fragments: one entry, each link keeps its own.
        {"<a href='p.html#s1'><a href='p.html#s2'><a href='p.html'><a href='#top'>",
         "docs",
         "<a href='p.html#s1'><a href='p.html#s2'><a href='p.html'><a href='#top'>",
         {"docs/p.html"}},
        // The name comes from the address alone.
        {"<a href='setup.zip'><a href='report.pdf'><a href='about'><a href='css/s.css?v=3'>",
         "docs",
         "<a href='setup.zip'><a href='report.pdf'><a href='about.htm'><a href='css/s;v=3.css'>",
         {"docs/setup.zip", "docs/report.pdf", "docs/about", "docs/css/s.css?v=3"}},
        {"<a href=\"docs/\"><a href=\"?p=2\"><a href=\"\">",
         "",
         "<a href=\"docs/index.htm\"><a href=\"page.php;p=2.htm\"><a href=\"\">",
         {"docs/", "page.php?p=2"}},
        {"<a href='mailto:a@b'><a href='http://else.org/x'><a href='javascript:go()'>",
         "docs",
         "<a href='mailto:a@b'><a href='http://else.org/x'><a href='javascript:go()'>",
         {}},
        {"<a href='http://EXAMPLE.com/z.htm'>", "docs", "<a href='../z.htm'>", {"z.htm"}},
        {"<a href='" + longValue + "'>", "docs", "<a href='" + longValue + "'>", {}},
        {"<a href='a.htm'> <a href='A.HTM'>", "", "<a href='a.htm'> <a href='A.HTM'>", {"a.htm"}},
        // What is no tag is no link.
        {"<!-- <a href='c.htm'> --><script>x=\"<a href='s.htm'>\"</script><p>a <a < b</p>",
         "",
         "<!-- <a href='c.htm'> --><script>x=\"<a href='s.htm'>\"</script><p>a <a < b</p>",
         {}},
        {"<a name=top href='n.htm'><A NAME=top HREF='m.htm'>",
         "",
         "<a name=top href='n.htm'><A NAME=top HREF='m.htm'>",
         {"m.htm"}},
        {"<a href='open.htm", "docs", "<a href='open.htm", {}},
        // A control byte never reaches the list.
        {"<a href=\"a&#1;b.htm\"><a href=\"x\x01http://evil/y.jpg\">",
         "",
         "<a href=\"a&#1;b.htm\"><a href=\"x\x01http://evil/y.jpg\">",
         {}},
    };
    for (const Row& r : rows) {
        // Cleared per row, so each row's expected list stands on its own.
        job.ClearList();
        // The page is streamed into the failure message so a failing row can be told apart.
        EXPECT_EQ(Write(r.page, r.pageDir), r.written) << r.page;
        EXPECT_EQ(job.Addresses(), r.admitted) << r.page;
    }
}

TEST_F(Writer, PagePartsAndMoreWaysToAPageAreFollowed) {
    const std::string page =
        "<link rel=\"stylesheet\" href=\"s.css\"><link rel=\"Shortcut Icon\" href=\"f.ico\">"
        "<link rel=next href=\"n.htm\"><link rel=canonical href=\"c.htm\">"
        "<script src=\"j.js\"></script><img srcset=\"a.png 1x, b.png 2x\" src=\"c.png\">"
        "<picture><source srcset=\"d.webp\"></picture><video src=v.mp4 poster=p.jpg>"
        "<track src=t.vtt></video><audio src=a.ogg></audio><embed src=e.swf>"
        "<object data=o.svg></object><input type=image src=i.gif><input src=no.gif>"
        "<p style=\"background:url(&quot;bg.png&quot;)\"><style>p{background:url(st.png)}</style>"
        "<iframe src=if.htm></iframe><frame src=fr.htm><area href=ar.htm>"
        "<meta http-equiv=\"Refresh\" content=\"5; url=re.htm\"><img data-src=l.png>";
    // Written unchanged because every link here already has the name it is saved under in the same
    // folder.
    EXPECT_EQ(Write(page, ""), page);
    // Listed in page order; the canonical link and the input without type=image are left out,
    // while data-src and the url inside the &quot;-quoted style are read.
    EXPECT_EQ(job.Addresses(),
              (std::vector<std::string>{"s.css",  "f.ico",  "n.htm",  "j.js",   "a.png",  "b.png",
                                        "c.png",  "d.webp", "v.mp4",  "p.jpg",  "t.vtt",  "a.ogg",
                                        "e.swf",  "o.svg",  "i.gif",  "bg.png", "st.png", "if.htm",
                                        "fr.htm", "ar.htm", "re.htm", "l.png"}));
    // Parts are marked as such; pages are not.
    EXPECT_EQ(job.PartFlags().front(), 1);
    // Index 2 is n.htm from rel=next, flagged 0 as a page.
    EXPECT_EQ(job.PartFlags()[2], 0);

    // Without page parts only the page's images come, with "image" on.
    job.ClearList();
    // With requisites 0 the stylesheet is dropped, but images still come because the fixture
    // turned image on.
    test::SetSetting(job, &CCrawlSettings::requisites, 0);
    Write("<link rel=stylesheet href=s.css><img src=c.png srcset=\"b.png 2x\"><a href=x.htm>", "");
    EXPECT_EQ(job.Addresses(), (std::vector<std::string>{"c.png", "b.png", "x.htm"}));
    // Without page parts, the images that still come are flagged 0 like the anchor.
    EXPECT_EQ(job.PartFlags(), (std::vector<unsigned char>{0, 0, 0}));
}

// Worked case from "docs": "/img/c.png" climbs one folder to "../img/c.png", "q.png?v=1" puts the
// query before the extension as "q;v=1.png", and "a%20b.png" keeps its escape; quotes, spaces
// inside url( ) and the URL='...' of a refresh stay in place.
TEST_F(Writer, RewrittenValuesKeepTheirContext) {
    // Addresses that need escaping, in an attribute, a srcset, a style
    // attribute, a style block and a refresh.
    const std::string page =
        "<img srcset=\"a%20b.png 1x, /img/c.png 2x\" src=\"q.png?v=1\">"
        "<p style='background:url(\"/x.asp?a=1\")'>"
        "<style>@import \"/m.css?v=2\"; p{background:url( /i.png?v=3 )}</style>"
        "<meta http-equiv=refresh content=\"0;URL='/t.php?id=1'\">";
    EXPECT_EQ(Write(page, "docs"),
              "<img srcset=\"a%20b.png 1x, ../img/c.png 2x\" src=\"q;v=1.png\">"
              "<p style='background:url(\"../x.asp;a=1.htm\")'>"
              "<style>@import \"../m;v=2.css\"; p{background:url( ../i;v=3.png )}</style>"
              "<meta http-equiv=refresh content=\"0;URL='../t.php;id=1.htm'\">");
}

// The first base resolves x.htm to lib/x.htm, written from docs as ../lib/x.htm; that base is
// emptied so the saved page resolves against itself, and the later base is left as received.
TEST_F(Writer, BaseHrefResolvesTheLinksAndIsNeutralised) {
    EXPECT_EQ(Write("<base href=\"/lib/\"><a href=\"x.htm\"><base href=\"/other/\">", "docs"),
              "<base href=\"\"><a href=\"../lib/x.htm\"><base href=\"/other/\">");
    EXPECT_EQ(job.Addresses(), std::vector<std::string>{"lib/x.htm"});
    job.ClearList();
    // Another site's base: relative links are that site's.
    EXPECT_EQ(Write("<base href='http://else.org/d/'><a href='y.htm'>", "docs"),
              "<base href=''><a href='http://else.org/d/y.htm'>");
    EXPECT_TRUE(job.Addresses().empty());
}

TEST_F(Writer, StylesheetsAreRewrittenAsCss) {
    // From css/site, "/t/theme.css" becomes "../../t/theme.css" and "../i/b.png?x" becomes
    // "../i/b;x.png", admitted as "css/i/b.png?x"; the url inside the comment is not scanned.
    const std::string css =
        "@import 'base.css' screen;@import url(\"/t/theme.css\");/* url(no.png) */"
        "@font-face{src:url(f.woff2) format(\"woff2\")}body{background:url(../i/b.png?x)}";
    EXPECT_EQ(Write(css, "css/site", 1, true, CPageDownloader::EBody::Css),
              "@import 'base.css' screen;@import url(\"../../t/theme.css\");/* url(no.png) */"
              "@font-face{src:url(f.woff2) format(\"woff2\")}body{background:url(../i/b;x.png)}");
    EXPECT_EQ(job.Addresses(), (std::vector<std::string>{"css/site/base.css", "t/theme.css",
                                                         "css/site/f.woff2", "css/i/b.png?x"}));
    // Other text is written as it is, links or not.
    job.ClearList();
    const std::string plain = "<a href='x.htm'> url(y.png)";
    // A text body of kind Other is written as it is and scanned for nothing.
    EXPECT_EQ(Write(plain, "", 1, true, CPageDownloader::EBody::Other), plain);
    EXPECT_TRUE(job.Addresses().empty());
}

TEST_F(Writer, SameDirectoryWritesOtherDirectoriesAsAbsoluteAddresses) {
    // With level 1, the link into sub/ is written as an absolute address on the site and not
    // admitted, while y.htm in the page's own folder is kept relative and admitted.
    test::SetSetting(job, &CCrawlSettings::level, 1);
    EXPECT_EQ(Write("<a href='sub/x.htm'><a href='y.htm'>"),
              "<a href='http://example.com/docs/sub/x.htm'><a href='y.htm'>");
    EXPECT_EQ(job.Addresses(), std::vector<std::string>{"docs/y.htm"});
}

TEST_F(Writer, LinksAreAdmittedWithoutAFile) {
    // No file is written, yet both links are admitted with the page's folder in front.
    Write("<a href='one.htm'><img src='two.gif'>", "docs", 1, false);
    EXPECT_EQ(job.Addresses(), (std::vector<std::string>{"docs/one.htm", "docs/two.gif"}));
}

TEST_F(Writer, AZeroByteIsJustAByte) {
    // 37 bytes: two 16-byte anchors around the zero byte plus "tail"; the scan goes on past the
    // zero byte, and b.php gains ".htm", giving 41.
    const std::string page("<a href='a.htm'>\0<a href='b.php'>tail", 37);
    EXPECT_EQ(Write(page, ""), std::string("<a href='a.htm'>\0<a href='b.php.htm'>tail", 41));
    EXPECT_EQ(job.Addresses(), (std::vector<std::string>{"a.htm", "b.php"}));
}

TEST_F(Writer, APageOfAnotherSiteIsWrittenUnchanged) {
    CPageDownloader d(job);
    d.SetPage("/pics");
    // A page of another site is written as received and none of its links are admitted.
    d.SetForeignPage(true); // as the fetch marks another site's file
    std::string body = "<a href='x.htm'><img src='y.gif'>";
    std::FILE* file = std::fopen("foreign.out", "wb");
    // std::string data is followed by a zero byte, so counting one more matches the terminated
    // buffer the fetch passes.
    d.WritePageTo(file, body.data(), static_cast<std::int64_t>(body.size()) + 1);
    std::fclose(file);
    EXPECT_EQ(Slurp("foreign.out"), body);
    EXPECT_TRUE(job.Addresses().empty());
}

TEST_F(Writer, AStylesheetOfAnotherHostHasItsFilesTakenBesideIt) {
    // The marker after "docs/" makes the entry one of another host, kept below the page's folder.
    test::SetSetting(job, &CCrawlSettings::diffRoot, 1);
    const std::string marked = "docs/" + std::string(1, kOtherHostMarker);
    CPageDownloader d(job);
    d.SetPage("/css", "/css/s.css");
    d.SetBody(CPageDownloader::EBody::Css);
    d.SetOtherHostEntry(marked + "http://cdn.net:81/css/s.css");
    std::string body = "@import 'more.css';"
                       "@font-face{src:url(../fonts/f.woff2#x)}"
                       "b{background:url(/img/bg.png)}"
                       "i{background:url(http://example.com/img/s.gif)}"
                       "u{background:url(https://pics.net/p.png)}"
                       "a{background:url(//cdn.net:81/x.png)}";
    std::FILE* file = std::fopen("sheet.out", "wb");
    d.WritePageTo(file, body.data(), static_cast<std::int64_t>(body.size()) + 1);
    std::fclose(file);
    // Saved as docs/cdn.net_81/css/s.css: its relative links stay on its
    // host, a link to the site climbs to the site folder.
    EXPECT_EQ(Slurp("sheet.out"), "@import 'more.css';"
                                  "@font-face{src:url(../fonts/f.woff2#x)}"
                                  "b{background:url(../img/bg.png)}"
                                  "i{background:url(../../../img/s.gif)}"
                                  "u{background:url(../../pics.net/p.png)}"
                                  "a{background:url(../x.png)}");
    // The site's own img/s.gif is admitted plainly; every other-host address carries the marker
    // and its full origin, with the fragment of f.woff2 dropped.
    EXPECT_EQ(job.Addresses(),
              (std::vector<std::string>{marked + "http://cdn.net:81/css/more.css",
                                        marked + "http://cdn.net:81/fonts/f.woff2",
                                        marked + "http://cdn.net:81/img/bg.png", "img/s.gif",
                                        marked + "https://pics.net/p.png",
                                        marked + "http://cdn.net:81/x.png"}));
    // Every entry, including the site's own image, has bit 0 set as a page part.
    for (std::size_t i = 0; i < job.Addresses().size(); ++i)
        EXPECT_TRUE(job.PartFlags()[i] & 1) << job.Addresses()[i];
}

TEST_F(Writer, AHostilePageCannotPlaceAFileOutsideTheSiteFolder) {
    const fs::path site = cwd.Path() / "site";
    const fs::path outside = cwd.Path() / "outside";
    fs::create_directory(site);
    fs::create_directory(outside);
    // A link named evil inside the site folder leads to the outside folder, so any write that
    // follows it would show up there.
    fs::create_directory_symlink(outside, site / "evil");
    // From here on, local names resolve inside site.
    fs::current_path(site);
    test::SetSetting(job, &CCrawlSettings::diffRoot, 1);

    const char* links[] = {
        "../x.htm",
        "../../../../tmp/x.htm",
        "/../../y.htm",
        "//example.com/../../z.htm",
        "evil/x.htm",
        "evil/../../q.htm",
        "evil",
        "a%2F..%2F..%2Fx",
        "%2e%2e/%2e%2e/x.htm",
        "..\\..\\w.htm",
        "..%5c..%5cv.htm",
        "/etc/passwd",
        "....//x.htm",
        "./../.htm",
        "q.asp?u=/../../../r",
        "x.htm#/../../../f",
        "http://example.com/../../s.htm",
        "http://img.net/../../../t.jpg",
        "http://img.net/u.jpg?../../../v.jpg",
        "http://img.net:1/..%2F..%2Fw.gif",
        "//img.net/evil/x.gif",
        "/evil/x.htm",
        "../../evil/y.htm",
        "/evil/sub/z.gif",
    };
    std::string page;
    // Each link is offered twice, as an anchor and as an image, under both settings that decide
    // how it is handled.
    for (const char* link : links)
        page += std::string("<a href='") + link + "'><img src='" + link + "'>";
    Write(page, "docs/deep");
    // Asserted so the checks below cannot pass on an empty list.
    ASSERT_FALSE(job.Addresses().empty());

    // Fetch every admitted address the way the fetch saves it.
    for (const std::string& address : job.Addresses()) {
        CPageDownloader fetcher(job);
        std::string request = address;
        // Other-host entries are turned into their request by OtherHostBase, and skipped when that
        // fails, as the fetch does.
        if (address.find(kOtherHostMarker) != std::string::npos &&
            !localname::OtherHostBase(address, request))
            continue;
        std::string name;
        // Addresses with no local name, or an empty one, are never saved.
        if (!localname::FileName(request, name) || name.empty())
            continue;
        // Folders are made first, as the fetch does, so CreateLocalFile can open the name.
        fetcher.MakeFolders(name);
        if (std::FILE* f = CPageDownloader::CreateLocalFile(name)) {
            std::fputs("fetched", f);
            std::fclose(f);
        }
    }

    // Nothing went through the evil link.
    EXPECT_TRUE(fs::is_empty(outside));
    std::vector<std::string> top;
    for (const auto& e : fs::directory_iterator(cwd.Path()))
        top.push_back(e.path().filename().string());
    std::sort(top.begin(), top.end());
    // Nothing was created beside the site folder either.
    EXPECT_EQ(top, (std::vector<std::string>{"outside", "site"}));
    // Some of them were saved, all of them inside.
    EXPECT_TRUE(fs::exists(site / "y.htm"));
    // "/../../y.htm" is clamped to the site root, and "/etc/passwd" lands inside as
    // etc/passwd.htm.
    EXPECT_TRUE(fs::exists(site / "etc/passwd.htm"));
}

TEST_F(Writer, PagesMadeOfLinkShardsGiveOnlyNamesInsideTheFolder) {
    // Pages of tag and attribute pieces in random order (run it under the
    // sanitizers too): whatever is found in them, every admitted address
    // has a local name inside the site folder and within the limits.
    const char* shards[] = {"<a ",         "<A ", "href", "HREF",  "src",  "<img ",   "=",
                            "'",           "\"",  " ",    "\\",    "x",    "../",     "/",
                            "#",           "%2F", "%",    "?",     ":",    "http://", "//",
                            "javascript:", ">",   "\n",   "&amp;", ".zip", "<a name"};
    // A fixed seed makes the 1500 pages the same on every run, so a failure can be reproduced.
    std::mt19937 random(12345);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(shards) - 1);
    std::uniform_int_distribution<int> length(1, 60);
    test::SetSetting(job, &CCrawlSettings::diffRoot, 1);
    for (int round = 0; round < 1500; ++round) {
        std::string page;
        for (int n = length(random); n > 0; --n)
            page += shards[pick(random)];
        // level alternates between 0 and 1, and two rounds in three use "docs/a" as the page
        // folder; the list is never cleared, so every round's addresses are checked.
        test::SetSetting(job, &CCrawlSettings::level, round % 2);
        Write(page, round % 3 ? "docs/a" : "");
    }
    ASSERT_FALSE(job.Addresses().empty());
    for (const std::string& address : job.Addresses()) {
        // Other-host entries are skipped here; FileName is applied only to the site's own
        // addresses.
        if (address.find(kOtherHostMarker) != std::string::npos)
            continue;
        std::string name;
        if (!localname::FileName(address, name))
            continue;
        EXPECT_NE(name.front(), '/') << address;
        // Wrapping in slashes catches ".." anywhere: "a/../b" becomes "/a/../b/", and a bare ".."
        // becomes "/../", both of which contain "/../".
        EXPECT_EQ(("/" + name + "/").find("/../"), std::string::npos) << address;
        EXPECT_LE(name.size(), kMaxName);
    }
    fs::remove_all(cwd.Path() / "docs");
}

} // namespace
} // namespace pg
