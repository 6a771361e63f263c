// The console's options for the settings, as the settings table makes them:
// each row's option (and a bool's --no- form) sets that row's value for the
// run, --help lists them, and a bad value is refused with a reason.

#include "console/ConsoleOptions.h"
#include "job/Settings.h"
#include "support/SettingValues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace pg {
namespace {

struct Parsed {
    EParse result;
    CConsoleOptions options;
    std::string error;
};

Parsed Parse(std::vector<std::string> args) {
    args.insert(args.begin(), {"pagegatherer", "--console"});
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    Parsed p;
    p.result = ParseConsoleArgs(int(argv.size()), argv.data(), p.options, p.error);
    return p;
}

TEST(ConsoleOptions, EveryRowsOptionSetsItsValue) {
    const std::string usage = ConsoleUsage("pagegatherer");
    for (const CSetting& row : SettingsTable()) {
        if (!row.option)
            continue;
        SCOPED_TRACE(row.key);
        const SettingValue value = test::OtherValue(row);
        std::vector<std::vector<std::string>> ways;
        if (row.kind == ESettingKind::Bool) {
            const std::string name =
                std::get<int>(value) ? row.option : std::string("--no-") + (row.option + 2);
            ways.push_back({name});
            EXPECT_NE(usage.find(std::string("--no-") + (row.option + 2)), std::string::npos);
        } else {
            const std::string text = SettingText(value);
            ways.push_back({row.option, text});
            ways.push_back({std::string(row.option) + "=" + text});
            if (row.shortOption)
                ways.push_back({std::string("-") + row.shortOption, text});
        }
        // --help carries every option of the table, so that the check of the
        // man page and the bash completion against --help misses none.
        EXPECT_NE(usage.find(row.option), std::string::npos);
        if (row.shortOption) {
            EXPECT_NE(usage.find(std::string("-") + row.shortOption + ", " + row.option),
                      std::string::npos);
        }
        for (const auto& args : ways) {
            Parsed p = Parse(args);
            ASSERT_EQ(p.result, EParse::Ok) << args[0] << ": " << p.error;
            ASSERT_EQ(p.options.overrides.values.size(), 1u) << args[0];
            const SettingValue* got = p.options.overrides.Find(row.id);
            ASSERT_TRUE(got) << args[0];
            EXPECT_EQ(*got, value) << args[0];
        }
    }
}

TEST(ConsoleOptions, ArgumentCases) {
    struct Case {
        std::vector<std::string> args;
        std::optional<ESetting> id; // the row set; none for a refusal
        SettingValue value;
        const char* error; // a refusal's text, or nullptr
    } cases[] = {
        {{"--max-count", "-5"}, ESetting::MaxCount, -5, nullptr},
        {{"--level=1", "http://x/"}, ESetting::Level, 1, nullptr},
        {{"--no-requisites"}, ESetting::Requisites, 0, nullptr},
        {{"--user-agent", ""}, ESetting::UserAgent, std::string(), nullptr},
        {{"--max-count", "many"},
         std::nullopt,
         0,
         "--max-count takes a whole number, not \"many\""},
        {{"--max-count", " 5"}, std::nullopt, 0, "--max-count takes a whole number"},
        {{"--level", "2"}, std::nullopt, 0, "--level takes 0 (entire site) or 1 (same directory)"},
        {{"--in-flight", "0"}, std::nullopt, 0, "--in-flight takes a whole number from 1 to 256"},
        {{"--in-flight=256"}, ESetting::InFlight, 256, nullptr},
        {{"--file-size"}, std::nullopt, 0, "--file-size needs a value"},
        {{"--text=1"}, std::nullopt, 0, "unknown option --text=1"},
        {{"--no-max-count"}, std::nullopt, 0, "unknown option --no-max-count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        Parsed p = Parse(c.args);
        if (c.error) {
            EXPECT_EQ(p.result, EParse::Error);
            EXPECT_NE(p.error.find(c.error), std::string::npos) << p.error;
            continue;
        }
        ASSERT_EQ(p.result, EParse::Ok) << p.error;
        const SettingValue* got = p.options.overrides.Find(*c.id);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, c.value);
    }
}

} // namespace
} // namespace pg
