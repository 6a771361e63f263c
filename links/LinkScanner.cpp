// The case-insensitive text search that finds a page's title in its first
// chunk. Links are found by tokenizing the page (links/HtmlTokenizer.h).

#include "fetch/PageDownloader.h"

#include <cstring>

namespace pg {
namespace {

inline unsigned char Lower(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

inline bool IsLetter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether the n bytes at text equal pattern ignoring letter case; a
// terminator in text ends the comparison as a mismatch.
inline bool MatchesAt(const char* text, const char* pattern, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (Lower(static_cast<unsigned char>(text[i])) !=
            Lower(static_cast<unsigned char>(pattern[i])))
            return false;
    return true;
}

// First match of pattern (length n > 0) at or after text, before the
// terminator.
const char* FindUntilNul(const char* text, const char* pattern, std::size_t n) {
    const unsigned char first = static_cast<unsigned char>(pattern[0]);
    if (!IsLetter(first)) {
        // The tags begin with '<': the C library finds that byte fastest.
        for (const char* p = std::strchr(text, first); p; p = std::strchr(p + 1, first))
            if (MatchesAt(p + 1, pattern + 1, n - 1))
                return p;
        return nullptr;
    }
    const unsigned char lower = Lower(first);
    for (const char* p = text; *p; ++p)
        if (Lower(static_cast<unsigned char>(*p)) == lower && MatchesAt(p + 1, pattern + 1, n - 1))
            return p;
    return nullptr;
}

// First match lying wholly in [begin, end).
const char* FindInRange(const char* begin, const char* end, const char* pattern, std::size_t n) {
    if (end < begin || static_cast<std::size_t>(end - begin) < n)
        return nullptr;
    const char* last = end - n;
    for (const char* p = begin; p <= last; ++p)
        if (MatchesAt(p, pattern, n))
            return p;
    return nullptr;
}

} // namespace

const char* FindNoCase(const char* text, const char* pattern, int limit) {
    if (!text)
        return nullptr;
    if (!pattern || !*pattern)
        return text;
    const std::size_t n = std::strlen(pattern);
    if (limit < 0)
        return FindUntilNul(text, pattern, n);
    const std::size_t length = strnlen(text, static_cast<std::size_t>(limit));
    return FindInRange(text, text + length, pattern, n);
}

} // namespace pg
