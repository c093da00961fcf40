/*
 * Tests TFreeSpaceThresholds over lists of NAME=value entries for GLOBAL, DEFAULT and drives,
 * where a value ending in M is megabytes and any other value a percentage. Select picks an entry
 * together with the volume size in bytes. Position, Maximum and the texts then describe it on a
 * scale of 100 % or of the size in megabytes, which is UnknownSizeMegabytes for an unknown or zero
 * size. Reading leaves List as loaded; SetPosition, SetMegabytes and SetSameForAll write entries
 * back.
 */
#include "hostconfig/model/free_space_thresholds.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

constexpr qint64 MB = 1048576;
// A gigabyte is 1024 MB, so 100 GB is 102400 MB.
constexpr qint64 GB100 = 102400 * MB;  // a volume of 100 GB

QStringList List(const char *commaText)
{
    return Q(commaText).split(QLatin1Char(','));
}

TEST(FreeSpaceThresholds, GlobalAndPerVolumeLimitsShowInTheirUnits)
{
    TFreeSpaceThresholds t(List("GLOBAL=0,DEFAULT=10,C:=2048M"));
    EXPECT_FALSE(t.SameForAll());
    t.Select(Q("DEFAULT"), -1);
    EXPECT_FALSE(t.Megabytes());
    // Without M the limit is a percentage on a scale of 100, and no size or warning text is given.
    EXPECT_EQ(t.Position(), 10);
    EXPECT_EQ(t.Maximum(), 100);
    EXPECT_EQ(t.UnitText(), Q("%"));
    EXPECT_EQ(t.SizeText(), QString());
    EXPECT_EQ(t.WarningText(Q("Warning if free space is less than")), QString());

    t.Select(Q("C:"), GB100);
    EXPECT_TRUE(t.Megabytes());
    EXPECT_EQ(t.Position(), 2048);
    EXPECT_EQ(t.Maximum(), 102400);
    EXPECT_EQ(t.UnitText(), Q("MB"));
    EXPECT_EQ(t.SizeText(), Q("102400 MB"));
    EXPECT_EQ(t.WarningText(Q("Warning if free space is less than")), Q("Warning if free space is less than 2048 MB"));
    // Looking changes nothing.
    EXPECT_EQ(t.List(), List("GLOBAL=0,DEFAULT=10,C:=2048M"));
}

TEST(FreeSpaceThresholds, AVolumeWithoutEntryGetsOneWhenTheUserMovesItsLimit)
{
    TFreeSpaceThresholds t(List("GLOBAL=0,DEFAULT=10"));
    t.Select(Q("D:"), GB100);
    // D: has no entry, so it shows DEFAULT's 10 %; the warning turns this into 10 % of 102400 MB,
    // which is 10240 MB.
    EXPECT_EQ(t.Position(), 10);
    EXPECT_EQ(t.WarningText(Q("W")), Q("W 10240 MB"));
    EXPECT_EQ(t.List(), List("GLOBAL=0,DEFAULT=10"));
    t.SetPosition(15);
    // The first change appends a D: entry after the existing ones.
    EXPECT_EQ(t.List(), List("GLOBAL=0,DEFAULT=10,D:=15"));
    // Names are matched without regard to case; the entry keeps its place.
    TFreeSpaceThresholds lower(List("global=1,default=10,d:=5"));
    EXPECT_TRUE(lower.SameForAll());
    lower.Select(Q("D:"), GB100);
    lower.SetPosition(7);
    // The name is rewritten as it was selected, so D: is now in capitals.
    EXPECT_EQ(lower.List(), List("global=1,default=10,D:=7"));
}

TEST(FreeSpaceThresholds, SwitchingTheUnitConvertsTheLimit)
{
    TFreeSpaceThresholds t(List("GLOBAL=0,DEFAULT=10,C:=20"));
    t.Select(Q("C:"), GB100);
    t.SetMegabytes(true);
    EXPECT_EQ(t.Position(), 20480);  // 20 % of 100 GB in whole megabytes
    EXPECT_EQ(t.Maximum(), 102400);
    EXPECT_EQ(NameValue(t.List(), Q("C:")), Q("20480M"));
    t.SetMegabytes(false);
    // Back to percent: 20480 of 102400 MB is 20 %, stored without M.
    EXPECT_EQ(t.Position(), 20);
    EXPECT_EQ(NameValue(t.List(), Q("C:")), Q("20"));
}

