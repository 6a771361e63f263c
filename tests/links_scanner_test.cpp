// The link scanner: the case-insensitive search, the quoting tests and the
// walk from link to link over a page.

#include "fetch/PageDownloader.h"
#include "job/DownloadJob.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pg {
namespace {

TEST(FindNoCase, FindsIgnoringLetterCaseWithinTheLimit) {
    const char* text = "abc<TITLE>Home</title>";
    struct Row {
        const char* pattern;
        int limit;
        int at; // -1: not found
    } rows[] = {
        {"<title>", -1, 3},  {"</TITLE>", -1, 14}, {"", -1, 0},       {"home", -1, 10},
        {"abc<title>home</title>x", -1, -1},                          // longer than the text
        {"<title>", 10, 3},  {"<title>", 9, -1},   {"abc", 2, -1},    {"abc", 3, 0},
        {"xyz", -1, -1},     {"abc", 100, 0},
    };
    for (const Row& r : rows) {
        const char* found = FindNoCase(text, r.pattern, r.limit);
        EXPECT_EQ(found ? static_cast<int>(found - text) : -1, r.at) << r.pattern << " " << r.limit;
    }
    EXPECT_EQ(FindNoCase(nullptr, "a", -1), nullptr);
    EXPECT_EQ(FindNoCase(text, nullptr, -1), text);
    // The search ends at a zero byte.
    const char withZero[] = "ab\0cd";
    EXPECT_EQ(FindNoCase(withZero, "cd", -1), nullptr);
}

TEST(QuotedValues, HrefNeedsEqualsAndAQuoteSrcPassesOneCharacterOver) {
    struct Row {
        const char* text;
        int href, value;
    } rows[] = {
        {"='x'", 1, 1},      {"=\"x\"", 1, 1},   {"  =  'x'", 1, 1}, {"=x", 0, 0},
        {"\t='x'", 0, 0},    // a tab is a character, not a space
        {"=\n'x'", 0, 0},    {"", 0, 0},         {"=", 0, 0},        {"=\\\"x\\\"", 0, 1},
        {"set=\"a 1x\"", 0, 0}, // "srcset": the character passed over is 's'
        {"x'a'", 0, 1},      {" ", 0, 0},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CPageDownloader::IsQuotedHref(r.text), r.href) << r.text;
        EXPECT_EQ(CPageDownloader::IsQuotedValue(r.text), r.value) << r.text;
    }
}

class Scanner : public ::testing::Test {
protected:
    Scanner() { d.m_pJob = &job; }
    // Every link the walk finds, as (offset, isLink), calling again from one
    // character past each find.
    std::vector<std::pair<int, int>> Walk(const std::string& page, bool images) {
        job.m_bImage = images ? 1 : 0;
        std::vector<std::pair<int, int>> found;
        CLinkScanState state;
        int isLink = -1;
        const char* text = page.c_str();
        for (const char* p = d.FindNextLink(text, "<a ", "<img ", &isLink, &state); p;
             p = d.FindNextLink(p + 1, "<a ", "<img ", &isLink, &state))
            found.emplace_back(static_cast<int>(p - text), isLink);
        return found;
    }
    CDownloadJob job;
    CPageDownloader d;
};

TEST_F(Scanner, FindsQuotedHrefsAndImageSourcesInPageOrder) {
    using Finds = std::vector<std::pair<int, int>>;
    struct Row {
        std::string page;
        bool images;
        Finds finds;
    } rows[] = {
        {"<A HREF='x.htm'>", false, {{3, 1}}},
        {"<A NAME=top HREF='x.htm'>", false, {{12, 1}}}, // the anchor test is exact
        {"<a name=top href='x.htm'> <a href='y.htm'>", false, {{29, 1}}},
        {"<a href=x.htm> <a  href = 'y.htm'>", false, {{19, 1}}},
        {"<a href\t='x.htm'> <a href\n='y.htm'>", false, {}},
        {"<a\nhref='x.htm'> <a\thref='y.htm'>", false, {}},
        {"<img src='a.gif'> <a href='b.htm'>", false, {{21, 1}}},
        {"<img src='a.gif'> <a href='b.htm'>", true, {{5, 0}, {21, 1}}},
        // An "<a " without its own "href": the search runs past the image.
        {"<a id=1> <img src='i.gif'> <a href='h.htm'>", true, {{30, 1}}},
        // An image without "src" anywhere after it ends the scan.
        {"<img alt=x> <a href='h.htm'>", true, {}},
        {"<IMG SRC='a.gif'>", true, {{5, 0}}},
        {"<img srcset='a.jpg 1x'>", true, {{5, 0}}},
        {"no links at all", true, {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Walk(r.page, r.images), r.finds) << r.page;
}

TEST_F(Scanner, WalksAPageOfManyTagsWithoutHrefToTheEnd) {
    // Many anchors with nothing to find, then images: each call must go on
    // from where it is, and the walk must still find everything.
    std::string page;
    for (int i = 0; i < 2000; ++i)
        page += "<a id=x>";
    for (int i = 0; i < 2000; ++i)
        page += "<img src='i.gif'>";
    EXPECT_EQ(Walk(page, true).size(), 2000u);
}

} // namespace
} // namespace pg
