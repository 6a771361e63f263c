// The case-insensitive search that finds a page's title.

#include "fetch/PageDownloader.h"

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
        int at; // -1: not found
    } rows[] = {
        {"<title>", -1, 3},  {"</TITLE>", -1, 14}, {"", -1, 0},       {"home", -1, 10},
        {"abc<title>home</title>x", -1, -1},                          // longer than the text
        {"<title>", 10, 3},  {"<title>", 9, -1},   {"abc", 2, -1},    {"abc", 3, 0},
        {"xyz", -1, -1},     {"abc", 100, 0},
    };
    for (const Row& r : rows) {
        const char* found = FindNoCase(text, r.pattern, r.limit);
        EXPECT_EQ(found ? static_cast<int>(found - text) : -1, r.at) << r.pattern << " " << r.limit;
    }
    EXPECT_EQ(FindNoCase(nullptr, "a", -1), nullptr);
    EXPECT_EQ(FindNoCase(text, nullptr, -1), text);
    // The search ends at a zero byte.
    const char withZero[] = "ab\0cd";
    EXPECT_EQ(FindNoCase(withZero, "cd", -1), nullptr);
}

} // namespace
} // namespace pg
