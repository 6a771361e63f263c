/*
 * Table tests of the text helpers and the origin writer: FindNoCase with a length limit and null
 * inputs; ASCII-only case folding for equality, prefix, suffix and lowercasing; the walk over a
 * path's components and their offsets; and AppendOrigin's two port rules together with
 * DefaultPort. Each row pairs an input with its expected result, and a failure message names the
 * row's input.
 */
#include "platform/Text.h"
#include "platform/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pg {
namespace {

TEST(FindNoCase, FindsIgnoringLetterCaseWithinTheLimit) {
    const char* text = "abc<TITLE>Home</title>";
    struct Row {
        const char* pattern;
        int limit;
        // A limit of -1 means the whole text. A match must end within the first limit bytes:
        // "<title>" starts at 3 and is 7 long, so it ends at 10, is found with limit 10 and is
        // missed with 9.
        int at; // -1: not found
    } rows[] = {
        {"<title>", -1, 3},
        {"</TITLE>", -1, 14},
        {"", -1, 0},
        {"home", -1, 10},
        {"abc<title>home</title>x", -1, -1}, // longer than the text
        {"<title>", 10, 3},
        {"<title>", 9, -1},
        {"abc", 2, -1},
        {"abc", 3, 0},
        {"xyz", -1, -1},
        {"abc", 100, 0},
    };
    for (const Row& r : rows) {
        const char* found = FindNoCase(text, r.pattern, r.limit);
        EXPECT_EQ(found ? static_cast<int>(found - text) : -1, r.at) << r.pattern << " " << r.limit;
    }
    // A null text finds nothing, and a null pattern matches at the start, like the empty pattern
    // row.
    EXPECT_EQ(FindNoCase(nullptr, "a", -1), nullptr);
    EXPECT_EQ(FindNoCase(text, nullptr, -1), text);
    // The search ends at a zero byte.
    const char withZero[] = "ab\0cd";
    // "cd" lies past the zero byte, so it is never reached.
    EXPECT_EQ(FindNoCase(withZero, "cd", -1), nullptr);
}

TEST(Text, FoldsAsciiLettersOnly) {
    struct Row {
        const char* a;
        const char* b;
        // With an empty b, only an empty a is equal, but every a starts and ends with it.
        bool equal, starts, ends; // a equals b, begins with b, ends with b
    } rows[] = {
        {"Content-Encoding", "content-encoding", true, true, true},
        {"HTTP://x", "http://", false, true, false},
        {"page.HTM", ".htm", false, false, true},
        {"", "", true, true, true},
        {"a", "", false, true, true},
        {"", "a", false, false, false},
        {"@[`{", "`{@[", false, false, false}, // the neighbours of the letters
        {"@[", "`{", false, false, false},
        {"Ã", "Ã©", false, false, false}, // no folding past ASCII
        {"ab", "abc", false, false, false},
        {"xAbC", "abc", false, false, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(EqualsNoCase(r.a, r.b), r.equal) << r.a << " " << r.b;
        EXPECT_EQ(StartsWithNoCase(r.a, r.b), r.starts) << r.a << " " << r.b;
        EXPECT_EQ(EndsWithNoCase(r.a, r.b), r.ends) << r.a << " " << r.b;
    }
    std::string text = "HTTPS-Az@[`{\xC3\x89";
    AsciiLowerInPlace(text);
    EXPECT_EQ(text, "https-az@[`{\xc3\x89");
    // Every byte value is checked through both overloads, so bytes above 127 taken as a negative
    // char also stay unchanged; only 'A'..'Z' move, for example 65 becomes 97.
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        const bool upper = c >= 'A' && c <= 'Z';
        EXPECT_EQ(AsciiLower(byte), upper ? byte + 32 : byte) << c;
        EXPECT_EQ(AsciiLower(static_cast<char>(byte)), static_cast<char>(upper ? byte + 32 : byte));
    }
}

TEST(Text, WalksEveryComponentOfAPath) {
    struct Row {
        const char* path;
        std::vector<std::string> parts;
        // Offsets are where each part starts in the path. Each slash ends a part, so "a//b/" gives
        // an empty part at 2 between its slashes and another at 5 after the last slash; an empty
        // path gives one empty part.
        std::vector<std::size_t> offsets;
    } rows[] = {
        {"", {""}, {0}},
        {"a", {"a"}, {0}},
        {"a/b.htm", {"a", "b.htm"}, {0, 2}},
        {"a//b/", {"a", "", "b", ""}, {0, 2, 3, 5}},
        {"/", {"", ""}, {0, 1}},
        {"/x/../y", {"", "x", "..", "y"}, {0, 1, 3, 6}},
    };
    for (const Row& r : rows) {
        CPathComponents walk(r.path);
        std::vector<std::string> parts;
        std::vector<std::size_t> offsets;
        std::string_view part;
        while (walk.Next(part)) {
            parts.emplace_back(part);
            offsets.push_back(walk.Offset());
            // AtLast is true exactly when the part just returned is the final one.
            EXPECT_EQ(walk.AtLast(), parts.size() == r.parts.size()) << r.path;
        }
        EXPECT_EQ(parts, r.parts) << r.path;
        EXPECT_EQ(offsets, r.offsets) << r.path;
        // Once the walk has ended, further calls to Next still return false.
        EXPECT_FALSE(walk.Next(part)) << r.path;
    }
}

TEST(Url, WritesTheOriginWithTheDefaultPortRule) {
    struct Row {
        const char* scheme;
        const char* host;
        int port;
        // Always writes the port every time; unlessDefault drops it only for the scheme's default
        // (80 for http, 443 for https) and for port 0. An IPv6 host goes in brackets.
        const char* always;
        const char* unlessDefault;
    } rows[] = {
        {"http", "example.com", 80, "http://example.com:80", "http://example.com"},
        {"http", "example.com", 443, "http://example.com:443", "http://example.com:443"},
        {"https", "example.com", 443, "https://example.com:443", "https://example.com"},
        {"https", "example.com", 80, "https://example.com:80", "https://example.com:80"},
        {"http", "127.0.0.1", 8080, "http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"http", "::1", 8080, "http://[::1]:8080", "http://[::1]:8080"},
        {"https", "::1", 443, "https://[::1]:443", "https://[::1]"},
        {"http", "h", 0, "http://h:0", "http://h"},
    };
    for (const Row& r : rows) {
        // The leading "<" checks that AppendOrigin appends to the string instead of replacing it.
        std::string always = "<", unlessDefault = "<";
        AppendOrigin(always, r.scheme, r.host, r.port, EPortShown::Always);
        AppendOrigin(unlessDefault, r.scheme, r.host, r.port, EPortShown::UnlessDefault);
        EXPECT_EQ(always, std::string("<") + r.always);
        EXPECT_EQ(unlessDefault, std::string("<") + r.unlessDefault);
    }
    EXPECT_EQ(DefaultPort("http"), 80);
    EXPECT_EQ(DefaultPort("https"), 443);
    // A scheme other than http and https gets 80.
    EXPECT_EQ(DefaultPort("ftp"), 80);
}

} // namespace
} // namespace pg
