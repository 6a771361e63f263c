#pragma once
// The settings profile's keys, shared by the run's snapshot and the settings
// pages so that both use the same names and defaults.

namespace pg::keys {

inline constexpr const char* kSection = "Settings";

struct IntKey {
    const char* name;
    int def;
};

inline constexpr IntKey kMaxCount{"MaxCount", 0};
inline constexpr IntKey kRangeFrom{"RangeFrom", 0};
inline constexpr IntKey kRangeTo{"RangeTo", 0};
inline constexpr IntKey kText{"text", 1};
inline constexpr IntKey kOthers{"others", 0};
inline constexpr IntKey kFileSize{"file size", 0};
inline constexpr IntKey kShowLink{"show link", 0};
inline constexpr IntKey kShowThread{"show thread", 0};
inline constexpr IntKey kImage{"image", 0};
inline constexpr IntKey kDiffRoot{"diff root", 0};
inline constexpr IntKey kLevel{"level", 0};
// Page parts: what a saved page needs to show (styles, scripts, images,
// fonts), fetched whatever "image" and "others" say.
inline constexpr IntKey kRequisites{"requisites", 1};

inline constexpr const char* kHistory = "history";
// The example site address shown before anything was typed.
inline constexpr const char* kHistoryDefault = "http://www.example.com/";

} // namespace pg::keys
