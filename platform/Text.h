#pragma once
// Byte-string helpers the whole engine shares. Letter case is folded for
// ASCII only: header names, schemes, host names, tag names and extensions
// compare that way whatever the user's locale says about other bytes.

#include <cstddef>
#include <string>
#include <string_view>

namespace pg {

constexpr bool IsAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of a hexadecimal digit; -1 for any other byte.
constexpr int HexDigitValue(char c) {
    return c >= '0' && c <= '9'   ? c - '0'
           : c >= 'a' && c <= 'f' ? c - 'a' + 10
           : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : -1;
}

constexpr char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}
constexpr unsigned char AsciiLower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline void AsciiLowerInPlace(std::string& text) {
    for (char& c : text)
        c = AsciiLower(c);
}

// Inline: the tokenizer compares every tag and attribute name with these.
inline bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && AsciiLower(a[i]) != AsciiLower(b[i]))
            return false;
    return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

inline bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

// The first place in text where pattern occurs, letter case ignored, or
// null. limit -1 searches up to the terminator, otherwise the first limit
// characters only.
const char* FindNoCase(const char* text, const char* pattern, int limit);

// The byte that the two characters at p stand for ("20" gives a space).
unsigned char HexPairToByte(const char* p);

// Walks the components of a '/'-separated path, empty ones included:
// "a//b/" gives "a", "", "b" and "", and "" gives one empty component.
class CPathComponents {
public:
    explicit CPathComponents(std::string_view path) : m_path(path) {}
    // Puts the next component into part; false when none is left.
    bool Next(std::string_view& part) {
        if (m_next > m_path.size())
            return false;
        m_start = m_next;
        const std::size_t slash = m_path.find('/', m_start);
        const std::size_t end = slash == std::string_view::npos ? m_path.size() : slash;
        part = m_path.substr(m_start, end - m_start);
        m_next = end + 1;
        return true;
    }
    // Whether the component Next gave last is the path's last one.
    bool AtLast() const { return m_next > m_path.size(); }
    // Where in the path the component Next gave last begins.
    std::size_t Offset() const { return m_start; }

private:
    std::string_view m_path;
    std::size_t m_start = 0;
    std::size_t m_next = 0;
};

} // namespace pg
