#pragma once
// For tests over the settings table: every row stored at its default, a
// value of each row's kind that is not its default, and what the run's
// snapshot holds for a row.

#include "job/DownloadJob.h"
#include "job/Settings.h"

#include <string>

namespace pg::test {

// Every setting at its default in the profile, so that nothing of an
// earlier test leaks in.
inline void StoreDefaultSettings() {
    for (const CSetting& row : SettingsTable())
        WriteSetting(row, DefaultValue(row));
}

inline SettingValue OtherValue(const CSetting& row) {
    switch (row.kind) {
    case ESettingKind::Bool:
        return row.def == 0 ? 1 : 0;
    case ESettingKind::Int:
        return static_cast<int>(row.def < row.max ? row.def + 1 : row.def - 1);
    case ESettingKind::Decimal:
        return row.def + 0.25 <= row.max ? row.def + 0.25 : row.min;
    case ESettingKind::Text:
        return std::string("a b \xc3\xa9 *.gif");
    default:
        return std::string("/tmp/some folder/") + row.key;
    }
}

inline SettingValue SnapshotValue(const CDownloadJob& job, const CSetting& row) {
    if (row.intMember)
        return job.*row.intMember;
    if (row.decimalMember)
        return job.*row.decimalMember;
    return job.*row.textMember;
}

} // namespace pg::test
