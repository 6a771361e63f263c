#include "platform/Text.h"

#include <cstring>

namespace pg {
namespace {

// Whether the n bytes at text equal pattern ignoring letter case; a
// terminator in text ends the comparison as a mismatch.
inline bool MatchesAt(const char* text, const char* pattern, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (AsciiLower(static_cast<unsigned char>(text[i])) !=
            AsciiLower(static_cast<unsigned char>(pattern[i])))
            return false;
    return true;
}

// First match of pattern (length n > 0) at or after text, before the
// terminator.
const char* FindUntilNul(const char* text, const char* pattern, std::size_t n) {
    const unsigned char first = static_cast<unsigned char>(pattern[0]);
    if (!IsAsciiLetter(static_cast<char>(first))) {
        // The tags begin with '<': the C library finds that byte fastest.
        for (const char* p = std::strchr(text, first); p; p = std::strchr(p + 1, first))
            if (MatchesAt(p + 1, pattern + 1, n - 1))
                return p;
        return nullptr;
    }
    const unsigned char lower = AsciiLower(first);
    for (const char* p = text; *p; ++p)
        if (AsciiLower(static_cast<unsigned char>(*p)) == lower &&
            MatchesAt(p + 1, pattern + 1, n - 1))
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

// Finds a page's title in its first chunk. Links are found by tokenizing the
// page (page/HtmlTokenizer.h).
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

unsigned char HexPairToByte(const char* p) {
    // A byte that is no digit counts as its own value, as it always has.
    auto value = [](char c) -> unsigned {
        const int digit = HexDigitValue(c);
        return digit >= 0 ? static_cast<unsigned>(digit) : static_cast<unsigned char>(c);
    };
    return static_cast<unsigned char>((value(p[0]) * 16 + value(p[1])) % 256);
}

} // namespace pg
