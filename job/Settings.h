#pragma once
// Every stored setting in one table: its profile key, kind, default and
// range, the field of the run's settings value it fills, its console option
// and the settings page that shows it. ReadCrawlSettings, the console's
// options and --help, and the settings sheet all read this table, so a new
// setting is one new row (and its key and field in config/CrawlSettings.h).

#include "config/CrawlSettings.h"

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace pg {

namespace keys {

inline constexpr const char* kSection = "Settings";
inline constexpr const char* kHistory = "history";
// The example site address shown before anything was typed.
inline constexpr const char* kHistoryDefault = "http://www.example.com/";

} // namespace keys

enum class ESettingKind {
    Bool,    // 0 or 1; the console has --name and --no-name
    Int,     // a whole number within [min, max]
    Decimal, // a number with fractions within [min, max]
    Text,
    File,   // a file's path
    Folder, // a folder's path
};

// The sheet's pages. The first five are laid out by hand and read and write
// their rows through this table; the rows of kAdvanced make up their page
// by themselves.
enum class ESettingPage { kRange, kFormats, kSize, kLevel, kStatus, kAdvanced };

using SettingValue = std::variant<int, double, std::string>;

struct CSetting {
    ESetting id;
    // The profile's key: as stored since the first version, so that every
    // earlier settings file reads the same.
    const char* key;
    ESettingKind kind;
    // Numbers: the default and the range; paths and text: defText.
    double def = 0;
    double min = 0;
    double max = 0;
    const char* defText = "";
    // Exactly one of these, after the kind.
    bool CCrawlSettings::*boolMember = nullptr;
    int CCrawlSettings::*intMember = nullptr;
    double CCrawlSettings::*decimalMember = nullptr;
    std::string CCrawlSettings::*textMember = nullptr;
    // "--max-count"; a bool also takes "--no-max-count". nullptr: none.
    const char* option = nullptr;
    char shortOption = 0;            // 'P' for "-P DIR"; 0: none
    const char* valueName = nullptr; // "N", "KB", "DIR" in --help
    const char* help = nullptr;      // --help's text, lines joined by '\n'
    // What the console says a refused value should be, when the range alone
    // says it badly ("0 (entire site) or 1 (same directory)").
    const char* rangeText = nullptr;
    ESettingPage page = ESettingPage::kAdvanced;
    const char* label = nullptr; // the field's label on a generated page
};

std::span<const CSetting> SettingsTable();
// The row of a stored key; nullptr for a key not in the table.
const CSetting* FindSetting(std::string_view key);
const CSetting& Setting(ESetting id);

// The row's default as a value of its kind.
SettingValue DefaultValue(const CSetting& row);
// The stored value; absent or unreadable reads as the default. A number
// stored out of the range is passed on as it is (the job and the pages
// judge it), so that old profiles read as they always did.
SettingValue ReadSetting(const CSetting& row);
bool WriteSetting(const CSetting& row, const SettingValue& value);
// Shorthands for the pages: int covers Bool and Int rows.
int ReadIntSetting(ESetting id);
bool WriteIntSetting(ESetting id, int value);

// A value typed on a command line, checked against the row's kind and
// range; false with why filled in ("takes a whole number, not ...").
bool ParseSettingValue(const CSetting& row, std::string_view text, SettingValue& value,
                       std::string& why);
// The value as the profile and a text box show it.
std::string SettingText(const SettingValue& value);

// Values a front end sets for one run instead of the stored settings; they
// are applied by ReadCrawlSettings and never stored.
struct CSnapshotOverrides {
    std::map<ESetting, SettingValue> values;
    void Set(ESetting id, SettingValue value) { values.insert_or_assign(id, std::move(value)); }
    const SettingValue* Find(ESetting id) const {
        auto it = values.find(id);
        return it == values.end() ? nullptr : &it->second;
    }
};

// Moves value into the row's field of settings.
void ApplySetting(CCrawlSettings& settings, const CSetting& row, const SettingValue& value);
// The settings of a run: each row's stored value, or overrides' value for
// it when there is one.
CCrawlSettings ReadCrawlSettings(const CSnapshotOverrides& overrides);

} // namespace pg
