/*
 * Unit tests for the report-value helpers: size texts converted to megabytes and back, readings
 * with a trailing comment, durations, disk-number sets inside drive labels, per-disk partition
 * totals and texts, clamped hex values, drive-change filtering and control-character blanking.
 * Most tests are a table of input texts and expected results, checked row by row with the input
 * streamed on failure so the failing row is named. The size-text test changes the default QLocale
 * and restores the C locale at its end, so later tests format numbers as C does.
 */
#include "qt_print.h"
#include "core/model/report_values.h"
#include "core/model/host_data.h"
#include "foundation/lang_text.h"

#include <QLocale>
#include <gtest/gtest.h>

#include <array>
#include <bitset>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace kvl;

namespace {

TEST(ReportValues, SizeTextToMB)
{
    // A text with a unit is scaled by 1024 per step from MB and gives no fraction: 465.75 GB is
    // 465.75 * 1024 = 476928, and 0.0001 GB is 0.1024 MB, giving "0", as does its negative. An
    // empty result marks a rejected text. Rejected texts include a comma as decimal mark, NaN,
    // infinity, and anything above 1048576 TB, which is 1099511627776 MB.
    const struct { const char *text; const char *mb; } cases[] = {
        {"1.5 GB", "1536"},
        {"2 TB", "2097152"},
        {"512", "512"},
        {"200000 MB", "200000"},
        {"465.75 GB", "476928"},
        {"512.5 GB", "524800"},
        {"0.0001 GB", "0"},
        {"1,5 GB", ""},
        {"", ""},
        {"1e300 TB", ""},
        {"nan GB", ""},
        {"inf TB", ""},
        {"1048576 TB", "1099511627776"},
        {"1048577 TB", ""},
        {"9223372036854775807", ""},
        {"99999999999999999999", ""},
        // only the digits, a leading minus kept, within an exbibyte either way
        {" 007 MB", "007"},
        {"- 5", "-5"},
        {"5-", "5"},
        {"-", ""},
        {"MB", ""},
        {"1099511627776", "1099511627776"},
        {"1099511627777", ""},
        {"-1099511627776", "-1099511627776"},
        {"000000000000000000005", "000000000000000000005"},
        {"\xD9\xA3", ""},
        {"-1.5 GB", "-1536"},
        {"-0.0001 GB", "0"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SizeTextToMB(QString::fromUtf8(c.text)), QString::fromUtf8(c.mb)) << c.text;
}

// The switch to the next unit happens only above 1024 of the current one. 1024 MB stays in MB,
// while 1025 MB is 1025 / 1024 = 1.0009765625 GB, shown with two decimals as 1.00. The same step
// applies from GB to TB at 1048576 MB.
TEST(ReportValues, SizeTextPicksTheUnitAboveItsThreshold)
{
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(SizeText(1024), QStringLiteral("1024.00 MB"));
    EXPECT_EQ(SizeText(1025), QStringLiteral("1.00 GB"));
    EXPECT_EQ(SizeText(1048576), QStringLiteral("1024.00 GB"));
    EXPECT_EQ(SizeText(1048577), QStringLiteral("1.00 TB"));
    // Separators come from the default QLocale: under German, 1536 MB becomes 1,50 GB and 1000 MB
    // gets a dot as thousands separator.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(SizeText(1536), QStringLiteral("1,50 GB"));
    EXPECT_EQ(SizeText(1000), QStringLiteral("1.000,00 MB"));
    // The C locale is restored so later tests do not inherit the German separators.
    QLocale::setDefault(QLocale::c());
}

TEST(ReportValues, ReportValueToFloatCutsTheCommentAndConvertsFahrenheit)
{
    // Only the leading number and its unit count; a parenthesised comment is cut off before the
    // unit is read. An F unit is converted by (F - 32) * 5 / 9, so 104 F is 72 * 5 / 9 = 40.
    // Empty, non-numeric, comment-only and overflowing texts all give -1, with or without
    // asDecimal.
    const struct { const char *text; bool asDecimal; double value; } cases[] = {
        {"41 C (12:30)", false, 41},
        {"47 C (max 49 C at 12:30)", true, 47},
        {"100 %", false, 100},
        {"33.5 C", true, 33.5},
        {"104 F", false, 40},
        {"100.5 F", true, (100.5 - 32) * 5 / 9},
        {"40 C (Fan failure)", false, 40}, // an "F" in the comment is no unit
        {"", false, -1},
        {"", true, -1},
        {"n/a", false, -1},
        {"(12)", false, -1},
        {"99999999999999999999 C", false, -1},
    };
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(ReportValueToFloat(QString::fromUtf8(c.text), c.asDecimal), c.value) << c.text;
}

// Report numbers are read as QString::toDouble reads them, bit for bit, whichever way.
TEST(ReportValues, ReportNumbersReadAsQtReadsThem)
{
    // The texts cover signs, lone dots, exponents, surrounding blanks, a comma, non-ASCII bytes,
    // words for NaN and infinity, and digit counts near the fifteen to seventeen digits where
    // decimal-to-binary rounding is delicate.
    const char *const texts[] = {"", "-", ".", "5", "5.", ".5", "-.5", "-0", "007", "0.1", "38.5", "-12.25",
                                 "1.2.3", "1-2", "1e3", " 5", "5 ", "+5", "nan", "inf", "1,5",
                                 "123456789012345678901234567890.5", "1234567890123456789012345678901234567890",
                                 "0.30000000000000004441", "\xD9\xA1\xD9\xA2",
                                 // around the fifteen digits a double holds exactly
                                 "123456789012345", "1234567890123456", "0.000000000000001", "999999999999999.9",
                                 "9007199254740993", "-0.0", "-.", "0.1234567890123456789", "8.98846567431158",
                                 "95142426273599.37", "827.37886539498228"};
    for (const char *text : texts) {
        const QString value = QString::fromUtf8(text);
        bool expectedOk = false;
        const double expected = value.toDouble(&expectedOk);
        // ok starts as the opposite of the expected flag, so a function that never writes it fails
        // the check.
        bool ok = !expectedOk;
        const double got = ReportNumberToDouble(value, &ok);
        EXPECT_EQ(ok, expectedOk) << text;
        if (expectedOk) {
            // Comparing bit patterns makes the sign of zero count too, which == alone would not
            // check for "-0" and "-0.0".
            EXPECT_EQ(std::memcmp(&got, &expected, sizeof(double)), 0) << text << ": " << got << " " << expected;
        }
    }
}

TEST(ReportValues, RecordFieldValues)
{
    // ReportValueToInt keeps the number in its own unit and clamps it to the qint32 range.
    // ReportTemperatureC converts F and rounds to the nearest degree: 105 F is 73 * 5 / 9 = 40.56,
    // so 41. It gives -1 for 1001 C and for the clamped extremes, while -273 C and 1000 C pass.
    const struct { const char *text; qint32 number; qint32 celsius; } cases[] = {
        {"98 % (was 99 %)", 98, 98},
        {"41 C (12:30)", 41, 41},
        {"104 F", 104, 40},
        {"105 F", 105, 41},   // 40.56
        {"-4 F", -4, -20},
        {"", -1, -1},
        {"(12)", -1, -1},
        {"99999999999 %", 2147483647, -1},   // no sensor reads that
        {"-2147483648 F", -2147483647 - 1, -1},
        {"-273 C", -273, -273},
        {"1000 C", 1000, 1000},
        {"1001 C", 1001, -1},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ReportValueToInt(QString::fromUtf8(c.text)), c.number) << c.text;
        EXPECT_EQ(ReportTemperatureC(QString::fromUtf8(c.text)), c.celsius) << c.text;
    }
}

TEST(ReportValues, ParseDuration)
{
    // Numbers are taken in order as days, hours and minutes, whatever words follow them. So "1 2 3
    // 4" is 1440 + 120 + 3, and the fourth number is ignored. A lone number is days, and an empty
    // text is 0.
    const struct { const char *text; qint64 minutes; } cases[] = {
        {"212 days, 5 hours", 212 * 1440 + 5 * 60},
        {"0 days, 1 hours, 5 minutes", 65},
        {"3", 3 * 1440},
        {"", 0},
        {"1 2 3 4", 1440 + 120 + 3},
        {"123456789012 days", 1234567890LL * 1440}, // at most 10 digits a group
    };
    for (const auto &c : cases)
        EXPECT_EQ(ParseDuration(QString::fromUtf8(c.text)), c.minutes) << c.text;
}

TEST(ReportValues, ParseDiskIndexSet)
{
    // Only a group opened by "(#" and closed by ")" counts, and of two groups the last wins.
    // Dashes separate single indices, not ranges: "#0-2" gives 0 and 2. Leading zeros, blanks and
    // signs around a number are tolerated, a number like "1e1" is dropped, and 101 lies beyond the
    // bitset while 100 fits.
    const struct { const char *drive; std::vector<int> set; } cases[] = {
        {"D: (#0-2)", {0, 2}},
        {"C: (#0)", {0}},
        {"X: (#10)", {10}},
        {"Y: (#1-99-100)", {1, 99, 100}},
        {"Z: (#100-101)", {100}},
        {"C:", {}},
        {"", {}},
        {"G: (#1--3)", {1, 3}},
        {"H: (# 4-+5)", {4, 5}},
        {"J: (#2)(#3)", {3}},
        {"K: #5", {}},
        {"F: (#)", {}},
        {"L: (#007-0100-1e1)", {7, 100}},
    };
    for (const auto &c : cases) {
        std::bitset<MaxDiskNumbers> bits;
        // All bits start set, so every expected set also proves that the call clears the bitset
        // before filling it.
        bits.set();
        ParseDiskIndexSet(QString::fromUtf8(c.drive), bits);
        std::vector<int> set;
        for (int n = 0; n < MaxDiskNumbers; ++n) {
            if (bits[size_t(n)])
                set.push_back(n);
        }
        EXPECT_EQ(set, c.set) << c.drive;
    }
}

TEST(ReportValues, DiskPartitionTotals)
{
    // Records are joined by "&", each holding the disk numbers joined by dashes, then the drive,
    // total MB and free MB. A record listing several disks counts in full for each of them and
    // marks them as raid. Disk 2 therefore sums D and E: 1572864 + 476928. Disk 12 matches only
    // its own record, not the "1-2" one.
    const QString summary = QStringLiteral("0,C,237824,120345&1-2,D,1572864,524800&2,E,476928,200000&12,F,10,5");
    const struct { int disk; bool any; qint64 total; qint64 free; bool raid; } cases[] = {
        {0, true, 237824, 120345, false},
        {1, true, 1572864, 524800, true},
        {2, true, 1572864 + 476928, 524800 + 200000, true},
        {12, true, 10, 5, false},
        {3, false, 0, 0, false},
    };
    for (const auto &c : cases) {
        // The outputs start with values no case expects, so each output must be written on every
        // call, including when disk 3 matches nothing and all totals come back 0.
        qint64 total = -5, free = -5;
        bool none = false, raid = true;
        EXPECT_EQ(GetDiskPartitionTotals(summary, c.disk, total, none, raid, free), c.any) << c.disk;
        EXPECT_EQ(none, !c.any);
        EXPECT_EQ(total, c.total);
        EXPECT_EQ(free, c.free);
        EXPECT_EQ(raid, c.raid) << c.disk;
    }
}

TEST(ReportValues, PartitionInfoTextListsTheVolumesOfTheDisk)
{
    const auto line = [](const char *drive, qint64 total, qint64 free, qint64 limit, bool mb) {
        // The expected line is built from the same language texts the code uses, so the comparison
        // holds whatever language is loaded; the limit ends in MB or % by FreeSpaceLimitMB.
        return QString::fromUtf8(drive) + QStringLiteral("  ") + LangText(81) + QStringLiteral(": ")
               + QString::number(total) + QStringLiteral(" MB, ") + LangText(82) + QStringLiteral(": ")
               + QString::number(free) + QStringLiteral(" MB (") + LangText(74) + QStringLiteral(": ")
               + QString::number(limit) + (mb ? QStringLiteral(" MB)") : QStringLiteral(" %)"));
    };
    const auto volume = [](const char *drive, qint64 total, qint64 free, qint64 limit, bool mb) {
        TPartitionInfo v;
        v.Drive = QString::fromUtf8(drive);
        v.TotalSpace = total;
        v.FreeSpace = free;
        v.FreeSpaceLimit = limit;
        v.FreeSpaceLimitMB = mb;
        return v;
    };
    // Disk numbers come from the label's "(#...)" group: disks 0 and 1 both find C:, disk 10 finds
    // D:, and disk 2 finds neither, giving an empty text.
    const std::vector<TPartitionInfo> volumes = {volume("C: (#0-1)", 100, 50, 5, true),
                                                 volume("D: (#10)", 200, 20, 12, false)};
    EXPECT_EQ(GetPartitionInfoText(volumes, 0), line("C: (#0-1)", 100, 50, 5, true));
    EXPECT_EQ(GetPartitionInfoText(volumes, 1), line("C: (#0-1)", 100, 50, 5, true));
    EXPECT_EQ(GetPartitionInfoText(volumes, 10), line("D: (#10)", 200, 20, 12, false));
    EXPECT_EQ(GetPartitionInfoText(volumes, 2), QString());

    // without disk numbers anywhere every volume belongs to every disk
    const std::vector<TPartitionInfo> plain = {volume("C:", 1, 1, 10, false), volume("D:", 2, 2, 10, false)};
    // Several matching volumes are joined by a carriage return, in list order.
    EXPECT_EQ(GetPartitionInfoText(plain, 3),
              line("C:", 1, 1, 10, false) + QLatin1Char('\r') + line("D:", 2, 2, 10, false));

    // a drive reads the volumes of its host, as many as the host counts
    THostData host;
    // With no host, or with PartitionCount at 1 hiding D:, disk 10 finds nothing; raising the
    // count to 2 exposes it.
    host.Partitions[0] = volumes[0];
    host.Partitions[1] = volumes[1];
    host.PartitionCount = 1;
    TDriveRecord drive;
    drive.DiskNumber = 10;
    EXPECT_EQ(GetPartitionInfoText(drive), QString());
    drive.Host = &host;
    EXPECT_EQ(GetPartitionInfoText(drive), QString());
    host.PartitionCount = 2;
    EXPECT_EQ(GetPartitionInfoText(drive), line("D: (#10)", 200, 20, 12, false));
}

TEST(ReportValues, HexValuesAreClampedNotWrapped)
{
    // Texts are read as unsigned hex after trimming outer blanks, and anything above the qint64
    // maximum, up to twenty digits, clamps to it instead of wrapping negative. An empty text, a
    // minus, an inner blank or a non-hex digit gives -1, while fifteen F digits fit exactly.
    const struct { const char *text; qint64 value; } cases[] = {
        {"000000000000", 0},
        {"0000000004D2", 1234},
        {"000100000007", 0x100000007LL},
        {"7FFFFFFFFFFFFFFF", std::numeric_limits<qint64>::max()},
        {"FFFFFFFFFFFFFFFF", std::numeric_limits<qint64>::max()},
        {"1FFFFFFFFFFFFFFFFFFF", std::numeric_limits<qint64>::max()},
        {"", -1},
        {"12G4", -1},
        {"-1", -1},
        {" 0004D2\t", 1234},
        {"4 D2", -1},
        {"FFFFFFFFFFFFFFF", 0xFFFFFFFFFFFFFFFLL},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HexReportValue(QString::fromUtf8(c.text)), c.value) << c.text;
    // 0x100000007 is 4294967303, above the qint32 maximum, so it clamps rather than wrapping to 7.
    EXPECT_EQ(ClampToInt32(0x100000007LL), std::numeric_limits<qint32>::max());
    EXPECT_EQ(ClampToInt32(-1), -1);
}

TEST(ReportValues, DriveChangeEventsOfVirtualDisksAreNotLogged)
{
    // Both virtual-disk names are refused with 3 or 4, while the storage-space name with 5 is
    // allowed. So is a model whose first word only begins with the same letters.
    EXPECT_FALSE(IsDriveChangeEventAllowed(QStringLiteral("Msft Virtual Disk"), 3));
    EXPECT_FALSE(IsDriveChangeEventAllowed(QStringLiteral("MSFT Storage Space"), 4));
    EXPECT_TRUE(IsDriveChangeEventAllowed(QStringLiteral("MSFT Storage Space"), 5));
    EXPECT_TRUE(IsDriveChangeEventAllowed(QStringLiteral("MSFTX Disk"), 3));
}

TEST(ReportValues, ControlCharactersBecomeBlanks)
{
    // The literal is split after \x01 so the hex escape does not swallow the following d. Each of
    // \r, \n, \t and \x01 becomes one blank, while the accented letter stays.
    EXPECT_EQ(BlankControlChars(QStringLiteral("a\r\nb\tc\x01" "d\u00e9")), QStringLiteral("a  b c d\u00e9"));
}

} // namespace
