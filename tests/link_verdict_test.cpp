// One link of a page judged from values: the settings, the page's folders
// and <base>, and robots.txt give the verdict, the list's address and the
// text that replaces the link. No job, no network, no disk.

#include "site/LinkLimits.h"
#include "site/LinkVerdict.h"
#include "site/Robots.h"

#include <gtest/gtest.h>

#include <string>

namespace pg {
namespace {

// Judged holds the three things one judgement yields, so a whole table row can be checked with one
// EXPECT_EQ; the defaulted equality compares verdict, address and text member by member.
struct Judged {
    ELinkVerdict verdict;
    std::string address, text;
    bool operator==(const Judged&) const = default;
};

// Lets gtest print a failing Judged as its verdict, then the address and the text in brackets, so
// empty strings and blanks at the edges show in the message.
std::ostream& operator<<(std::ostream& out, const Judged& j) {
    return out << j.verdict << " [" << j.address << "] [" << j.text << "]";
}

// Each test edits the page's fields before it judges; any field it leaves alone keeps the value
// the constructor set.
class Verdict : public ::testing::Test {
protected:
    // The page is on example.com at port 80, in folder docs, with a query base that a bare "?p=2"
    // link resolves against, giving docs/page.asp?p=2.
    Verdict() {
        page.site = {"http", "example.com", 80};
        page.folders = {"docs", "docs"};
        page.queryBase = "docs/page.asp?p=1";
    }
    // The address starts as the raw link and the text starts empty; JudgeLink rewrites the address
    // in place and fills in the text. The kLinkAdmitted placed first is overwritten by the verdict
    // JudgeLink returns.
    Judged Judge(const std::string& link, bool part = false) {
        Judged j{kLinkAdmitted, link, {}};
        j.verdict = JudgeLink(j.address, page, part, j.text, work);
        return j;
    }
    CLinkPage page;
    CLinkWork work;
};

TEST_F(Verdict, EachLinkGetsItsVerdictAddressAndText) {
    const std::string marker(1, kOtherHostMarker);
    struct Row {
        const char* link;
        bool part;
        Judged judged;
    } rows[] = {
        {"news.htm", false, {kLinkAdmitted, "docs/news.htm", "news.htm"}},
        {" ../a/./b.asp?id=3&amp;x=1#t ",
         false,
         {kLinkAdmitted, "a/b.asp?id=3&x=1", "../a/b.asp;id=3&x=1.htm#t"}},
        {"?p=2", false, {kLinkAdmitted, "docs/page.asp?p=2", "page.asp;p=2.htm"}},
        {"http://EXAMPLE.com/x.htm", false, {kLinkAdmitted, "x.htm", "../x.htm"}},
        {"//example.com/y.htm", false, {kLinkAdmitted, "y.htm", "../y.htm"}},
        {"http://pics.net/a.jpg",
         false,
         {kLinkOtherSite, "http://pics.net/a.jpg", "http://pics.net/a.jpg"}},
        {"mailto:me@example.com",
         false,
         {kLinkNoFetch, "mailto:me@example.com", "mailto:me@example.com"}},
        {"javascript:go()", false, {kLinkNoFetch, "javascript:go()", "javascript:go()"}},
        {"#top", false, {kLinkPageItself, "#top", "#top"}},
        {"", false, {kLinkPageItself, "", ""}},
        {"a\x7f.htm", false, {kLinkUnusable, "a\x7f.htm", "a\x7f.htm"}},
    };
    // Each failure names the link of its row.
    for (const Row& r : rows)
        EXPECT_EQ(Judge(r.link, r.part), r.judged) << r.link;
}

// The list's address for another host's file is the page folder, the marker byte and the absolute
// address without its fragment. The text is host and path, keeping the fragment.
TEST_F(Verdict, OtherHostsFilesAreTakenOnlyWhenAllowed) {
    const std::string joined = "docs/" + std::string(1, kOtherHostMarker) + "http://pics.net/a.jpg";
    EXPECT_EQ(Judge("http://pics.net/a.jpg#x").verdict, kLinkOtherSite);
    page.takeOtherHosts = true;
    EXPECT_EQ(Judge("http://pics.net/a.jpg#x"),
              (Judged{kLinkAdmitted, joined, "pics.net/a.jpg#x"}));
    // With takeOtherHosts set, the jpg is admitted but the css on the same host is not, unless it
    // is judged with part set to true.
    EXPECT_EQ(Judge("http://pics.net/s.css").verdict, kLinkOtherSite);
    EXPECT_EQ(Judge("http://pics.net/s.css", true).verdict, kLinkAdmitted);
}

// With sameDirectory set, a link into a subfolder is outside the level. Its address stays relative
// to docs while its text becomes the absolute web address. A link in the page's own folder is
// still admitted.
TEST_F(Verdict, TheLevelAndRobotsKeepTheAbsoluteAddress) {
    page.sameDirectory = true;
    EXPECT_EQ(Judge("sub/x.htm"),
              (Judged{kLinkOutsideLevel, "docs/sub/x.htm", "http://example.com/docs/sub/x.htm"}));
    EXPECT_EQ(Judge("x.htm"), (Judged{kLinkAdmitted, "docs/x.htm", "x.htm"}));
    page.sameDirectory = false;
    // A path that robots.txt disallows keeps the admitted verdict and its list address, but its
    // text points at the live site.
    const CRobotsRules robots = CRobotsRules::Parse("User-agent: *\nDisallow: /docs/private\n");
    page.robots = &robots;
    // Listed, so that the refusal is told of, but linked on the web.
    EXPECT_EQ(Judge("private.htm"),
              (Judged{kLinkAdmitted, "docs/private.htm", "http://example.com/docs/private.htm"}));
}

// Under a foreignBase, relative and root-relative links resolve against other.net and count as
// another site's. A fragment-only link is still the page itself.
TEST_F(Verdict, BelowAnotherSitesBaseRelativeLinksAreThatSites) {
    page.foreignBase = "http://other.net/dir/page.htm";
    EXPECT_EQ(Judge("x.htm"),
              (Judged{kLinkOtherSite, "http://other.net/dir/x.htm", "http://other.net/dir/x.htm"}));
    EXPECT_EQ(Judge("/y.htm").text, "http://other.net/y.htm");
    EXPECT_EQ(Judge("#top").verdict, kLinkPageItself);
}

// ResolveLink rewrites the link in place to its site-relative form, fragment kept, and sets
// fromRoot for a leading '/'. It leaves out unchanged here. A 300-character link is unusable.
TEST(ResolveLink, KeepsTheFragmentAndTellsHowTheLinkWasWritten) {
    CLinkPage page;
    page.site = {"https", "example.com", 443};
    page.folders = {"a", "a"};
    CLinkWork work;
    CResolved how;
    std::string link = "/b/c.htm#f", out = "unchanged";
    EXPECT_EQ(ResolveLink(link, page, false, out, how, work), kLinkAdmitted);
    EXPECT_EQ(link, "b/c.htm#f");
    EXPECT_TRUE(how.fromRoot);
    EXPECT_FALSE(how.otherHost);
    EXPECT_EQ(out, "unchanged");
    link = std::string(300, 'x');
    EXPECT_EQ(ResolveLink(link, page, false, out, how, work), kLinkUnusable);
}

} // namespace
} // namespace pg
