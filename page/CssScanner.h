#pragma once
// Finding the addresses in a style sheet (a .css file, a <style> element or
// a style attribute): url(...) values and @import strings, read with the
// tokenizing rules of CSS so that comments, other strings and functions that
// only end in "url" are passed over. Offsets only; nothing is copied.

#include <cstddef>
#include <string>
#include <string_view>

namespace pg::html {

struct CCssRef {
    // Offsets of the address text inside the scanned CSS: inside the quotes,
    // or inside the url( ) parentheses with white space trimmed. Escapes are
    // not decoded (DecodeCssValue does that).
    std::size_t begin = 0, end = 0;
    char quote = 0;        // '"', '\'' or 0 (unquoted url())
    bool isImport = false; // @import "x" or @import url(x)
};

class CCssScanner {
public:
    explicit CCssScanner(std::string_view css) : m_css(css) {}
    // The next url(...) or @import address, in order; false at the end. A
    // broken value (unterminated string or comment, url( without ')') gives
    // nothing. Bounded reads, no exceptions, linear time.
    bool Next(CCssRef& ref);

private:
    bool ReadUrl(std::size_t& i, CCssRef& ref);
    bool ReadString(std::size_t& i, CCssRef& ref);
    std::size_t SkipName(std::size_t i) const;
    bool NameIs(std::size_t begin, std::size_t end, std::string_view lowerName);
    void SkipSpaceAndComments(std::size_t& i) const;

    std::string_view m_css;
    std::size_t m_pos = 0;
    std::string m_work;
};

// The address a CSS string or url value stands for: escapes decoded (a
// backslash and 1-6 hex digits with one optional white space after them,
// a backslash and any other character, a backslash before a line break
// removed). out is replaced.
void DecodeCssValue(std::string_view raw, std::string& out);

// Appends address as the text of a CSS url value written with quote (0 for
// an unquoted url()): what would end or break the value (the quote, '\\',
// line breaks and control characters, and for unquoted values white space,
// '(', ')', '\'' and '"') is written as an escape "\XX ". DecodeCssValue
// gives address back.
void AppendCssValue(std::string& out, std::string_view address, char quote);

} // namespace pg::html
