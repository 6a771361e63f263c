/*
 * Matches addresses against shell-style include and exclude patterns, and counts the distinct
 * queries each path has had. SplitPatterns turns settings text into the pattern lists that
 * PatternRefusal hands one by one to GlobMatch, which leaves "[...]" sets to MatchSet.
 * CQueryCounter keeps hashed path keys in an open table with linear probing. Count grows the table
 * before it inserts, so Find always meets either the key or a free slot. Peek reads the same table
 * without changing it.
 */
#include "site/SettingsRules.h"

#include "platform/Text.h"

namespace pg {
namespace {

bool IsSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The set "[...]" at pattern[p] (p at '['): whether c is in it; end is set
// past the ']'. false with end = npos when the set is not closed: the '['
// is then an ordinary character.
bool MatchSet(std::string_view pattern, std::size_t p, char c, std::size_t& end) {
    // An '!' or '^' just after '[' complements the set, and a ']' right after that opening is a
    // member, as the first flag below allows.
    std::size_t i = p + 1;
    bool negate = false;
    if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
        negate = true;
        ++i;
    }
    bool found = false;
    bool first = true;
    // Each range is tested both as written and lowered, so "[A-C]" takes 'b': fc is 'b', which
    // lies inside 'a'..'c'.
    const char fc = AsciiLower(c);
    for (; i < pattern.size(); first = false) {
        char lo = pattern[i];
        if (lo == ']' && !first) {
            end = i + 1;
            return found != negate;
        }
        if (lo == '\\' && i + 1 < pattern.size())
            lo = pattern[++i];
        ++i;
        char hi = lo;
        // A '-' followed by ']' is a member, not a range: "[a-]" holds 'a' and '-'.
        if (i + 1 < pattern.size() && pattern[i] == '-' && pattern[i + 1] != ']') {
            hi = pattern[i + 1];
            if (hi == '\\' && i + 2 < pattern.size()) {
                hi = pattern[i + 2];
                ++i;
            }
            i += 2;
        }
        const auto u = static_cast<unsigned char>(c);
        if ((u >= static_cast<unsigned char>(lo) && u <= static_cast<unsigned char>(hi)) ||
            (static_cast<unsigned char>(fc) >= static_cast<unsigned char>(AsciiLower(lo)) &&
             static_cast<unsigned char>(fc) <= static_cast<unsigned char>(AsciiLower(hi))))
            found = true;
    }
    // The pattern ended without a ']', so the caller reads the '[' as itself.
    end = std::string_view::npos;
    return false;
}

} // namespace

bool GlobMatch(std::string_view pattern, std::string_view text) {
    // The usual walk with one point to go back to: the last '*' and the text
    // position it was tried at. A later '*' replaces it, as anything the
    // earlier one could still take the later one can too.
    std::size_t p = 0, t = 0;
    std::size_t starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            const char pc = pattern[p];
            if (pc == '*') {
                starP = ++p;
                starT = t;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++t;
                continue;
            }
            if (pc == '[') {
                std::size_t end = 0;
                if (MatchSet(pattern, p, text[t], end)) {
                    p = end;
                    ++t;
                    continue;
                }
                // An unclosed set matches only a literal '['. A closed set that misses falls
                // through to backtracking.
                if (end == std::string_view::npos && text[t] == '[') {
                    ++p;
                    ++t;
                    continue;
                }
            } else {
                char literal = pc;
                std::size_t next = p + 1;
                if (pc == '\\' && p + 1 < pattern.size()) {
                    literal = pattern[p + 1];
                    next = p + 2;
                }
                if (AsciiLower(literal) == AsciiLower(text[t])) {
                    p = next;
                    ++t;
                    continue;
                }
            }
        }
        // On a mismatch, retry with the last '*' taking one more character. For "*b" against "ab",
        // the star first takes nothing and fails at 'a', then takes "a" and 'b' matches.
        if (starP == std::string_view::npos)
            return false;
        p = starP;
        t = ++starT;
    }
    // The text is used up, so only trailing stars may remain: "a*" matches "a" but "a?" does not.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::vector<std::string> SplitPatterns(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && IsSeparator(text[i]))
            ++i;
        std::size_t end = i;
        while (end < text.size() && !IsSeparator(text[end]))
            ++end;
        std::string_view pattern = text.substr(i, end - i);
        // A lone "/" leaves an empty pattern that is still kept, and GlobMatch matches it only
        // against an empty address.
        if (!pattern.empty() && pattern.front() == '/')
            pattern.remove_prefix(1);
        if (end > i)
            out.emplace_back(pattern);
        i = end;
    }
    return out;
}

const char* PatternRefusal(const std::vector<std::string>& include,
                           const std::vector<std::string>& exclude, std::string_view address) {
    // Exclusions are tried first, so an address that is both included and excluded is refused.
    for (const std::string& pattern : exclude)
        if (GlobMatch(pattern, address))
            return "excluded by a rule";
    if (include.empty())
        return nullptr;
    for (const std::string& pattern : include)
        if (GlobMatch(pattern, address))
            return nullptr;
    return "not included by the rules";
}

std::uint64_t CQueryCounter::PathKey(std::string_view address) {
    const std::size_t query = address.find('?');
    // A byte-wise hash of the lowered path before the '?', then mixed. A result of 0 becomes 1
    // because key 0 marks a free slot.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : address.substr(0, query)) {
        h ^= static_cast<unsigned char>(AsciiLower(c));
        h *= 1099511628211ull;
    }
    h ^= h >> 29;
    h *= 0xbf58476d1ce4e5b9ull;
    h ^= h >> 32;
    return h ? h : 1;
}

CQueryCounter::CSlot* CQueryCounter::Find(std::uint64_t key) {
    if (m_slots.empty())
        return nullptr;
    // The size is a power of two (64, then doubling), so the mask wraps the probe. Count's load
    // limit keeps a free slot, and that slot ends the loop.
    const std::size_t mask = m_slots.size() - 1;
    for (std::size_t i = key & mask;; i = (i + 1) & mask)
        if (m_slots[i].key == key || m_slots[i].key == 0)
            return &m_slots[i];
}

std::uint32_t CQueryCounter::Peek(std::string_view address) const {
    if (address.find('?') == std::string_view::npos)
        return 0;
    // Find only reads here. A path not yet seen gives 1, the count its first query would reach.
    const CSlot* slot = const_cast<CQueryCounter*>(this)->Find(PathKey(address));
    return (slot && slot->key ? slot->count : 0) + 1;
}

std::uint32_t CQueryCounter::Count(std::string_view address) {
    if (address.find('?') == std::string_view::npos)
        return 0;
    // Grow before the table would pass three quarters full. When empty, 4 > 0 allocates 64 slots;
    // at 48 used, 196 > 192 doubles it to 128, and each key is reinserted.
    if ((m_nUsed + 1) * 4 > m_slots.size() * 3) {
        std::vector<CSlot> old(m_slots.empty() ? 64 : m_slots.size() * 2);
        old.swap(m_slots);
        for (const CSlot& s : old)
            if (s.key)
                *Find(s.key) = s;
    }
    const std::uint64_t key = PathKey(address);
    CSlot* slot = Find(key);
    if (slot->key == 0) {
        slot->key = key;
        ++m_nUsed;
    }
    // The count saturates rather than wrapping to 0.
    if (slot->count < UINT32_MAX)
        ++slot->count;
    return slot->count;
}

void CQueryCounter::Clear() {
    // Swapping with an empty vector releases the memory, not only the entries.
    std::vector<CSlot>().swap(m_slots);
    m_nUsed = 0;
}

} // namespace pg
