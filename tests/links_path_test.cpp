// Local names: the file of an address, the link text that leads to it, the
// directory level, and creating files and folders only inside the site
// folder.

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "support/SettingValues.h"
#include "support/TempCwd.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace pg {
namespace {

namespace fs = std::filesystem;

TEST(HexPairToByte, DigitsLettersAndAnythingElseByItsCode) {
    struct Row {
        const char* pair;
        unsigned char byte;
    } rows[] = {{"20", ' '},
                {"2F", '/'},
                {"2f", '/'},
                {"41", 'A'},
                {"ff", 0xFF},
                {"00", 0},
                {"zz", 0x1A},
                {"2G", 'g'},
                {"\xe9"
                 "0",
                 0x90}};
    for (const Row& r : rows)
        EXPECT_EQ(HexPairToByte(r.pair), r.byte) << r.pair;
}

class LocalPath : public ::testing::Test {
protected:
    LocalPath() {
        job.m_strHost = "example.com";
        d.m_pJob = &job;
    }
    // Create mode the way the fetch calls it: the page directory is the
    // address up to its last '/'.
    std::string Create(const std::string& address, int addHtm, int* result = nullptr) {
        CPageDownloader fetcher;
        fetcher.m_pJob = &job;
        fetcher.m_szPageDir =
            address.substr(0, address.rfind('/') == std::string::npos ? 0 : address.rfind('/'));
        std::string name = "junk";
        const int r = fetcher.MapLocalName(address, name, 1, addHtm, 0, 0);
        if (result)
            *result = r;
        return name;
    }
    test::TempCwd cwd;
    CDownloadJob job;
    CPageDownloader d;
};

TEST_F(LocalPath, CreateModeGivesTheFileNameAndMakesItsFolders) {
    struct Row {
        const char* address;
        int addHtm;
        const char* name;
    } rows[] = {
        {"", 1, "index.htm"},
        {"docs/news.htm", 1, "docs/news.htm"},
        {"docs/2007/a.htm", 1, "docs/2007/a.htm"},
        {"docs/page.asp?id=3", 1, "docs/page.asp;id=3.htm"},
        {"docs/a%20b%20c.htm", 1, "docs/a b c.htm"},
        {"docs/page.asp#top", 1, "docs/page.asp.htm"},
        {"docs/page.htm#top", 1, "docs/page.htm"},
        {"docs/page.html#top", 1, "docs/page.html"},
        {"docs/PAGE.HTML", 1, "docs/PAGE.HTML"},
        // The address alone decides, whatever the response's type.
        {"docs/pic.gif", 1, "docs/pic.gif"},
        {"docs/report.pdf", 1, "docs/report.pdf"},
        {"docs/about", 0, "docs/about.htm"},
        {"docs/v1.2", 0, "docs/v1.2.htm"},
        {"list.PHP", 0, "list.PHP.htm"},
        {"s.css?v=3", 1, "s;v=3.css"},
        {"f.woff2?#iefix", 0, "f;.woff2"},
        {"sub/", 1, "sub/index.htm"},
        {"sub/?a=1", 1, "sub/index;a=1.htm"},
        {"a:b/c?d.htm", 1, "a:b/c;d.htm"},
        {"x/a*b|c<d>e\"f.htm", 1, "x/abcdef.htm"},
        {"x/%2525.gif", 0, "x/%25.gif"}, // decoded once only
        // Escapes that would make a separator or end the name stay as written.
        {"a%2F..%2F..%2Fx", 1, "a%2F..%2F..%2Fx.htm"},
        {"a%5c..%5cx.gif", 0, "a%5c..%5cx.gif"},
        {"a%00b.gif", 0, "a%00b.gif"},
        {"x%1\x1f.gif", 0, "x%1\x1f.gif"}, // so would this pair: 1 * 16 + 0x1F
        {"100%", 1, "100%.htm"},           // too short to be an escape
        // The fragment starts at the first '#', even when it holds a '/'.
        {"docs/app.htm#/route/x", 1, "docs/app.htm"},
        // Directories keep their names; only climbing is resolved away.
        {"d%41/x.gif", 0, "d%41/x.gif"},
        {"../../up.htm", 1, "up.htm"},
        {"a/./b/../../../c.htm", 1, "c.htm"},
        {"/abs//x.htm", 1, "abs/x.htm"},
        // A query makes no folders.
        {"q?x=a/b.htm", 1, "q;x=a%2Fb.htm"},
        {"q?x=/../../y.htm", 1, "q;x=%2F..%2F..%2Fy.htm"},
        // The program's own files are never overwritten or removed for a
        // site's file of the same name.
        {"project.cfg", 0, "project.cfg_"},
        {"pagegatherer.log", 0, "pagegatherer.log_"},
        {"pagegatherer.lock", 0, "pagegatherer.lock_"},
        {"project.cfg.tmp", 0, "project.cfg.tmp_"},
        {"docs/a.3.pgpart", 0, "docs/a.3.pgpart_"},
        {"docs/project.cfg", 0, "docs/project.cfg"},
    };
    for (const Row& r : rows) {
        int result = -9;
        EXPECT_EQ(Create(r.address, r.addHtm, &result), r.name) << r.address;
        EXPECT_EQ(result, kNameMapped) << r.address;
        const std::string dir = fs::path(r.name).parent_path().string();
        if (!dir.empty()) {
            EXPECT_TRUE(fs::is_directory(dir)) << r.address;
        }
    }
    EXPECT_TRUE(fs::is_directory("docs/2007"));
    EXPECT_FALSE(fs::exists("docs/page.asp")); // no directory for a file
}

TEST_F(LocalPath, CreateModeRefusesNamesThatCannotBeFiles) {
    const std::string longComponent(256, 'a');
    int result = 0;
    EXPECT_EQ(Create(longComponent + "/x.htm", 1, &result), "");
    EXPECT_EQ(result, kNameUnusable);
    EXPECT_EQ(Create("x/" + longComponent, 0, &result), "");
    EXPECT_EQ(Create(std::string(300, 'b'), 0, &result), "");
    EXPECT_EQ(Create(std::string(251, 'c'), 0, &result), std::string(251, 'c') + ".htm");
    EXPECT_EQ(Create(std::string(252, 'c'), 0, &result), "");
    EXPECT_TRUE(fs::is_empty(cwd.Path()));
}

TEST_F(LocalPath, LinkModeGivesTheTextThatReachesTheFile) {
    const std::string joined =
        std::string("docs/") + kOtherHostMarker + "http://other.net/pics/a.jpg";
    struct Row {
        std::string address;
        const char* pageDir;
        int addHtm, rootRelative, otherHost, level;
        int result;
        const char* text;
    } rows[] = {
        {"docs/news.htm", "docs", 1, 0, 0, 0, kNameMapped, "news.htm"},
        {"docs/page.asp?id=3", "docs", 1, 0, 0, 0, kNameMapped, "page.asp;id=3.htm"},
        {"docs/a%20b.htm", "docs", 1, 0, 0, 0, kNameMapped, "a%20b.htm"},
        {"docs/page.asp#top", "docs", 1, 0, 0, 0, kNameMapped, "page.asp.htm#top"},
        {"docs/page.htm#top", "docs", 1, 0, 0, 0, kNameMapped, "page.htm#top"},
        {"docs/page.html#top", "docs", 1, 0, 0, 0, kNameMapped, "page.html#top"},
        {"docs/pic.gif", "docs", 1, 0, 0, 0, kNameMapped, "pic.gif"},
        {"docs/report.pdf", "docs", 1, 0, 0, 0, kNameMapped, "report.pdf"},
        {"docs/sub/", "docs", 1, 0, 0, 0, kNameMapped, "sub/index.htm"},
        {"docs/s.css?v=3", "docs", 0, 0, 0, 0, kNameMapped, "s;v=3.css"},
        {"sub/page.htm", "", 1, 0, 0, 0, kNameMapped, "sub/page.htm"},
        {"img/logo.gif", "docs/2007", 0, 1, 0, 0, kNameMapped, "../../img/logo.gif"},
        {"", "docs", 1, 1, 0, 0, kNameMapped, "../index.htm"},
        {"", "", 1, 1, 0, 0, kNameMapped, "index.htm"},
        {joined, "docs", 0, 0, 1, 0, kNameMapped, "other.net/pics/a.jpg"},
        {"docs/sub/page.htm", "docs", 1, 0, 0, 1, kNameOtherFolder,
         "http://example.com/docs/sub/page.htm"},
        {"other.htm", "docs", 1, 1, 0, 1, kNameRootFile, "http://example.com/other.htm"},
        {"docs/x.htm", "docs", 0, 1, 0, 1, kNameMapped, "../docs/x.htm"},
        {"x.htm", "", 0, 1, 0, 1, kNameMapped, "x.htm"},
        // Into other directories: the relative path.
        {"docs/sub/page.htm", "docs", 1, 0, 0, 0, kNameMapped, "sub/page.htm"},
        {"x.htm", "docs", 1, 0, 0, 0, kNameMapped, "../x.htm"},
        {"a/b/c.htm", "a/x/y", 1, 0, 0, 0, kNameMapped, "../../b/c.htm"},
        // What a browser would read differently is escaped.
        {"d%41/x%2Fy.gif", "", 0, 0, 0, 0, kNameMapped, "d%2541/x%252Fy.gif"},
        {"q?x=a/b.htm", "", 1, 0, 0, 0, kNameMapped, "q;x=a%252Fb.htm"},
        {"a:b/c.htm", "", 1, 0, 0, 0, kNameMapped, "./a:b/c.htm"},
        {"sp ace/caf\xc3\xa9.htm", "", 1, 0, 0, 0, kNameMapped, "sp%20ace/caf%C3%A9.htm"},
        {"a&copy.htm", "", 1, 0, 0, 0, kNameMapped, "a&copy.htm"},
        {"a/b.asp?id=3&x=1", "docs", 1, 1, 0, 0, kNameMapped, "../a/b.asp;id=3&x=1.htm"},
        // A page whose directory is a query or fragment: both the site
        // directory and the saved folder are the path's.
        {"y.htm", "page.asp?x=a", 1, 0, 0, 1, kNameMapped, "y.htm"},
    };
    for (const Row& r : rows) {
        test::SetSetting(job, &CCrawlSettings::level, r.level);
        d.m_szPageDir = r.pageDir;
        std::string out = "junk";
        EXPECT_EQ(d.MapLocalName(r.address, out, 0, r.addHtm, r.rootRelative, r.otherHost),
                  r.result)
            << r.address << " on " << r.pageDir;
        EXPECT_EQ(out, r.text) << r.address << " on " << r.pageDir;
    }
    EXPECT_TRUE(fs::is_empty(cwd.Path())); // link mode creates nothing
}

TEST_F(LocalPath, AbsoluteFormUsesTheSitesSchemeAndPort) {
    job.m_strScheme = "https";
    job.m_nPort = 8443;
    test::SetSetting(job, &CCrawlSettings::level, 1);
    d.m_szPageDir = "docs";
    std::string out;
    EXPECT_EQ(d.MapLocalName("docs/sub/a b.htm", out, 0, 1, 0, 0), kNameOtherFolder);
    EXPECT_EQ(out, "https://example.com:8443/docs/sub/a%20b.htm");
    job.m_nPort = 443;
    EXPECT_EQ(d.MapLocalName("other.htm", out, 0, 1, 1, 0), kNameRootFile);
    EXPECT_EQ(out, "https://example.com/other.htm");
}

TEST_F(LocalPath, SameDirectoryStillSavesOtherSitesImages) {
    // The fetch maps a joined address's local base with the other host's
    // path as page directory.
    test::SetSetting(job, &CCrawlSettings::level, 1);
    d.m_szPageDir = "/pics";
    std::string name;
    EXPECT_EQ(d.MapLocalName("docs/other.net/pics/a.jpg", name, 1, 0, 0, 1), kNameMapped);
    EXPECT_EQ(name, "docs/other.net/pics/a.jpg");
    EXPECT_TRUE(fs::is_directory("docs/other.net/pics"));
}

TEST_F(LocalPath, FoldersAndFilesAreMadeOnlyInsideTheCurrentDirectory) {
    // The site folder holds links that point out of it.
    const fs::path site = cwd.Path() / "site";
    const fs::path outside = cwd.Path() / "outside";
    fs::create_directory(site);
    fs::create_directory(outside);
    fs::create_directory_symlink(outside, site / "evil");
    std::FILE* kept = std::fopen((outside / "target.htm").c_str(), "wb");
    ASSERT_NE(kept, nullptr);
    std::fputs("keep", kept);
    std::fclose(kept);
    fs::create_symlink(outside / "target.htm", site / "link.htm");
    fs::current_path(site);

    EXPECT_EQ(CPageDownloader::MakeDirectories("plain.htm"), kDirsNoneNeeded);
    EXPECT_EQ(CPageDownloader::MakeDirectories("a/b/c.htm"), kDirsMade);
    EXPECT_TRUE(fs::is_directory("a/b"));
    // Not through the link, and said so.
    EXPECT_EQ(CPageDownloader::MakeDirectories("evil/sub/x.htm"), kDirsFailed);
    EXPECT_EQ(CPageDownloader::MakeDirectories("../up/x.htm"), kDirsOutside);
    EXPECT_EQ(CPageDownloader::MakeDirectories("/tmp/x.htm"), kDirsOutside);

    const char* refused[] = {"evil/x.htm", "link.htm", "../x.htm", "/tmp/x.htm",
                             "a/../x.htm", "a/",       "",         "evil/sub/x.htm"};
    for (const char* name : refused) {
        std::FILE* f = CPageDownloader::CreateLocalFile(name);
        EXPECT_EQ(f, nullptr) << name;
        if (f)
            std::fclose(f);
    }
    std::FILE* f = CPageDownloader::CreateLocalFile("a/b/c.htm");
    ASSERT_NE(f, nullptr);
    std::fputs("new", f);
    std::fclose(f);
    f = CPageDownloader::CreateLocalFile("a/b/c.htm"); // an existing file is truncated
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(fs::file_size("a/b/c.htm"), 0u);

    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_EQ(fs::file_size(outside / "target.htm"), 4u);
}

} // namespace
} // namespace pg
