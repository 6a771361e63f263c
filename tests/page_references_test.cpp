// A page's references as data, and the page written back with a
// replacement for each: no job, no network, no disk.

#include "page/PageReferences.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pg::html {
namespace {

using namespace std::string_literals;

// A reference as "role form address", for tables.
std::string Shown(const CReference& ref) {
    // Both tables are indexed by the enums' integer values, so their entries must keep the same
    // order as the enumerators of role and form.
    static const char* const kRoles[] = {"page", "part", "image", "base"};
    static const char* const kForms[] = {"attr", "srcset", "refresh", "style", "css"};
    return std::string(kRoles[static_cast<int>(ref.role)]) + " " +
           kForms[static_cast<int>(ref.form)] + " " + ref.address;
}

// Found passes the two switches to HtmlReferences as its options, parts first and images second.
// It turns each reference into a "role form address" string, so a row can state what it expects as
// a plain list in document order.
std::vector<std::string> Found(std::string_view page, bool parts, bool images) {
    std::vector<std::string> shown;
    for (const CReference& ref : HtmlReferences(page, {parts, images}))
        shown.push_back(Shown(ref));
    return shown;
}

using Shown_ = std::vector<std::string>;

// Each row gives a page, the parts and images switches, and the references expected in order.
// Addresses come back decoded: "a&amp;b.htm" gives "a&b.htm", and the CSS escape in "b\61 .png"
// gives "ba.png". Only the first base is reported. Each srcset candidate is its own reference.
// References inside comments or script text give nothing.
TEST(PageReferences, EachValueWithItsRoleAndForm) {
    struct Row {
        const char* page;
        bool parts, images;
        Shown_ found;
    } rows[] = {
        {"<a href='a&amp;b.htm'>x</a><area href=m.htm>",
         false,
         false,
         {"page attr a&b.htm", "page attr m.htm"}},
        // "<a name" just so is an anchor; written otherwise it is a link.
        {"<a name=x href=n.htm><a  name=x href=o.htm>", false, false, {"page attr o.htm"}},
        {"<base href=/b/><base href=/c/><a href=x>",
         false,
         false,
         {"base attr /b/", "page attr x"}},
        {"<img src=i.gif srcset='s1.png 1x, s2.png 2x' data-src=l.gif>",
         true,
         false,
         {"part attr i.gif", "part srcset s1.png", "part srcset s2.png", "part attr l.gif"}},
        // Without page parts, an image's addresses come with images on;
        // its lazy ones do not.
        {"<img src=i.gif srcset='s1.png 1x' data-src=l.gif>",
         false,
         true,
         {"image attr i.gif", "image srcset s1.png"}},
        {"<img src=i.gif><script src=j.js></script>", false, false, {}},
        {"<link rel='Stylesheet' href=s.css><link rel=next href=n.htm><link href=z>",
         true,
         false,
         {"part attr s.css", "page attr n.htm"}},
        {"<meta http-equiv=Refresh content='5; url=next.htm'>",
         false,
         false,
         {"page refresh next.htm"}},
        {"<div style='background:url(\"b\\61 .png\")'>", true, false, {"part style ba.png"}},
        {"<div style='background:url(b.png)'>", false, true, {}},
        {"<style>@import 'i.css'; p{background:url(p.png)}</style>",
         true,
         false,
         {"part css i.css", "part css p.png"}},
        {"<style>p{background:url(p.png)}</style>", false, true, {"image css p.png"}},
        {"<style>p{background:url(p.png)}</style>", false, false, {}},
        {"<input type=image src=go.gif><input src=no.gif>", true, false, {"part attr go.gif"}},
        {"<!-- <a href=c.htm> --><script>'<a href=s.htm>'</script>", false, false, {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Found(r.page, r.parts, r.images), r.found) << r.page;
}

// begin and end bracket exactly the bytes a replacement overwrites. These exclude the attribute's
// quotes and the quotes and spaces inside url( 'c.png' ).
TEST(PageReferences, PositionsNameTheBytesThatChange) {
    const std::string page = "<a href=\"x.htm\"><img srcset='a.png 1x, b.png 2x'>"
                             "<style>p{background:url( 'c.png' )}</style>";
    const std::vector<CReference> refs = HtmlReferences(page, {true, false});
    ASSERT_EQ(refs.size(), 4u);
    EXPECT_EQ(page.substr(refs[0].begin, refs[0].end - refs[0].begin), "x.htm");
    EXPECT_EQ(refs[0].quote, '"');
    // Both candidates lie in the one attribute value.
    EXPECT_EQ(page.substr(refs[1].begin, refs[1].end - refs[1].begin), "a.png 1x, b.png 2x");
    // A srcset candidate shares its span with the others. valueBegin gives its offset inside that
    // span: in "a.png 1x, b.png 2x", "b.png" starts at index 10, after "a.png 1x," (9 bytes) and a
    // space.
    EXPECT_EQ(refs[2].begin, refs[1].begin);
    EXPECT_EQ(refs[2].valueBegin, 10u);
    EXPECT_EQ(page.substr(refs[3].begin, refs[3].end - refs[3].begin), "c.png");
    EXPECT_EQ(refs[3].cssQuote, '\'');
    // In "a{b:url(x.png)}" the eight bytes "a{b:url(" come first, so the address starts at offset
    // 8.
    EXPECT_EQ(CssReferences("a{b:url(x.png)}", ERefRole::Part).at(0).begin, 8u);
}

// Rewrite takes one replacement per reference, in order, and encodes it for its place. A space
// stays as it is inside quotes. It becomes &#32; in an unquoted value and "\20 " in a style
// element's unquoted url(). Double quotes in a double-quoted value become &quot;. A replacement
// whose decoded text equals the old one keeps the original bytes.
TEST(PageRewrite, ReplacementsAreWrittenInTheFormOfTheirPlace) {
    struct Row {
        const char* page;
        std::vector<std::string> replacements;
        const char* written;
    } rows[] = {
        // The same text changes nothing, whatever its escapes.
        {"<a href='a&amp;b.htm'>", {"a&b.htm"}, "<a href='a&amp;b.htm'>"},
        {"<a href='x.htm'>", {"y z.htm"}, "<a href='y z.htm'>"},
        {"<a href=x.htm>", {"y z.htm"}, "<a href=y&#32;z.htm>"},
        {"<a href=\"x\">", {"say \"hi\""}, "<a href=\"say &quot;hi&quot;\">"},
        // One candidate of a srcset, the others as they were.
        {"<img srcset='a.png 1x, b.png 2x'>",
         {"a.png", "c.png"},
         "<img srcset='a.png 1x, c.png 2x'>"},
        {"<meta http-equiv=refresh content='0; url=n.php'>",
         {"n.php.htm"},
         "<meta http-equiv=refresh content='0; url=n.php.htm'>"},
        {"<div style='background:url(\"p.png\")'>",
         {"q r.png"},
         "<div style='background:url(\"q r.png\")'>"},
        {"<style>p{background:url(p.png)}</style>",
         {"q r.png"},
         "<style>p{background:url(q\\20 r.png)}</style>"},
        // A base's replacement stands as it is: the copy empties it.
        {"<base href='http://x/'><a href=a>", {"", "a"}, "<base href=''><a href=a>"},
    };
    // Parts are on and images off, so the img, style and link addresses of the rows come back as
    // parts, each needing one replacement.
    for (const Row& r : rows) {
        const std::vector<CReference> refs = HtmlReferences(r.page, {true, false});
        EXPECT_EQ(Rewrite(r.page, refs, r.replacements), r.written) << r.page;
    }
}

// Handing each reference its own address must give the page back byte for byte. The s literal
// keeps the embedded NUL and the "tail" after it in the page. The seven references are x.htm#t,
// i.gif, a.png, b.png, the style attribute's p.png, s.css and the escaped p.png.
TEST(PageRewrite, TheAddressesThemselvesGiveThePageBack) {
    const std::string page =
        "<html><a href='x.htm#t'>a</a><img src=\"i.gif\" srcset='a.png 1x,b.png 2x'>"
        "<div style=\"background:url(&quot;p.png&quot;)\"></div>"
        "<style>@import \"s.css\"; p{background:url(\\70 .png)}</style>\0tail"s;
    const std::vector<CReference> refs = HtmlReferences(page, {true, true});
    ASSERT_EQ(refs.size(), 7u);
    std::vector<std::string> same;
    for (const CReference& ref : refs)
        same.push_back(ref.address);
    EXPECT_EQ(Rewrite(page, refs, same), page);
    // Pieces go to the sink as they are ready, never the page at once.
    std::size_t pieces = 0;
    std::string streamed;
    // CRewriter hands output to the callback in pieces. Here Replace is called for the references
    // in document order, and Finish delivers what is left. Only i.gif changes, to j.gif of the
    // same length, so the streamed size still equals the page's.
    CRewriter rewriter(page, [&](const char* data, std::size_t size) {
        ++pieces;
        streamed.append(data, size);
    });
    for (const CReference& ref : refs)
        rewriter.Replace(ref, ref.address == "i.gif" ? "j.gif" : ref.address);
    rewriter.Finish();
    const std::string head = "<html><a href='x.htm#t'>a</a><img src=\"j.gif\"";
    EXPECT_EQ(streamed.substr(0, head.size()), head);
    EXPECT_EQ(streamed.size(), page.size());
    EXPECT_EQ(pieces, 3u);
}

} // namespace
} // namespace pg::html
