#pragma once
// The settings a run is made with, named by a typed key so that no caller
// spells a stored key by hand.

#include <cstddef>

namespace pg {

// One key for each row of the settings table (job/Settings.h), in the
// table's order.
enum class ESetting {
    MaxCount,
    RangeFrom,
    RangeTo,
    Text,
    Image,
    Others,
    FileSize,
    DiffRoot,
    Requisites,
    Level,
    ShowLink,
    ShowThread,
    Include,
    Exclude,
    Depth,
    QueryCap,
    TotalSize,
    Robots,
    Pause,
    Rate,
    RetryWait,
    UserAgent,
    OutputFolder,
    CookiesFile,
};
inline constexpr std::size_t kSettingCount = static_cast<std::size_t>(ESetting::CookiesFile) + 1;

} // namespace pg
