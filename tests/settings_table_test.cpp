// The one settings table: every row goes through the profile into the run's
// snapshot, and a front end's value for one run wins over the stored one
// without being stored.

#include "job/DownloadJob.h"
#include "job/Settings.h"
#include "platform/Profile.h"
#include "support/SettingValues.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QString>

#include <set>
#include <string>

namespace pg {
namespace {

using test::OtherValue;
using test::SnapshotValue;

class SettingsTableTest : public testing::Test {
protected:
    void SetUp() override {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QStringLiteral("Varnok software"),
                           QString::fromStdString(ApplicationName()));
        settings.remove(QString::fromLatin1(keys::kSection));
        settings.sync();
    }
};

TEST_F(SettingsTableTest, RowsAreWellFormed) {
    std::set<std::string> keys, options;
    for (const CSetting& row : SettingsTable()) {
        SCOPED_TRACE(row.key);
        EXPECT_TRUE(keys.insert(row.key).second);
        EXPECT_EQ(FindSetting(row.key), &row);
        EXPECT_EQ(&Setting(row.id), &row);
        const int members = (row.boolMember != nullptr) + (row.intMember != nullptr) +
                            (row.decimalMember != nullptr) + (row.textMember != nullptr);
        EXPECT_EQ(members, 1);
        EXPECT_EQ(row.boolMember != nullptr, row.kind == ESettingKind::Bool);
        // A settings value made without the profile holds the defaults.
        EXPECT_EQ(SnapshotValue(CCrawlSettings{}, row), DefaultValue(row));
        const bool numeric = row.kind == ESettingKind::Bool || row.kind == ESettingKind::Int ||
                             row.kind == ESettingKind::Decimal;
        EXPECT_EQ(row.textMember == nullptr, numeric);
        if (numeric) {
            EXPECT_LE(row.min, row.def);
            EXPECT_LE(row.def, row.max);
        }
        if (row.option) {
            EXPECT_TRUE(options.insert(row.option).second);
        }
        if (row.page == ESettingPage::kAdvanced) {
            EXPECT_TRUE(row.label && *row.label);
        }
    }
    EXPECT_EQ(FindSetting("no such key"), nullptr);
}

TEST_F(SettingsTableTest, EveryRowRoundTripsThroughTheProfile) {
    CDownloadJob fresh;
    fresh.ReadSettings();
    for (const CSetting& row : SettingsTable()) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(ReadSetting(row), DefaultValue(row));
        EXPECT_EQ(SnapshotValue(fresh.Settings(), row), DefaultValue(row));
        ASSERT_TRUE(WriteSetting(row, OtherValue(row)));
        EXPECT_EQ(ReadSetting(row), OtherValue(row));
    }
    CDownloadJob stored;
    stored.ReadSettings();
    for (const CSetting& row : SettingsTable())
        EXPECT_EQ(SnapshotValue(stored.Settings(), row), OtherValue(row)) << row.key;

    // The values of one run: they win, and the profile keeps its own.
    CDownloadJob overridden;
    for (const CSetting& row : SettingsTable())
        overridden.SetOverride(row.id, DefaultValue(row));
    overridden.ReadSettings();
    for (const CSetting& row : SettingsTable()) {
        EXPECT_EQ(SnapshotValue(overridden.Settings(), row), DefaultValue(row)) << row.key;
        EXPECT_EQ(ReadSetting(row), OtherValue(row)) << row.key;
    }
}

// A profile edited by hand: a number out of its row's range is held to it.
TEST_F(SettingsTableTest, StoredDecimalsOutOfRangeAreHeldToIt) {
    const struct {
        ESetting id;
        const char* stored;
        double used;
    } cases[] = {{ESetting::Pause, "1e300", 3600},
                 {ESetting::Rate, "-5", 0},
                 {ESetting::TotalSize, "1e12", 1e9}};
    for (const auto& c : cases)
        ASSERT_TRUE(WriteSetting(Setting(c.id), std::string(c.stored)));
    CDownloadJob job;
    job.ReadSettings();
    for (const auto& c : cases)
        EXPECT_EQ(SnapshotValue(job.Settings(), Setting(c.id)), SettingValue(c.used))
            << Setting(c.id).key;
}

} // namespace
} // namespace pg
