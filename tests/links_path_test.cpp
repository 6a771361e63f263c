// Local names: the file of an address, the link text that leads to it, the
// directory level, and creating files and folders only inside the site
// folder.

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"
#include "site/LocalName.h"
#include "site/SitePath.h"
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

// The file name of an address, and the folders the fetch makes for it.
class LocalPath : public ::testing::Test {
protected:
    LocalPath() { job.SetSite("http", "example.com", 80); }
    // The name the fetch saves address under, its folders made as the
    // fetch makes them; "" when there is none.
    std::string SavedName(const std::string& address, bool* named = nullptr) {
        std::string name = "junk";
        const bool got = localname::FileName(address, name);
        if (named)
            *named = got;
        if (got)
            d.MakeFolders(name);
        return name;
    }
    test::TempCwd cwd;
    CDownloadJob job;
    CPageDownloader d{job};
};

TEST_F(LocalPath, TheFileNameComesFromTheAddressAndItsFoldersAreMade) {
    struct Row {
        const char* address;
        const char* name;
    } rows[] = {
        {"", "index.htm"},
        {"docs/news.htm", "docs/news.htm"},
        {"docs/2007/a.htm", "docs/2007/a.htm"},
        {"docs/page.asp?id=3", "docs/page.asp;id=3.htm"},
        {"docs/a%20b%20c.htm", "docs/a b c.htm"},
        {"docs/page.asp#top", "docs/page.asp.htm"},
        {"docs/page.htm#top", "docs/page.htm"},
        {"docs/page.html#top", "docs/page.html"},
        {"docs/PAGE.HTML", "docs/PAGE.HTML"},
        // The address alone decides, whatever the response's type.
        {"docs/pic.gif", "docs/pic.gif"},
        {"docs/report.pdf", "docs/report.pdf"},
        {"docs/about", "docs/about.htm"},
        {"docs/v1.2", "docs/v1.2.htm"},
        {"list.PHP", "list.PHP.htm"},
        {"s.css?v=3", "s;v=3.css"},
        {"f.woff2?#iefix", "f;.woff2"},
        {"sub/", "sub/index.htm"},
        {"sub/?a=1", "sub/index;a=1.htm"},
        // A folder's index file is saved as the folder's page, but for a query.
        {"sub/index.html", "sub/index.htm"},
        {"sub/Index.HTM#top", "sub/index.htm"},
        {"index.html", "index.htm"},
        {"sub/index.html?a=1", "sub/index.html;a=1.htm"},
        {"sub/index.html.gz", "sub/index.html.gz"},
        {"a:b/c?d.htm", "a:b/c;d.htm"},
        {"x/a*b|c<d>e\"f.htm", "x/abcdef.htm"},
        {"x/%2525.gif", "x/%25.gif"}, // decoded once only
        // Escapes that would make a separator or end the name stay as written.
        {"a%2F..%2F..%2Fx", "a%2F..%2F..%2Fx.htm"},
        {"a%5c..%5cx.gif", "a%5c..%5cx.gif"},
        {"a%00b.gif", "a%00b.gif"},
        {"x%1\x1f.gif", "x%1\x1f.gif"}, // so would this pair: 1 * 16 + 0x1F
        {"100%", "100%.htm"},           // too short to be an escape
        // The fragment starts at the first '#', even when it holds a '/'.
        {"docs/app.htm#/route/x", "docs/app.htm"},
        // Directories keep their names; only climbing is resolved away.
        {"d%41/x.gif", "d%41/x.gif"},
        {"../../up.htm", "up.htm"},
        {"a/./b/../../../c.htm", "c.htm"},
        {"/abs//x.htm", "abs/x.htm"},
        // A query makes no folders.
        {"q?x=a/b.htm", "q;x=a%2Fb.htm"},
        {"q?x=/../../y.htm", "q;x=%2F..%2F..%2Fy.htm"},
        // The program's own files are never overwritten or removed for a
        // site's file of the same name.
        {"project.cfg", "project.cfg_"},
        {"pagegatherer.log", "pagegatherer.log_"},
        {"pagegatherer.lock", "pagegatherer.lock_"},
        {"project.cfg.tmp", "project.cfg.tmp_"},
        {"docs/a.3.pgpart", "docs/a.3.pgpart_"},
        {"docs/project.cfg", "docs/project.cfg"},
    };
    for (const Row& r : rows) {
        bool named = false;
        EXPECT_EQ(SavedName(r.address, &named), r.name) << r.address;
        EXPECT_TRUE(named) << r.address;
        const std::string dir = fs::path(r.name).parent_path().string();
        if (!dir.empty()) {
            EXPECT_TRUE(fs::is_directory(dir)) << r.address;
        }
    }
    EXPECT_TRUE(fs::is_directory("docs/2007"));
    EXPECT_FALSE(fs::exists("docs/page.asp")); // no directory for a file
}

