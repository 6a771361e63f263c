// The HTML tokenizer, the CSS scanner and the attribute value helpers: which
// tags and addresses a browser would see in a page, and values written back
// so that a browser reads exactly what we meant.

#include "page/CssScanner.h"
#include "page/HtmlTokenizer.h"
#include "page/ValueText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace pg::html {
namespace {

using namespace std::string_literals;

// The tags of page, one word each: "a href=\"x\" title", "/a", "br/",
// "style{contents}". Checks on the way that every offset slices the page
// into exactly what the tag reports.
std::string Tags(std::string_view page) {
    std::string out;
    CHtmlTokenizer tokenizer(page);
    CTag tag;
    std::size_t last = 0;
    while (tokenizer.Next(tag)) {
        EXPECT_GE(tag.begin, last) << page;
        EXPECT_LT(tag.begin, tag.end) << page;
        EXPECT_LE(tag.end, page.size()) << page;
        EXPECT_EQ(page[tag.begin], '<') << page;
        EXPECT_EQ(page[tag.end - 1], '>') << page;
        last = tag.end;
        if (!out.empty())
            out += ' ';
        if (tag.isEnd)
            out += '/';
        out += tag.name;
        for (const CAttribute& a : tag.attributes) {
            EXPECT_EQ(page.substr(a.valueBegin, a.valueEnd - a.valueBegin), a.rawValue) << page;
            out += ' ';
            out += a.name;
            if (!a.hasValue) {
                EXPECT_EQ(a.valueBegin, a.valueEnd);
                EXPECT_EQ(a.name.data() + a.name.size(), page.data() + a.valueBegin) << page;
                continue;
            }
            out += '=';
            if (a.quote)
                out += a.quote;
            out += a.rawValue;
            if (a.quote)
                out += a.quote;
        }
        if (tag.selfClosing)
            out += '/';
        if (tag.hasRaw) {
            EXPECT_EQ(tag.rawBegin, tag.end);
            EXPECT_LE(tag.rawEnd, page.size());
            out += '{';
            out += page.substr(tag.rawBegin, tag.rawEnd - tag.rawBegin);
            out += '}';
            last = tag.rawEnd;
        }
    }
    EXPECT_FALSE(tokenizer.Next(tag)) << "the end stays the end";
    return out;
}

TEST(HtmlTokenizer, FindsTagsAndAttributeValuesLikeABrowser) {
    struct Row {
        std::string page;
        std::string tags;
    } rows[] = {
        {R"(<a href="x.htm">t</a>)", R"(a href="x.htm" /a)"},
        {R"(<A HREF='x.htm'>)", R"(A HREF='x.htm')"},
        {"<a href=x.htm?a=1&amp;b=2>", "a href=x.htm?a=1&amp;b=2"},
        {"<a\n\thref\r\n=\n\"x\"\r\ntitle=t>", "a href=\"x\" title=t"},
        {"<a\nhref=x>", "a href=x"},
        {R"(<a title="x href y" href="z">)", R"(a title="x href y" href="z")"},
        {R"(<a title='<a href="no">' href=yes>)", R"(a title='<a href="no">' href=yes)"},
        {R"(<a href='x'title=y>)", "a href='x' title=y"},
        {"<a/href=x>", "a href=x"},
        {"<a href=x/>", "a href=x/"},
        {R"(<img src="i.png"/><br/><br />)", R"(img src="i.png"/ br/ br/)"},
        {"<a / href=x / >", "a href=x"},
        {"<a href=b=c>", "a href=b=c"},
        {"<a =x href=y>", "a =x href=y"},
        {"<a href>", "a href"},
        {"<a href=>", "a href="},
        {"<a href = \"\">", "a href=\"\""},
        {R"(<a href=1 HREF=2 href=3 Href="4">)", "a href=1"},
        {R"(<a href="x" <b>)", R"(a href="x" <b)"},
        {"</a href=x>", "/a href=x"},
        {"<a<b href=x>", "a<b href=x"},
        // What is not a tag.
        {"a < b, 3<4, <3 <a>", "a"},
        {R"(<!-- <a href="c"> --><a href="d">)", R"(a href="d")"},
        {"<!--><a><!---><b>", "a b"},
        {"<!-- --!><a><!-- -- ><x> ---><b><!----><c>", "a b c"},
        {"<!-- <a> -- <b> --", ""},
        {"<!DOCTYPE html><?xml version='1.0'?><a>", "a"},
        {"<![CDATA[<x>]]><a>", "a"},
        {"</ x><a></><b></3 href=y><c>", "a b c"},
        // Tags cut off by the page end are not there.
        {"<p><a href=\"x", "p"},
        {"<p><a href=x", "p"},
        {"<p><a href", "p"},
        {"<p><a", "p"},
        {"<p></", "p"},
        {"<p><", "p"},
        {"<p><a href='x'/", "p"},
        // Zero bytes are ordinary bytes.
        {"x\0<a\0 h\0=\"\0\">"s, "a\0 h\0=\"\0\""s},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Tags(r.page), r.tags) << r.page;
}

TEST(HtmlTokenizer, ContentsOfRawTextElementsAreNotMarkup) {
    struct Row {
        std::string page;
        std::string tags;
    } rows[] = {
        {R"(<script>document.write('<a href="s">')</script><a href=t>)",
         R"(script{document.write('<a href="s">')} /script a href=t)"},
        {"<STYLE media=x>p{background:url(b.png)}</style ><a>",
         "STYLE media=x{p{background:url(b.png)}} /style a"},
        {"<style></styles></style\n>", "style{</styles>} /style"},
        {"<title>a<b></titlex></TITLE>", "title{a<b></titlex>} /TITLE"},
        {"<textarea><a href=x></textarea/>", "textarea{<a href=x>} /textarea/"},
        {"<xmp><a></xmp><iframe><a></iframe><noscript><a></noscript>",
         "xmp{<a>} /xmp iframe{<a>} /iframe noscript{<a>} /noscript"},
        {"<noembed><a></noembed><noframes><a></noframes>",
         "noembed{<a>} /noembed noframes{<a>} /noframes"},
        // The end tag may carry attributes; a '>' inside their quotes does not end it.
        {R"(<style>x</style a=">"><b>)", R"(style{x} /style a=">" b)"},
        {"<plaintext><a href=x></plaintext>", "plaintext{<a href=x></plaintext>}"},
        {"<script>if (a<b) x</script", "script{if (a<b) x</script}"},
        {"<script>x</script", "script{x</script}"},
        {"<script src=a.js />y</script>", "script src=a.js/{y} /script"},
        // "<!--" in a script: a "<script" inside it hides the first "</script>".
        {"<script><!--<script>x</script>--></script><a>",
         "script{<!--<script>x</script>-->} /script a"},
        {"<script><!-- x </script><a>", "script{<!-- x } /script a"},
        {"<script><!-- <script> --> </script><a>", "script{<!-- <script> --> } /script a"},
        {"<script><!-- <scripts> </script><a>", "script{<!-- <scripts> } /script a"},
        {"<script><!--<script></script ></script><a>", "script{<!--<script></script >} /script a"},
        {"<script><!--<script>--></script><a>", "script{<!--<script>-->} /script a"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Tags(r.page), r.tags) << r.page;
}

TEST(HtmlTokenizer, ManyAttributesStillKeepOnlyTheFirstOfEachName) {
    std::string page = "<a";
    for (int i = 0; i < 40; ++i)
        page += " n" + std::to_string(i) + "=" + std::to_string(i);
    page += " N5=x n39=y href=z>";
    CHtmlTokenizer tokenizer(page);
    CTag tag;
    ASSERT_TRUE(tokenizer.Next(tag));
    ASSERT_EQ(tag.attributes.size(), 41u);
    EXPECT_EQ(tag.Find("n5")->rawValue, "5");
    EXPECT_EQ(tag.Find("n39")->rawValue, "39");
    EXPECT_EQ(tag.Find("href")->rawValue, "z");
    EXPECT_EQ(tag.Find("src"), nullptr);
}

// The addresses a scanner finds in css, each as its quote and text.
std::vector<std::string> Refs(std::string_view css) {
    std::vector<std::string> out;
    CCssScanner scanner(css);
    CCssRef ref;
    std::size_t last = 0;
    while (scanner.Next(ref)) {
        EXPECT_LE(last, ref.begin) << css;
        EXPECT_LE(ref.begin, ref.end) << css;
        EXPECT_LE(ref.end, css.size()) << css;
        last = ref.end;
        std::string s = ref.isImport ? "@" : "";
        if (ref.quote)
            s += ref.quote;
        s += css.substr(ref.begin, ref.end - ref.begin);
        out.push_back(s);
    }
    return out;
}

TEST(CssScanner, FindsUrlsAndImportsOnly) {
    using V = std::vector<std::string>;
    struct Row {
        std::string css;
        V refs;
    } rows[] = {
        {"a{background:url(a.png)}", {"a.png"}},
        {R"~(a{background:URL( "b c.png" ) no-repeat})~", {"\"b c.png"}},
        {"b{background:Url('c.png')}", {"'c.png"}},
        {"p{background:url(  d.png\n )}", {"d.png"}},
        {"url()", {""}},
        {"p{x:myurl(a) -url(b) 1url(c) #url(d) --url(e) url (f)}", {}},
        {"/* url(a) */ url(b) /*/ url(c) */", {"b"}},
        {R"~("url(a)" 'url(b)' url(c))~", {"c"}},
        {R"~(@import "a.css" screen; @import url(b.css); @IMPORT 'c.css'; @import url("d.css");)~",
         {"@\"a.css", "@b.css", "@'c.css", "@\"d.css"}},
        {"@import /* why */ 'a.css';", {"@'a.css"}},
        {"@imports 'a.css'; @import x; @media print{p{background:url(p.png)}}", {"p.png"}},
        {R"~(@font-face{src:url(a.woff2) format("woff2"), url('b.woff') format('woff')})~",
         {"a.woff2", "'b.woff"}},
        {R"~(p{background:image-set("a.png" 1x)})~", {}},
        {R"~(url(a\)b.png) url(\75rl.png) \75rl(x.png) u\rl(y.png))~",
         {R"~(a\)b.png)~", R"~(\75rl.png)~", "x.png", "y.png"}},
        {R"~(url("a\"b") url('a\
b'))~",
         {R"~("a\"b)~", "'a\\\nb"}},
        {"url(\"a\" /* c */)", {"\"a"}},
        // Broken parts give nothing, and the scanning goes on after them.
        {"url(a b) url(c)", {"c"}},
        {"url(a\"b) url(c)", {"c"}},
        {"url(a\\)b c) url(d)", {"d"}},
        {"url(\"a\" x) url(b)", {"b"}},
        {"p{content:\"abc\n url(d)}", {"d"}},
        {"url(x", {}},
        {"url(x ", {}},
        {"url(\"x", {}},
        {"url(\"x\"", {}},
        {"/* url(x)", {}},
        {"@import 'a.css", {}},
        {"@import", {}},
        {"url(\\", {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(Refs(r.css), r.refs) << r.css;
}

TEST(CssValue, EscapesAreDecoded) {
    struct Row {
        std::string raw;
        std::string value;
    } rows[] = {
        {"a.png", "a.png"},
        {R"~(a\)b)~", "a)b"},
        {R"~(\41 b)~", "Ab"},
        {R"~(\000041b)~", "Ab"},
        {"\\41\r\nb", "Ab"},
        {R"~(\41  b)~", "A b"},
        {R"~(a\\b)~", R"~(a\b)~"},
        {"a\\\nb", "ab"},
        {"a\\\r\nb", "ab"},
        {R"~(\e9 t)~", "\xC3\xA9t"},
        {R"~(\1F600)~", "\xF0\x9F\x98\x80"},
        {R"~(\0)~", "\xEF\xBF\xBD"},
        {R"~(\110000)~", "\xEF\xBF\xBD"},
        {R"~(\D800)~", "\xEF\xBF\xBD"},
        {"a\\", "a"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    std::string out = "old";
    for (const Row& r : rows) {
        DecodeCssValue(r.raw, out);
        EXPECT_EQ(out, r.value) << r.raw;
    }
}

TEST(CssValue, WrittenAddressesAreReadBackWhole) {
    const std::string addresses[] = {
        "a.png",
        "b c.png",
        "a(1).png",
        "it's \"x\".png",
        R"~(back\slash)~",
        "tab\there",
        "line\nbreak",
        "cr\rlf\f",
        "caf\xC3\xA9 2.png",
        "a)b",
        "\\41",
        "",
        "del\x7F",
    };
    for (const char quote : {'\0', '"', '\''}) {
        for (const std::string& address : addresses) {
            std::string css = "p{background:url(";
            if (quote)
                css += quote;
            std::string written;
            AppendCssValue(written, address, quote);
            css += written;
            if (quote)
                css += quote;
            css += ")}";
            CCssScanner scanner(css);
            CCssRef ref;
            ASSERT_TRUE(scanner.Next(ref)) << css;
            EXPECT_EQ(ref.quote, quote);
            std::string value;
            DecodeCssValue(std::string_view(css).substr(ref.begin, ref.end - ref.begin), value);
            EXPECT_EQ(value, address) << css;
            EXPECT_FALSE(scanner.Next(ref)) << css;
        }
    }
}

TEST(ValueText, ReferencesAreDecodedAsInAttributes) {
    struct Row {
        std::string raw;
        std::string text;
    } rows[] = {
        {"a&amp;b", "a&b"},
        {"&lt;&gt;&quot;&apos;&AMP;", "<>\"'&"},
        {"?a=1&b=2&c", "?a=1&b=2&c"},
        {"&copy &copy;x &copy", "\xC2\xA9 \xC2\xA9x \xC2\xA9"},
        {"?a=1&copy=2", "?a=1&copy=2"},
        {"&copyx &copy2 &notit; &not; &notin;", "&copyx &copy2 &notit; \xC2\xAC \xE2\x88\x89"},
        {"&ampamp; &amp", "&ampamp; &"},
        {"&Amp; &unknown; &", "&Amp; &unknown; &"},
        {"&hellip;&mdash;&euro;&trade;&rsquo;",
         "\xE2\x80\xA6\xE2\x80\x94\xE2\x82\xAC\xE2\x84\xA2\xE2\x80\x99"},
        {"&CounterClockwiseContourIntegral;", "\xE2\x88\xB3"},
        {"&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
        {"&#65;&#x42;&#X43&#0068;", "ABCD"},
        {"&#38;amp;", "&amp;"},
        {"&#0;|&#x110000;|&#xD800;|&#99999999999999999999;",
         "\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD|\xEF\xBF\xBD"},
        {"&#128;&#x9F;&#x81;", "\xE2\x82\xAC\xC5\xB8\xC2\x81"},
        {"&#; &#x; &#xg &# ", "&#; &#x; &#xg &# "},
        {"a\r\nb\rc\n", "a\nb\nc\n"},
        {"\xC3\xA9&eacute;", "\xC3\xA9\xC3\xA9"},
        {"a\0b"s, "a\0b"s},
    };
    std::string out = "old";
    for (const Row& r : rows) {
        DecodeAttribute(r.raw, out);
        EXPECT_EQ(out, r.text) << r.raw;
    }
}

TEST(ValueText, AmpersandsAreEscapedOnlyWhereTheyWouldBeRead) {
    struct Row {
        std::string text;
        char quote;
        std::string written;
    } rows[] = {
        {"?a=1&b=2", '"', "?a=1&b=2"},
        {"a&amp;b", '"', "a&amp;amp;b"},
        {"&copy=2", '"', "&copy=2"},
        {"&copy=2", '\0', "&amp;copy&#61;2"},
        {"&copy", '"', "&amp;copy"},
        {"&copyx", '"', "&copyx"},
        {"&#38; &#x; &#", '"', "&amp;#38; &#x; &#"},
        {"say \"hi\" it's", '"', "say &quot;hi&quot; it's"},
        {"say \"hi\" it's", '\'', "say \"hi\" it&#39;s"},
        {"a b\t<c>=`\"'", '\0', "a&#32;b&#9;&#60;c&#62;&#61;&#96;&#34;&#39;"},
        {"a\r\nb", '"', "a&#13;\nb"},
        {"caf\xC3\xA9", '\0', "caf\xC3\xA9"},
    };
    for (const Row& r : rows) {
        std::string out = "[";
        AppendAttribute(out, r.text, r.quote);
        EXPECT_EQ(out, "[" + r.written) << r.text << " quote " << r.quote;
    }
}

// Every text made of these pieces, written with each kind of quote, is read
// back by a browser's rules as the same text and as one whole value.
TEST(ValueText, WrittenValuesAreReadBackExactly) {
    const std::string pieces[] = {"&", "amp", ";", "#", "x4", "=", "\"", "'", " ", "\r", "c", ">"};
    std::vector<std::string> texts = {""};
    for (std::size_t begin = 0, length = 0; length < 4; ++length) {
        const std::size_t end = texts.size();
        for (std::size_t i = begin; i < end; ++i)
            for (const std::string& p : pieces)
                texts.push_back(texts[i] + p);
        begin = end;
    }
    std::string written, page, decoded;
    for (const char quote : {'\0', '"', '\''}) {
        for (const std::string& text : texts) {
            if (text.empty() && !quote)
                continue;
            written.clear();
            AppendAttribute(written, text, quote);
            DecodeAttribute(written, decoded);
            ASSERT_EQ(decoded, text) << written;
            page = "<a href=";
            if (quote)
                page += quote;
            page += written;
            if (quote)
                page += quote;
            page += " title=t>";
            CHtmlTokenizer tokenizer(page);
            CTag tag;
            ASSERT_TRUE(tokenizer.Next(tag)) << page;
            ASSERT_EQ(tag.attributes.size(), 2u) << page;
            ASSERT_EQ(tag.attributes[0].rawValue, written) << page;
        }
    }
}

TEST(ValueSrcset, CandidatesSplitLikeABrowser) {
    using V = std::vector<std::string>;
    struct Row {
        std::string srcset;
        V urls;
    } rows[] = {
        {"a.png 1x, b.png 2x", {"a.png", "b.png"}},
        {"a.png 1x,b.png 2x", {"a.png", "b.png"}},
        {"a.png,b.png", {"a.png,b.png"}},
        {"a.png, b.png", {"a.png", "b.png"}},
        {"a,b.png 1x", {"a,b.png"}},
        {"  a.png  ,,  b.png   480w ,, c.png\n", {"a.png", "b.png", "c.png"}},
        {"a.png,, b.png", {"a.png", "b.png"}},
        {"a.png f(1, 2) 2x, b.png", {"a.png", "b.png"}},
        {"a.png f(1, 2 b.png", {"a.png"}},
        {"data:image/png;base64,AAA= 1x, b.png 2x", {"data:image/png;base64,AAA=", "b.png"}},
        {"", {}},
        {" , ,", {}},
    };
    std::vector<CSpan> spans;
    for (const Row& r : rows) {
        SrcsetUrls(r.srcset, spans);
        V urls;
        for (const CSpan& s : spans)
            urls.push_back(r.srcset.substr(s.begin, s.end - s.begin));
        EXPECT_EQ(urls, r.urls) << r.srcset;
    }
}

TEST(ValueRefresh, TheUrlIsFoundAsABrowserFindsIt) {
    struct Row {
        std::string content;
        const char* url; // null: no URL
    } rows[] = {
        {"5; url=next.html", "next.html"},
        {"0;URL='x.htm'", "x.htm"},
        {"3, url = x", "x"},
        {"  7  ;  Url  =  a b.htm  ", "a b.htm"},
        {"0; url=\"a.htm\" junk", "a.htm"},
        {"0; url='a.htm", "a.htm"},
        {"0; 'quoted.htm'", "quoted.htm"},
        {"0 next.htm", "next.htm"},
        {".5; url=a", "a"},
        {"1.5.3;a.htm", "a.htm"},
        {"0; urchin.htm", "urchin.htm"},
        {"0; url x.htm", "url x.htm"},
        {"0; url='", nullptr},
        {"0; url=", nullptr},
        {"0; ", nullptr},
        {"5", nullptr},
        {"", nullptr},
        {"url=x.htm", nullptr},
        {"5x; url=a", nullptr},
        {"-1; url=a", nullptr},
    };
    for (const Row& r : rows) {
        CSpan span{0, 0};
        const bool found = RefreshUrl(r.content, span);
        EXPECT_EQ(found, r.url != nullptr) << r.content;
        if (found && r.url) {
            EXPECT_EQ(r.content.substr(span.begin, span.end - span.begin), r.url) << r.content;
        }
    }
}

} // namespace
} // namespace pg::html
