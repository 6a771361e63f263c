#pragma once
// The rules a run applies to the addresses its pages link to: include and
// exclude patterns, and a cap on the distinct queries of one path.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pg {

// Whether text matches the shell-style pattern: '*' any run of characters
// ('/' included), '?' one character, "[...]" one of a set ("a-z" ranges,
// '!' or '^' first for the complement), '\' takes the next character as it
// is. ASCII letters match either case, as the address list compares them.
// Neither length can make it slow beyond their product.
bool GlobMatch(std::string_view pattern, std::string_view text);

// Patterns separated by blanks or line breaks. A leading '/' is dropped:
// patterns are matched against the site-relative address, which has none.
std::vector<std::string> SplitPatterns(std::string_view text);

// Why the include and exclude patterns refuse address, or nullptr when they
// let it pass. Exclude wins; with no include pattern, all is included.
const char* PatternRefusal(const std::vector<std::string>& include,
                           const std::vector<std::string>& exclude, std::string_view address);

// How many distinct queries each path has had, by a 64-bit hash of the path
// (letter case folded): 16 bytes a path in an open table, instead of the
// path's text, so that the count costs a large site little.
class CQueryCounter {
public:
    // The count of address's path once address is counted; 0 for an
    // address without a query (not counted).
    std::uint32_t Count(std::string_view address);
    // The count it would reach, without counting.
    std::uint32_t Peek(std::string_view address) const;
    void Clear();

private:
    struct CSlot {
        std::uint64_t key = 0; // 0: free
        std::uint32_t count = 0;
    };
    static std::uint64_t PathKey(std::string_view address);
    CSlot* Find(std::uint64_t key);
    std::vector<CSlot> m_slots;
    std::size_t m_nUsed = 0;
};

} // namespace pg