TEST_F(LocalPath, NamesThatCannotBeFilesAreRefused) {
    const std::string longComponent(256, 'a');
    bool named = true;
    EXPECT_EQ(SavedName(longComponent + "/x.htm", &named), "");
    EXPECT_FALSE(named);
    EXPECT_EQ(SavedName("x/" + longComponent), "");
    EXPECT_EQ(SavedName(std::string(300, 'b')), "");
    EXPECT_EQ(SavedName(std::string(251, 'c')), std::string(251, 'c') + ".htm");
    EXPECT_EQ(SavedName(std::string(252, 'c')), "");
    EXPECT_TRUE(fs::is_empty(cwd.Path()));
}

// The text that replaces a link in a page saved from pageDir, as the
// admission computes it: the directory level's check at level 1 (a refused
// link keeps its absolute form), then the link text.
localname::ELevel Replacement(const std::string& address, const std::string& pageDir, bool fromRoot,
                              bool otherHost, int level, std::string& out) {
    std::string baseDir, savedFolder, work;
    sitepath::BaseDir(pageDir, baseDir, work);
    sitepath::SavedFolder(pageDir, savedFolder);
    const CSiteOrigin site{"http", "example.com", 80};
    if (level == 1 && !otherHost) {
        const localname::ELevel where = localname::SameDirectory(address, baseDir);
        if (where != localname::ELevel::Inside) {
            localname::AbsoluteForm(site, address, out);
            return where;
        }
    }
    localname::CScratch scratch;
    EXPECT_TRUE(
        localname::LinkText(address, {baseDir, savedFolder}, fromRoot, otherHost, out, scratch))
        << address;
    return localname::ELevel::Inside;
}

