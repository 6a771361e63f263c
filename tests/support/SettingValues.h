#pragma once
// For tests over the settings table: every row stored at its default, a
// value of each row's kind that is not its default, what the run's settings
// value holds for a row, and one field of a job's settings changed.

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

// The row's field of settings as a value of the row's kind (a Bool's as 0
// or 1).
inline SettingValue SnapshotValue(const CCrawlSettings& settings, const CSetting& row) {
    if (row.boolMember)
        return settings.*row.boolMember ? 1 : 0;
    if (row.intMember)
        return settings.*row.intMember;
    if (row.decimalMember)
        return settings.*row.decimalMember;
    return settings.*row.textMember;
}

// Changes one field of job's settings, for work done without a run.
template <class Field, class Value>
void SetSetting(CDownloadJob& job, Field CCrawlSettings::*field, Value value) {
    CCrawlSettings settings = job.Settings();
    settings.*field = static_cast<Field>(value);
    job.UseSettings(settings);
}

} // namespace pg::test
