#pragma once
// Attribute values as a browser reads them and as we must write them back:
// character references, the candidates of a srcset and the address in a
// meta refresh. Byte strings; text outside ASCII passes through untouched.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pg::html {

// The value of an attribute as a browser reads it, written as UTF-8 into
// out (replacing its contents): named references (with ';', and the legacy
// ones without it unless '=' or a letter or digit follows), decimal and hex
// numeric references (0, surrogates and values past U+10FFFF read as
// U+FFFD, 0x80-0x9F through the windows-1252 table), CR and CR LF as LF.
// Unknown names stay as written. A zero byte is kept as it is: a browser
// would read U+FFFD, which no written value could give back.
void DecodeAttribute(std::string_view raw, std::string& out);

// Appends text for use as an attribute value quoted with quote ('"', '\''
// or 0 for unquoted): '&' becomes "&amp;" only where a browser would
// otherwise read a reference, the quote character and CR become numeric
// references, and for unquoted values also white space, '<', '>', '=', '`',
// '"' and '\''. DecodeAttribute gives text back. An empty text cannot be
// written unquoted: the caller quotes it.
void AppendAttribute(std::string& out, std::string_view text, char quote);

// Appends code point cp as UTF-8 (U+FFFD for what is not a scalar value).
void AppendUtf8(std::string& out, char32_t cp);

struct CSpan {
    std::size_t begin, end;
};

// The URL of each candidate of a srcset value (already decoded), as offsets
// into it, split the way a browser splits them: a URL runs to white space,
// trailing commas are not part of it ("a.png,b.png" is one URL, "a,b.png
// 1x" too), descriptors run to a comma outside parentheses. Descriptors are
// not checked, so a candidate that a browser would drop for a bad
// descriptor is still listed. urls is replaced.
void SrcsetUrls(std::string_view srcset, std::vector<CSpan>& urls);

// The URL in the content of <meta http-equiv=refresh> ("5; url=next.html",
// "0;URL='x.htm'", "3, url = x"), read the way a browser reads it. Trailing
// white space is left out of the span. False when the value names no URL
// (a bare time, an empty URL, or a value a browser ignores).
bool RefreshUrl(std::string_view content, CSpan& url);

} // namespace pg::html