TEST(LinkText, LeadsFromTheSavedPageToTheFile) {
    test::TempCwd cwd;
    constexpr localname::ELevel kIn = localname::ELevel::Inside;
    constexpr localname::ELevel kOther = localname::ELevel::OtherFolder;
    constexpr localname::ELevel kRoot = localname::ELevel::RootFile;
    const std::string joined =
        std::string("docs/") + kOtherHostMarker + "http://other.net/pics/a.jpg";
    struct Row {
        std::string address;
        const char* pageDir;
        int rootRelative, otherHost, level;
        localname::ELevel result;
        const char* text;
    } rows[] = {
        {"docs/news.htm", "docs", 0, 0, 0, kIn, "news.htm"},
        {"docs/page.asp?id=3", "docs", 0, 0, 0, kIn, "page.asp;id=3.htm"},
        {"docs/a%20b.htm", "docs", 0, 0, 0, kIn, "a%20b.htm"},
        {"docs/page.asp#top", "docs", 0, 0, 0, kIn, "page.asp.htm#top"},
        {"docs/page.htm#top", "docs", 0, 0, 0, kIn, "page.htm#top"},
        {"docs/page.html#top", "docs", 0, 0, 0, kIn, "page.html#top"},
        {"docs/pic.gif", "docs", 0, 0, 0, kIn, "pic.gif"},
        {"docs/report.pdf", "docs", 0, 0, 0, kIn, "report.pdf"},
        {"docs/sub/", "docs", 0, 0, 0, kIn, "sub/index.htm"},
        {"docs/s.css?v=3", "docs", 0, 0, 0, kIn, "s;v=3.css"},
        {"sub/page.htm", "", 0, 0, 0, kIn, "sub/page.htm"},
        {"img/logo.gif", "docs/2007", 1, 0, 0, kIn, "../../img/logo.gif"},
        {"", "docs", 1, 0, 0, kIn, "../index.htm"},
        {"", "", 1, 0, 0, kIn, "index.htm"},
        {joined, "docs", 0, 1, 0, kIn, "other.net/pics/a.jpg"},
        {"docs/sub/page.htm", "docs", 0, 0, 1, kOther, "http://example.com/docs/sub/page.htm"},
        {"other.htm", "docs", 1, 0, 1, kRoot, "http://example.com/other.htm"},
        {"docs/x.htm", "docs", 1, 0, 1, kIn, "../docs/x.htm"},
        {"x.htm", "", 1, 0, 1, kIn, "x.htm"},
        // Into other directories: the relative path.
        {"docs/sub/page.htm", "docs", 0, 0, 0, kIn, "sub/page.htm"},
        {"x.htm", "docs", 0, 0, 0, kIn, "../x.htm"},
        {"a/b/c.htm", "a/x/y", 0, 0, 0, kIn, "../../b/c.htm"},
        // What a browser would read differently is escaped.
        {"d%41/x%2Fy.gif", "", 0, 0, 0, kIn, "d%2541/x%252Fy.gif"},
        {"q?x=a/b.htm", "", 0, 0, 0, kIn, "q;x=a%252Fb.htm"},
        {"a:b/c.htm", "", 0, 0, 0, kIn, "./a:b/c.htm"},
        {"sp ace/caf\xc3\xa9.htm", "", 0, 0, 0, kIn, "sp%20ace/caf%C3%A9.htm"},
        {"a&copy.htm", "", 0, 0, 0, kIn, "a&copy.htm"},
        {"a/b.asp?id=3&x=1", "docs", 1, 0, 0, kIn, "../a/b.asp;id=3&x=1.htm"},
        // A page whose directory is a query or fragment: both the site
        // directory and the saved folder are the path's.
        {"y.htm", "page.asp?x=a", 0, 0, 1, kIn, "y.htm"},
    };
    for (const Row& r : rows) {
        std::string out = "junk";
        EXPECT_EQ(Replacement(r.address, r.pageDir, r.rootRelative, r.otherHost, r.level, out),
                  r.result)
            << r.address << " on " << r.pageDir;
        EXPECT_EQ(out, r.text) << r.address << " on " << r.pageDir;
    }
    EXPECT_TRUE(fs::is_empty(cwd.Path())); // a link's text creates nothing
}

TEST(LinkText, AbsoluteFormUsesTheSitesSchemeAndPort) {
    std::string out;
    EXPECT_EQ(localname::SameDirectory("docs/sub/a b.htm", "docs"), localname::ELevel::OtherFolder);
    localname::AbsoluteForm({"https", "example.com", 8443}, "docs/sub/a b.htm", out);
    EXPECT_EQ(out, "https://example.com:8443/docs/sub/a%20b.htm");
    EXPECT_EQ(localname::SameDirectory("other.htm", "docs"), localname::ELevel::RootFile);
    localname::AbsoluteForm({"https", "example.com", 443}, "other.htm", out);
    EXPECT_EQ(out, "https://example.com/other.htm");
}

