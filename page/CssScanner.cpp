// A reduced CSS tokenizer: it knows every token that could hide or fake a
// url( or an @import (comments, strings, names, numbers with units, hash
// names, escapes) and treats everything else as single characters.

#include "page/CssScanner.h"

#include "page/HtmlTokenizer.h"
#include "page/ValueText.h"

#include <cstring>

namespace pg::html {
namespace {

inline bool IsNewline(char c) {
    return c == '\n' || c == '\r' || c == '\f';
}

inline bool IsSpace(char c) {
    return c == ' ' || c == '\t' || IsNewline(c);
}

inline bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

inline bool IsHexDigit(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A zero byte reads as U+FFFD, which like any non-ASCII character may be
// part of a name.
inline bool IsNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || u >= 0x80 || u == 0;
}

inline bool IsNameChar(char c) {
    return IsNameStart(c) || IsDigit(c) || c == '-';
}

// Characters that make an unquoted url() invalid.
inline bool IsNonPrintable(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 1 && u <= 8) || u == 0x0B || (u >= 0x0E && u <= 0x1F) || u == 0x7F;
}

// Whether a backslash at i starts an escape: anything but a line break may
// follow it (the page end included).
inline bool IsEscape(std::string_view s, std::size_t i) {
    return i < s.size() && s[i] == '\\' && (i + 1 >= s.size() || !IsNewline(s[i + 1]));
}

// Just past the escape whose backslash is at i.
std::size_t EscapeEnd(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    std::size_t j = i + 1;
    if (j >= n)
        return n;
    if (!IsHexDigit(s[j]))
        return j + 1;
    const std::size_t last = j + 6;
    while (j < n && j < last && IsHexDigit(s[j]))
        ++j;
    if (j < n && IsSpace(s[j]))
        j += (s[j] == '\r' && j + 1 < n && s[j + 1] == '\n') ? 2 : 1;
    return j;
}

bool StartsName(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    if (i >= n)
        return false;
    if (s[i] == '-')
        return i + 1 < n && (IsNameStart(s[i + 1]) || s[i + 1] == '-' || IsEscape(s, i + 1));
    return IsNameStart(s[i]) || IsEscape(s, i);
}

bool StartsNumber(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    if (i >= n)
        return false;
    if (s[i] == '+' || s[i] == '-')
        ++i;
    if (i < n && IsDigit(s[i]))
        return true;
    return i + 1 < n && s[i] == '.' && IsDigit(s[i + 1]);
}

std::size_t SkipNumber(std::string_view s, std::size_t i) {
    const std::size_t n = s.size();
    if (s[i] == '+' || s[i] == '-')
        ++i;
    while (i < n && IsDigit(s[i]))
        ++i;
    if (i + 1 < n && s[i] == '.' && IsDigit(s[i + 1])) {
        i += 2;
        while (i < n && IsDigit(s[i]))
            ++i;
    }
    if (i + 1 < n && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < n && IsDigit(s[j])) {
            while (j < n && IsDigit(s[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

} // namespace

std::size_t CCssScanner::SkipName(std::size_t i) const {
    const std::size_t n = m_css.size();
    while (i < n) {
        if (IsNameChar(m_css[i]))
            ++i;
        else if (IsEscape(m_css, i))
            i = EscapeEnd(m_css, i);
        else
            break;
    }
    return i;
}

bool CCssScanner::NameIs(std::size_t begin, std::size_t end, std::string_view lowerName) {
    const std::string_view name = m_css.substr(begin, end - begin);
    if (name.find('\\') == std::string_view::npos)
        return EqualsNoCase(name, lowerName);
    DecodeCssValue(name, m_work);
    return EqualsNoCase(m_work, lowerName);
}

void CCssScanner::SkipSpaceAndComments(std::size_t& i) const {
    const std::size_t n = m_css.size();
    for (;;) {
        while (i < n && IsSpace(m_css[i]))
            ++i;
        if (i + 1 >= n || m_css[i] != '/' || m_css[i + 1] != '*')
            return;
        const std::size_t close = m_css.find("*/", i + 2);
        i = close == std::string_view::npos ? n : close + 2;
    }
}

// A string at i (its opening quote); i is left past it. False for one cut
// off by a line break or the end.
bool CCssScanner::ReadString(std::size_t& i, CCssRef& ref) {
    const std::size_t n = m_css.size();
    const char quote = m_css[i];
    std::size_t j = i + 1;
    while (j < n) {
        const char c = m_css[j];
        if (c == quote) {
            ref.begin = i + 1;
            ref.end = j;
            ref.quote = quote;
            i = j + 1;
            return true;
        }
        if (IsNewline(c)) {
            i = j; // the line break is not part of the broken string
            return false;
        }
        if (c != '\\')
            ++j;
        else if (j + 1 < n && IsNewline(m_css[j + 1])) // a continued line
            j += (m_css[j + 1] == '\r' && j + 2 < n && m_css[j + 2] == '\n') ? 3 : 2;
        else
            j = EscapeEnd(m_css, j); // "\41\n" is whole: the line break belongs to the escape
    }
    i = n;
    return false;
}

// The argument of url( from i (just past the '('); i is left past the ')'
// or the broken part.
bool CCssScanner::ReadUrl(std::size_t& i, CCssRef& ref) {
    const std::size_t n = m_css.size();
    std::size_t j = i;
    while (j < n && IsSpace(m_css[j]))
        ++j;
    if (j < n && (m_css[j] == '"' || m_css[j] == '\'')) {
        // url("x") is a function with a string in it: comments may follow.
        const bool ok = ReadString(j, ref);
        if (ok)
            SkipSpaceAndComments(j);
        if (ok && j < n && m_css[j] == ')') {
            i = j + 1;
            return true;
        }
        i = j;
        return false;
    }
    const std::size_t begin = j;
    while (j < n) {
        const char c = m_css[j];
        if (c == ')' || IsSpace(c)) {
            const std::size_t end = j;
            while (j < n && IsSpace(m_css[j]))
                ++j;
            if (j >= n)
                break;
            if (m_css[j] == ')') {
                ref.begin = begin;
                ref.end = end;
                ref.quote = 0;
                i = j + 1;
                return true;
            }
            break; // white space inside: a bad url
        }
        if (c == '"' || c == '\'' || c == '(' || IsNonPrintable(c) ||
            (c == '\\' && !IsEscape(m_css, j)))
            break;
        j = c == '\\' ? EscapeEnd(m_css, j) : j + 1;
    }
    // A bad url swallows everything up to the next ')' that is not escaped.
    while (j < n && m_css[j] != ')')
        j = IsEscape(m_css, j) ? EscapeEnd(m_css, j) : j + 1;
    i = j < n ? j + 1 : n;
    return false;
}

bool CCssScanner::Next(CCssRef& ref) {
    const std::size_t n = m_css.size();
    while (m_pos < n) {
        const std::size_t i = m_pos;
        const char c = m_css[i];
        if (c == '/' && i + 1 < n && m_css[i + 1] == '*') {
            const std::size_t close = m_css.find("*/", i + 2);
            m_pos = close == std::string_view::npos ? n : close + 2;
        } else if (c == '"' || c == '\'') {
            ReadString(m_pos, ref); // a string that is not an address
        } else if (c == '@' && StartsName(m_css, i + 1)) {
            m_pos = SkipName(i + 1);
            if (!NameIs(i + 1, m_pos, "import"))
                continue;
            std::size_t j = m_pos;
            SkipSpaceAndComments(j);
            bool found = false;
            if (j < n && (m_css[j] == '"' || m_css[j] == '\'')) {
                found = ReadString(j, ref);
            } else if (StartsName(m_css, j)) {
                const std::size_t e = SkipName(j);
                if (e < n && m_css[e] == '(' && NameIs(j, e, "url")) {
                    j = e + 1;
                    found = ReadUrl(j, ref);
                } else {
                    j = e;
                }
            }
            m_pos = j;
            if (found) {
                ref.isImport = true;
                return true;
            }
        } else if (StartsNumber(m_css, i)) {
            // A unit is part of the number: "1url(" is not a url.
            m_pos = SkipNumber(m_css, i);
            if (StartsName(m_css, m_pos))
                m_pos = SkipName(m_pos);
        } else if (c == '-' && i + 2 < n && m_css[i + 1] == '-' && m_css[i + 2] == '>') {
            m_pos = i + 3; // "-->", which would otherwise start the name "--"
        } else if (c == '<' && m_css.substr(i + 1, 3) == "!--") {
            m_pos = i + 4; // "<!--": what follows starts afresh, "url(" included
        } else if (c == '#') {
            m_pos = SkipName(i + 1);
        } else if (StartsName(m_css, i)) {
            m_pos = SkipName(i);
            if (m_pos < n && m_css[m_pos] == '(' && NameIs(i, m_pos, "url")) {
                ++m_pos;
                if (ReadUrl(m_pos, ref)) {
                    ref.isImport = false;
                    return true;
                }
            }
        } else {
            ++m_pos;
        }
    }
    return false;
}

void DecodeCssValue(std::string_view raw, std::string& out) {
    out.clear();
    out.reserve(raw.size());
    const std::size_t n = raw.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = raw[i];
        if (c != '\\') {
            out += c;
            ++i;
            continue;
        }
        if (i + 1 >= n)
            break; // a lone backslash at the end stands for nothing
        const char next = raw[i + 1];
        if (IsNewline(next)) {
            i += (next == '\r' && i + 2 < n && raw[i + 2] == '\n') ? 3 : 2;
            continue;
        }
        if (!IsHexDigit(next)) {
            out += next;
            i += 2;
            continue;
        }
        char32_t cp = 0;
        std::size_t j = i + 1;
        for (; j < n && j < i + 7 && IsHexDigit(raw[j]); ++j) {
            const char d = raw[j];
            cp = cp * 16 + static_cast<char32_t>(IsDigit(d) ? d - '0' : (d | 0x20) - 'a' + 10);
        }
        AppendUtf8(out, cp == 0 ? 0xFFFD : cp);
        i = EscapeEnd(raw, i);
    }
}

void AppendCssValue(std::string& out, std::string_view address, char quote) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : address) {
        const auto u = static_cast<unsigned char>(c);
        // A zero byte is left alone: escaped it would read as U+FFFD.
        const bool control = (u >= 1 && u < 0x20) || u == 0x7F;
        const bool escape =
            c == '\\' || control ||
            (quote ? c == quote : c == ' ' || c == '(' || c == ')' || c == '\'' || c == '"');
        if (!escape) {
            out += c;
            continue;
        }
        out += '\\';
        if (u >= 16)
            out += kHex[u >> 4];
        out += kHex[u & 15];
        out += ' ';
    }
}

} // namespace pg::html