TEST(FreeSpaceThresholds, UnknownOrEmptyVolumesUseTheFixedMegabyteScale)
{
    for (const qint64 size : {qint64(-1), qint64(0)}) {
        TFreeSpaceThresholds t(List("GLOBAL=0,DEFAULT=10,E:=500M"));
        t.Select(Q("E:"), size);
        EXPECT_EQ(t.Maximum(), UnknownSizeMegabytes) << size;
        EXPECT_EQ(t.SizeText(), QString()) << size;
        EXPECT_EQ(t.WarningText(Q("W")), QString()) << size;
        t.Select(Q("DEFAULT"), size);
        t.SetMegabytes(true);
        EXPECT_EQ(t.Position(), 10240) << size;  // 10 % of the fixed scale
    }
}

TEST(FreeSpaceThresholds, PercentOfAnEmptyScaleIsTen)
{
    // A volume below one megabyte has a megabyte scale of 0.
    TFreeSpaceThresholds t(List("GLOBAL=0,DEFAULT=10,F:=0M"));
    // 512 KB is under one megabyte, so the scale is 0 MB. The percentage then falls back to 10,
    // and that value is written back.
    t.Select(Q("F:"), 512 * 1024);
    EXPECT_EQ(t.Maximum(), 0);
    t.SetMegabytes(false);
    EXPECT_EQ(t.Position(), 10);
    EXPECT_EQ(NameValue(t.List(), Q("F:")), Q("10"));
}

TEST(FreeSpaceThresholds, LimitsThatAreNoNumberReadAsZero)
{
    // Values that are not numbers read as 0, and a bare M still marks megabytes.
    TFreeSpaceThresholds t(List("GLOBAL=0,DEFAULT=abc,G:=M"));
    t.Select(Q("DEFAULT"), -1);
    EXPECT_EQ(t.Position(), 0);
    t.Select(Q("G:"), GB100);
    EXPECT_TRUE(t.Megabytes());
    EXPECT_EQ(t.Position(), 0);
}

TEST(FreeSpaceThresholds, GlobalEntry)
{
    TFreeSpaceThresholds absent(List("DEFAULT=10"));
    EXPECT_FALSE(absent.SameForAll());
    absent.SetSameForAll(false);
    // Setting the flag where GLOBAL is missing appends GLOBAL=0.
    EXPECT_EQ(absent.List(), List("DEFAULT=10,GLOBAL=0"));
    // Only exactly "1" means the same limit for all.
    EXPECT_FALSE(TFreeSpaceThresholds(List("GLOBAL=yes,DEFAULT=10")).SameForAll());
    EXPECT_FALSE(TFreeSpaceThresholds(List("GLOBAL= 1,DEFAULT=10")).SameForAll());
}

TEST(FreeSpaceThresholds, VolumeItemsAndSizesFromTheHost)
{
    // The letters are sorted, each following the caption after two spaces, with the global item
    // first.
    EXPECT_EQ(FreeSpaceVolumeItems(Q("Global setting"), Q("Logical Drive"), Q("EDC")),
              QStringList({Q("Global setting"), Q("Logical Drive  C:"), Q("Logical Drive  D:"), Q("Logical Drive  E:")}));
    EXPECT_EQ(FreeSpaceEntryName(0, Q("Global setting")), Q("DEFAULT"));
    // Item 0 names DEFAULT; every other item gives the drive at its end.
    EXPECT_EQ(FreeSpaceEntryName(2, Q("Logical Drive  D:")), Q("D:"));
    const std::vector<qint64> sizes = {102400, -1};
    // Sizes are in megabytes, in letter order: C's 102400 gives 100 GB in bytes, and E's -1 stays
    // unknown. D is not among the letters, so it is unknown too.
    EXPECT_EQ(HostVolumeSize(Q("CE"), sizes, QLatin1Char('C')), GB100);
    EXPECT_EQ(HostVolumeSize(Q("CE"), sizes, QLatin1Char('E')), -1);
    EXPECT_EQ(HostVolumeSize(Q("CE"), sizes, QLatin1Char('D')), -1);
    // Fewer sizes than letters: the missing ones are unknown.
    EXPECT_EQ(HostVolumeSize(Q("CEF"), sizes, QLatin1Char('F')), -1);
}

} // namespace