TEST(LinkText, NoTextForAnUnusableAddress) {
    const CLinkSource source{"docs", "docs"};
    localname::CScratch scratch;
    std::string out = "junk";
    EXPECT_FALSE(localname::LinkText(std::string(300, 'b'), source, false, false, out, scratch));
    EXPECT_EQ(out, "");
    // Another host's entry needs its marker and a plain host.
    EXPECT_FALSE(localname::LinkText("docs/other.net/a.jpg", source, false, true, out, scratch));
    EXPECT_FALSE(localname::LinkText(std::string("docs/") + kOtherHostMarker + "http://u@h/a.jpg",
                                     source, false, true, out, scratch));
    EXPECT_EQ(out, "");
}

TEST_F(LocalPath, SameDirectoryStillSavesOtherSitesImages) {
    // The local base of another site's file, saved whatever the level.
    test::SetSetting(job, &CCrawlSettings::level, 1);
    std::string base;
    ASSERT_TRUE(localname::OtherHostBase(
        std::string("docs/") + kOtherHostMarker + "http://other.net/pics/a.jpg", base));
    EXPECT_EQ(SavedName(base), "docs/other.net/pics/a.jpg");
    EXPECT_TRUE(fs::is_directory("docs/other.net/pics"));
}

TEST(OtherHostPath, TheHostsFolderNamesItsPortUnlessTheSchemesOwn) {
    struct Row {
        const char* absolute;
        const char* path; // "" when not taken
    } rows[] = {
        {"http://cdn.net/a.gif", "cdn.net/a.gif"},
        {"http://cdn.net:80/a.gif", "cdn.net/a.gif"},
        {"http://cdn.net:080/a.gif", "cdn.net/a.gif"},
        {"http://cdn.net:8080/a.gif", "cdn.net_8080/a.gif"},
        {"https://cdn.net:443/a.gif", "cdn.net/a.gif"},
        {"HTTPS://cdn.net:80/a.gif", "cdn.net_80/a.gif"},
        {"http://cdn.net:443/a.gif?x#y", "cdn.net_443/a.gif?x#y"},
        {"http://cdn.net:/a.gif", ""},
        {"http://cdn.net:123456/a.gif", ""},
        {"http://cdn.net/a/../b.gif", ""},
    };
    for (const Row& r : rows) {
        std::string out;
        const bool taken = sitepath::AppendOtherHostPath(out, r.absolute);
        EXPECT_EQ(taken, *r.path != '\0') << r.absolute;
        EXPECT_EQ(out, r.path) << r.absolute;
    }
    // The folders a stylesheet of another host judges its links from.
    std::string entryFolder, savedFolder;
    ASSERT_TRUE(localname::OtherHostFolders(std::string("docs/") + kOtherHostMarker +
                                                "http://cdn.net:81/css/s.css?v=a/b",
                                            entryFolder, savedFolder));
    EXPECT_EQ(entryFolder, "docs");
    EXPECT_EQ(savedFolder, "docs/cdn.net_81/css");
    ASSERT_TRUE(localname::OtherHostFolders(
        std::string(1, kOtherHostMarker) + "http://cdn.net/s.css", entryFolder, savedFolder));
    EXPECT_EQ(entryFolder, "");
    EXPECT_EQ(savedFolder, "cdn.net");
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

    EXPECT_EQ(CPageDownloader::MakeDirectories("plain.htm"), EDirs::NoneNeeded);
    EXPECT_EQ(CPageDownloader::MakeDirectories("a/b/c.htm"), EDirs::Made);
    EXPECT_TRUE(fs::is_directory("a/b"));
    // Not through the link, and said so.
    EXPECT_EQ(CPageDownloader::MakeDirectories("evil/sub/x.htm"), EDirs::Failed);
    EXPECT_EQ(CPageDownloader::MakeDirectories("../up/x.htm"), EDirs::Outside);
    EXPECT_EQ(CPageDownloader::MakeDirectories("/tmp/x.htm"), EDirs::Outside);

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
