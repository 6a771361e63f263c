// Finding the next link in a page: "<a " tags with a quoted "href" and, with
// images wanted, the "src" after "<img " tags. A text search, not a parser.

#include "fetch/PageDownloader.h"

#include "job/DownloadJob.h"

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

// FindNoCase(text, pattern, -1) through a memo: a search that starts
// between where the remembered one started and what it found has the same
// answer.
const char* FindRemembered(CLinkScanState::CMemo* memo, const char* text, const char* pattern) {
    if (memo && memo->from && text >= memo->from && (!memo->found || text <= memo->found))
        return memo->found;
    const char* found = FindNoCase(text, pattern, -1);
    if (memo) {
        memo->from = text;
        memo->found = found;
    }
    return found;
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

const char* CPageDownloader::FindNextLink(const char* text, const char* aTag, const char* imgTag,
                                          int* isLink, CLinkScanState* state) {
    int flag = 0;
    if (!isLink)
        isLink = &flag;
    *isLink = 0;
    if (!text)
        return nullptr;
    const bool images = m_pJob && m_pJob->m_bImage;
    const std::size_t imgLength = imgTag ? std::strlen(imgTag) : 0;
    const char* start = text;
    const bool anchors = aTag && *aTag;
    const char* candidate =
        anchors ? FindRemembered(state ? &state->aTag : nullptr, text, aTag) : nullptr;
    while (candidate) {
        // An image tag before the anchor comes first.
        if (images && imgLength) {
            if (const char* img = FindInRange(start, candidate, imgTag, imgLength))
                return FindNoCase(img, "src", -1);
        }
        *isLink = 1;
        const char* next;
        if (std::strncmp(candidate, "<a name", 7) == 0) {
            next = candidate + 1; // an anchor, no link
        } else if (const char* href =
                       FindRemembered(state ? &state->href : nullptr, candidate, "href")) {
            if (IsQuotedHref(href + 4))
                return href;
            next = href + 1;
        } else {
            next = candidate + 1;
        }
        *isLink = 0;
        start = next;
        candidate = FindRemembered(state ? &state->aTag : nullptr, next, aTag);
    }
    if (images && imgLength) {
        if (const char* img = FindNoCase(start, imgTag, -1))
            return FindNoCase(img, "src", -1);
    }
    return nullptr;
}

int CPageDownloader::IsQuotedHref(const char* p) {
    if (!p)
        return 0;
    while (*p == ' ')
        ++p;
    if (*p != '=')
        return 0;
    ++p;
    while (*p == ' ')
        ++p;
    return (*p == '"' || *p == '\'') ? 1 : 0;
}

int CPageDownloader::IsQuotedValue(const char* p) {
    if (!p)
        return 0;
    while (*p == ' ')
        ++p;
    if (!*p)
        return 0;
    ++p; // normally the '='; whatever it is, it is passed over
    while (*p == ' ')
        ++p;
    return (*p == '"' || *p == '\'' || *p == '\\') ? 1 : 0;
}

} // namespace pg
