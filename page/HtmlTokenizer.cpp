// The tag-finding part of a browser's HTML tokenizer. Character tokens are
// never built: between tags the page is skipped with memchr, and comments,
// bogus comments and the contents of raw-text elements are skipped whole,
// so the cost is one pass over the page.

#include "page/HtmlTokenizer.h"

#include <cstring>

namespace pg::html {
namespace {

// A browser turns CR and CR LF into LF before tokenizing, so CR separates
// like any other white space.
inline bool IsSpace(char c) {
    return c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
}

inline bool EndsTagName(char c) {
    return IsSpace(c) || c == '/' || c == '>';
}

enum class ERaw { None, Text, Script, Plain };

// What a browser's tree builder switches the tokenizer to after this start
// tag. noscript counts as raw text because browsers run scripts; title and
// textarea (RCDATA) decode references in their text but end the same way.
// Inside <svg> or <math> script and style would be markup; pages that rely
// on that are rare enough to treat them all the same.
ERaw RawKind(std::string_view name) {
    switch (name.size()) {
    case 3:
        return EqualsNoCase(name, "xmp") ? ERaw::Text : ERaw::None;
    case 5:
        return EqualsNoCase(name, "style") || EqualsNoCase(name, "title") ? ERaw::Text : ERaw::None;
    case 6:
        if (EqualsNoCase(name, "script"))
            return ERaw::Script;
        return EqualsNoCase(name, "iframe") ? ERaw::Text : ERaw::None;
    case 7:
        return EqualsNoCase(name, "noembed") ? ERaw::Text : ERaw::None;
    case 8:
        return EqualsNoCase(name, "noframes") || EqualsNoCase(name, "noscript") ||
                       EqualsNoCase(name, "textarea")
                   ? ERaw::Text
                   : ERaw::None;
    case 9:
        return EqualsNoCase(name, "plaintext") ? ERaw::Plain : ERaw::None;
    default:
        return ERaw::None;
    }
}

// Past this many attributes in one tag the duplicate check uses a hash set.
constexpr std::size_t kLinearNames = 16;

} // namespace

const CAttribute* CTag::Find(std::string_view lowerName) const {
    for (const CAttribute& a : attributes)
        if (a.NameIs(lowerName))
            return &a;
    return nullptr;
}

std::size_t CHtmlTokenizer::CNoCaseHash::operator()(std::string_view s) const {
    std::size_t h = 14695981039346656037ull;
    for (char c : s)
        h = (h ^ AsciiLower(static_cast<unsigned char>(c))) * 1099511628211ull;
    return h;
}

bool CHtmlTokenizer::Next(CTag& tag) {
    const std::size_t n = m_page.size();
    const char* data = m_page.data();
    while (m_pos < n) {
        const void* found = std::memchr(data + m_pos, '<', n - m_pos);
        if (!found) {
            m_pos = n;
            return false;
        }
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        // A '<' at the page end, or "</" at the page end, is text.
        if (at + 2 >= n && !(at + 1 < n && IsAsciiLetter(data[at + 1]))) {
            m_pos = n;
            return false;
        }
        const char c = data[at + 1];
        if (IsAsciiLetter(c) || (c == '/' && IsAsciiLetter(data[at + 2]))) {
            if (ReadTag(at, tag))
                return true;
            continue; // cut off by the page end: m_pos is there now
        }
        if (c == '/') {
            // "</>" is dropped; "</" before anything else opens a bogus comment.
            if (data[at + 2] == '>') {
                m_pos = at + 3;
                continue;
            }
        } else if (c == '!') {
            if (at + 3 < n && data[at + 2] == '-' && data[at + 3] == '-') {
                m_pos = SkipComment(at + 4);
                continue;
            }
            // DOCTYPE and CDATA outside foreign content end at the first '>' too.
        } else if (c != '?') {
            m_pos = at + 1;
            continue;
        }
        const void* close = std::memchr(data + at + 2, '>', n - at - 2);
        m_pos = close ? static_cast<std::size_t>(static_cast<const char*>(close) - data) + 1 : n;
    }
    return false;
}

bool CHtmlTokenizer::ReadTag(std::size_t at, CTag& tag) {
    const std::size_t n = m_page.size();
    const char* data = m_page.data();
    tag.attributes.clear();
    tag.isEnd = data[at + 1] == '/';
    tag.selfClosing = false;
    tag.hasRaw = false;
    tag.rawBegin = tag.rawEnd = 0;
    std::size_t i = at + (tag.isEnd ? 2 : 1);
    const std::size_t nameBegin = i;
    while (i < n && !EndsTagName(data[i]))
        ++i;
    tag.name = m_page.substr(nameBegin, i - nameBegin);
    if (!ReadAttributes(i, tag)) {
        m_pos = n;
        return false;
    }
    tag.begin = at;
    tag.end = i;
    m_pos = i;
    if (tag.isEnd)
        return true;
    const ERaw raw = RawKind(tag.name);
    if (raw == ERaw::None)
        return true;
    tag.hasRaw = true;
    tag.rawBegin = i;
    if (raw == ERaw::Plain)
        tag.rawEnd = n;
    else if (raw == ERaw::Script)
        tag.rawEnd = FindScriptEnd(i);
    else
        tag.rawEnd = FindRawEnd(i, tag.name);
    // The end tag, if any, is read by the next call like any other.
    m_pos = tag.rawEnd;
    return true;
}

// From the "before attribute name" state up to and including the '>' that
// ends the tag; i is left just past it. False when the page ends first.
bool CHtmlTokenizer::ReadAttributes(std::size_t& i, CTag& tag) {
    const std::size_t n = m_page.size();
    const char* data = m_page.data();
    for (;;) {
        while (i < n && IsSpace(data[i]))
            ++i;
        if (i >= n)
            return false;
        if (data[i] == '>') {
            ++i;
            return true;
        }
        if (data[i] == '/') {
            // Self-closing only when '>' follows at once; otherwise the '/'
            // just separates, as in <a/href=x>.
            ++i;
            if (i < n && data[i] == '>') {
                tag.selfClosing = true;
                ++i;
                return true;
            }
            continue;
        }
        // A name may begin with '=' ("<a =x>" has an attribute named "=x").
        CAttribute a;
        const std::size_t nameBegin = i++;
        while (i < n && !EndsTagName(data[i]) && data[i] != '=')
            ++i;
        if (i >= n)
            return false;
        a.name = m_page.substr(nameBegin, i - nameBegin);
        a.valueBegin = a.valueEnd = i;
        std::size_t j = i;
        while (j < n && IsSpace(data[j]))
            ++j;
        if (j >= n)
            return false;
        if (data[j] != '=') {
            // No value; whatever follows starts the next attribute or ends the tag.
            KeepIfNew(tag, a);
            i = j;
            continue;
        }
        ++j;
        while (j < n && IsSpace(data[j]))
            ++j;
        if (j >= n)
            return false;
        a.hasValue = true;
        const char q = data[j];
        if (q == '"' || q == '\'') {
            const void* close = std::memchr(data + j + 1, q, n - j - 1);
            if (!close)
                return false;
            const std::size_t end =
                static_cast<std::size_t>(static_cast<const char*>(close) - data);
            a.quote = q;
            a.valueBegin = j + 1;
            a.valueEnd = end;
            i = end + 1;
        } else if (q == '>') {
            // "a=>": an empty value, and the tag ends here.
            a.valueBegin = a.valueEnd = j;
            i = j;
        } else {
            // Unquoted: only white space and '>' end it ("a=b=c" is "b=c",
            // "x/" keeps its '/').
            const std::size_t begin = j;
            while (j < n && !IsSpace(data[j]) && data[j] != '>')
                ++j;
            if (j >= n)
                return false;
            a.valueBegin = begin;
            a.valueEnd = j;
            i = j;
        }
        a.rawValue = m_page.substr(a.valueBegin, a.valueEnd - a.valueBegin);
        KeepIfNew(tag, a);
    }
}

void CHtmlTokenizer::KeepIfNew(CTag& tag, const CAttribute& a) {
    std::vector<CAttribute>& list = tag.attributes;
    if (list.size() < kLinearNames) {
        for (const CAttribute& b : list)
            if (EqualsNoCase(a.name, b.name))
                return;
        list.push_back(a);
        if (list.size() == kLinearNames) {
            m_names.clear();
            for (const CAttribute& b : list)
                m_names.insert(b.name);
        }
        return;
    }
    if (m_names.insert(a.name).second)
        list.push_back(a);
}

// From just past "<!--" to just past the end of the comment: "-->", "--!>"
// (any number of '-' before), or at once for "<!-->" and "<!--->". A
// comment left open runs to the page end.
std::size_t CHtmlTokenizer::SkipComment(std::size_t p) const {
    const std::size_t n = m_page.size();
    const char* data = m_page.data();
    if (p < n && data[p] == '>')
        return p + 1;
    if (p + 1 < n && data[p] == '-' && data[p + 1] == '>')
        return p + 2;
    std::size_t i = p;
    while (i < n) {
        const void* dash = std::memchr(data + i, '-', n - i);
        if (!dash)
            return n;
        i = static_cast<std::size_t>(static_cast<const char*>(dash) - data);
        if (i + 1 >= n)
            return n;
        if (data[i + 1] != '-') {
            i += 2;
            continue;
        }
        std::size_t j = i + 2;
        while (j < n && data[j] == '-')
            ++j;
        if (j >= n)
            return n;
        if (data[j] == '>')
            return j + 1;
        if (data[j] == '!' && j + 1 < n && data[j + 1] == '>')
            return j + 2;
        i = j;
    }
    return n;
}

// Whether "</name" followed by white space, '/' or '>' starts at at.
bool CHtmlTokenizer::IsEndTagOf(std::size_t at, std::string_view name) const {
    const std::size_t n = m_page.size();
    if (at + 2 + name.size() >= n || m_page[at + 1] != '/')
        return false;
    return EqualsNoCase(m_page.substr(at + 2, name.size()), name) &&
           EndsTagName(m_page[at + 2 + name.size()]);
}

// Where the contents of a raw-text or RCDATA element end: the '<' of the
// first matching end tag, or the page end.
std::size_t CHtmlTokenizer::FindRawEnd(std::size_t from, std::string_view name) const {
    const std::size_t n = m_page.size();
    const char* data = m_page.data();
    for (std::size_t i = from; i < n; ++i) {
        const void* lt = std::memchr(data + i, '<', n - i);
        if (!lt)
            break;
        i = static_cast<std::size_t>(static_cast<const char*>(lt) - data);
        if (IsEndTagOf(i, name))
            return i;
    }
    return n;
}

// Where a script's contents end. Browsers keep "<!--" in scripts for old
// pages that hid scripts from even older browsers: inside such a comment a
// "<script" opens a nested section in which "</script>" does not end the
// element. These are the script data states of the tokenizer, reduced to
// what decides where the end tag is.
std::size_t CHtmlTokenizer::FindScriptEnd(std::size_t from) const {
    constexpr std::string_view kScript = "script";
    const std::size_t n = m_page.size();
    const char* data = m_page.data();
    enum EState { Data, Escaped, EscapedDash, EscapedDashDash, Double, DoubleDash, DoubleDashDash };
    // Length of the run of ASCII letters at i, and whether it is "script"
    // followed by white space, '/' or '>'.
    auto scriptWord = [&](std::size_t i, std::size_t& after) {
        std::size_t j = i;
        while (j < n && IsAsciiLetter(data[j]))
            ++j;
        after = j;
        if (j < n && EndsTagName(data[j]) && EqualsNoCase(m_page.substr(i, j - i), kScript)) {
            after = j + 1;
            return true;
        }
        return false;
    };
    EState s = Data;
    std::size_t i = from;
    while (i < n) {
        if (s == Data) {
            const void* lt = std::memchr(data + i, '<', n - i);
            if (!lt)
                return n;
            i = static_cast<std::size_t>(static_cast<const char*>(lt) - data);
            if (IsEndTagOf(i, kScript))
                return i;
            if (i + 3 < n && data[i + 1] == '!' && data[i + 2] == '-' && data[i + 3] == '-') {
                s = EscapedDashDash;
                i += 4;
            } else {
                ++i;
            }
            continue;
        }
        const char c = data[i];
        if (s <= EscapedDashDash) {
            if (c == '<') {
                if (IsEndTagOf(i, kScript))
                    return i;
                std::size_t after = i + 1;
                if (i + 1 < n && IsAsciiLetter(data[i + 1]))
                    s = scriptWord(i + 1, after) ? Double : Escaped;
                else
                    s = Escaped;
                i = after;
                continue;
            }
            if (c == '-')
                s = s == Escaped ? EscapedDash : EscapedDashDash;
            else if (c == '>' && s == EscapedDashDash)
                s = Data;
            else
                s = Escaped;
            ++i;
            continue;
        }
        if (c == '<') {
            std::size_t after = i + 1;
            if (i + 1 < n && data[i + 1] == '/')
                s = scriptWord(i + 2, after) ? Escaped : Double;
            else
                s = Double;
            i = after;
            continue;
        }
        if (c == '-')
            s = s == Double ? DoubleDash : DoubleDashDash;
        else if (c == '>' && s == DoubleDashDash)
            s = Data;
        else
            s = Double;
        ++i;
    }
    return n;
}

} // namespace pg::html
