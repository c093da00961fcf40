/*
 * Checks how InitDiskEngine sets its flags from command-line switches and from settings in the
 * registry file, and that only the RAID switch makes it write its starting state to the RAID log.
 * FrameForceStandbyDetect is checked on its own for how it normalises the comma list.
 */
#include "foundation/disk_engine.h"

#include "foundation/clock.h"
#include "foundation/log.h"
#include "foundation/settings_store.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

namespace kvl {
namespace {

QString U(const char *utf8) { return QString::fromUtf8(utf8); }

TEST(DiskEngine, ForceStandbyDetectIsFramedByCommas)
{
    // Blanks and line breaks around each entry are dropped and the list is wrapped in commas, so "
    // 1, 2 ,  5 " becomes ",1,2,5,". An empty or blank setting gives an empty string.
    const struct {
        const char *setting, *framed;
    } cases[] = {
        {"0,3", ",0,3,"},
        {"\t 1, 2 ,  5 \r\n", ",1,2,5,"},
        {"7", ",7,"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FrameForceStandbyDetect(U(c.setting)), U(c.framed)) << c.setting;
}

TEST(DiskEngine, SwitchesAndSettingsSetTheFlags)
{
    test::TTempDataFolder data;
    // Switches match without regard to case but only as whole words, so /NOIOCTLX leaves IOCTL on.
    // RAIDPowerCompat is on for "1" and "dword:00000001" but off for "01".
    const struct {
        QStringList parameters;
        const char *raidPower, *standby;
        bool ioctl, scsiEmu, raidCompat;
        const char *framed;
    } cases[] = {
        {{}, nullptr, nullptr, true, false, false, ""},
        {{U("/noioctl")}, "1", "0, 1", false, false, true, ",0,1,"},
        {{U("/SCSIERROREMU"), U("/NOIOCTLX")}, "01", "2", true, true, false, ",2,"},
        {{U("/NOIOCTL"), U("/ScsiErrorEmu")}, "dword:00000001", "", false, true, true, ""},
    };
    for (const auto &c : cases) {
        // Removes the registry file so that no setting from the previous case carries over.
        QFile::remove(data.File(QString(RegistryFileName)));
        if (c.raidPower) {
            ASSERT_TRUE(WriteSetting(QString(ServerSettingsKey), QString(SettingRAIDPowerCompatibility), U(c.raidPower)));
        }
        if (c.standby) {
            ASSERT_TRUE(WriteSetting(QString(ServerSettingsKey), QString(SettingForceStandbyDetect), U(c.standby)));
        }
        const TDiskEngine engine = InitDiskEngine(c.parameters);
        const QString what = c.parameters.join(U(" "));
        EXPECT_EQ(engine.UseIOCTL, c.ioctl) << what.toStdString();
        EXPECT_EQ(engine.SCSIErrorEmu, c.scsiEmu) << what.toStdString();
        EXPECT_EQ(engine.RAIDPowerCompat, c.raidCompat) << what.toStdString();
        EXPECT_EQ(engine.ForceStandbyDetect, U(c.framed)) << what.toStdString();
        EXPECT_EQ(engine.NumOfDrives, 0);
        EXPECT_FALSE(QFile::exists(data.File(QString::fromLatin1(kRAIDLogFileName)))) << "only with /RAID";
    }
}

TEST(DiskEngine, RaidSwitchWritesTheStartingStateToRaidTxt)
{
    test::TTempDataFolder data;
    // A fixed clock makes the log time stamps known in advance.
    TManualClock clock(QDateTime(QDate(2026, 3, 9), QTime(8, 5, 7, 42)));
    SetLogClock(&clock);
    InitDiskEngine({U("/raid")});
    // Each start appends its own block to the RAID log, so the file must hold the block twice.
    InitDiskEngine({U("/RAID")});
    // Puts the log clock back before the local clock goes out of scope.
    SetLogClock(nullptr);

    const QByteArray stamp = LogTimeStamp(clock.Now()).toUtf8();
    QByteArray offsets;
    // One zero per possible drive, joined by commas, e.g. "0,0,0" if MaxDrives were 3.
    for (int i = 0; i < TDiskEngine::MaxDrives; ++i)
        offsets += i ? ",0" : "0";
    const QByteArray run = stamp + "  -- Starting --\r\n" + stamp + "    NumOfDrives: 0 DiskOffsets: " + offsets
                           + " RaidInfo:\r\n";
    QFile file(data.File(QString::fromLatin1(kRAIDLogFileName)));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), run + run);
}

} // namespace
} // namespace kvl
