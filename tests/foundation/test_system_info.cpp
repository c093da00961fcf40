/*
 * Checks version-text comparison, guessing an OS version from its name, finding the next date for
 * a weekday from a fixed clock, file sizes, the user and computer names, and mail account listing,
 * which has no accounts to give. Most cases are fixed tables; the name, temporary folder and
 * uptime checks read the real host.
 */
#include "foundation/system_info.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

TEST(SystemInfo, VersionTextsCompareAsNumbers)
{
    struct Case { const char *a; const char *b; int expected; };
    // Parts are compared as numbers, so 5.1 is below 5.10 because 1 < 10. Missing parts count as
    // 0, so 6.0 equals 6 and "" equals 0.0, and a part that is not a number reads as 0.
    const Case cases[] = {
        {"10.0", "6.0", 1}, {"6.0", "10.0", -1}, {"5.1", "5.10", -1}, {"6.0", "6", 0},
        {"6.1", "6.0", 1}, {"10.0.19045", "10.0", 1}, {"", "0.0", 0}, {"6.x", "6.0", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CompareVersionTexts(QString::fromLatin1(c.a), QString::fromLatin1(c.b)), c.expected) << c.a << " vs " << c.b;
    EXPECT_TRUE(IsVistaOrLater());
}

TEST(SystemInfo, OSVersionFromName)
{
    struct Case { const char *name; const char *version; };
    // A version in square brackets wins over the name. Otherwise a known name gives its version,
    // and 8.1 and 2008 R2 get their own versions rather than those of 8 and 2008. Anything not
    // recognised falls back to 5.1, including "Windows 100" and a closing bracket with no opening
    // one.
    const Case cases[] = {
        {"Windows 10 Pro [10.0.19045]", "10.0.19045"},
        {"  Microsoft Windows XP [5.1]  ", "5.1"},
        {"Microsoft Windows Vista Business", "6.0"},
        {"Windows 2000 Professional", "5.0"},
        {"Microsoft Windows XP Professional", "5.1"},
        {"Windows 7 Ultimate", "6.1"},
        {"Windows 8 Pro", "6.2"},
        {"Windows 8.1 Pro", "6.3"},
        {"Microsoft Windows 10 Pro", "10.0"},
        {"Windows 11 Home", "10.0"},
        {"Windows Server 2003 Standard", "5.2"},
        {"Windows Server 2008 Standard", "6.0"},
        {"Windows Server 2008 R2 Enterprise", "6.1"},
        {"Windows Server 2012 Datacenter", "6.2"},
        {"Windows Server 2012 R2 Standard", "6.3"},
        {"Windows Server 2022 Datacenter", "10.0"},
        {"Windows 100 Edition", "5.1"},
        {"Some system]", "5.1"},
        {"", "5.1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OSVersionFromName(QString::fromUtf8(c.name)), QString::fromLatin1(c.version)) << c.name;
}

TEST(SystemInfo, NextWeekdayDate)
{
    const QDate wednesday(2026, 1, 14);
    ASSERT_EQ(wednesday.dayOfWeek(), 3);
    // The clock is fixed one minute before midnight on a Wednesday, so the dates do not depend on
    // when the test runs.
    const TManualClock clock(QDateTime(wednesday, QTime(23, 59)));
    struct Case { int weekday; int daysAhead; };
    // Weekdays run from 1 (Monday) to 7 (Sunday). Today's weekday gives a week ahead rather than
    // today, so Wednesday (3) gives 7 days, Friday (5) gives 2, and Monday (1) gives 5.
    for (const Case &c : {Case{3, 7}, Case{5, 2}, Case{1, 5}, Case{7, 4}, Case{4, 1}})
        EXPECT_EQ(NextWeekdayDate(c.weekday, clock), wednesday.addDays(c.daysAhead)) << c.weekday;
    // A weekday outside 1 to 7 gives an invalid date.
    EXPECT_FALSE(NextWeekdayDate(0, clock).isValid());
    EXPECT_FALSE(NextWeekdayDate(8, clock).isValid());
}

TEST(SystemInfo, FileSizeNamesAndMailAccounts)
{
    QTemporaryDir tmp;
    QFile file(tmp.filePath(QStringLiteral("five.bin")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("12345");
    file.close();
    EXPECT_EQ(GetFileSize64(file.fileName()), 5);
    // A missing file reads as size 0.
    EXPECT_EQ(GetFileSize64(tmp.filePath(QStringLiteral("missing.bin"))), 0);

    EXPECT_FALSE(GetUserNameText().isEmpty());
    EXPECT_FALSE(GetComputerNameText().isEmpty());
    EXPECT_TRUE(GetTempFolderOS().endsWith(QLatin1Char('/')));
    EXPECT_GT(UptimeSeconds(), 0);

    QStringList accounts{QStringLiteral("old")};
    int defaultIndex = 5;
    // No mail accounts can be listed: the call fails, empties the list and sets the default index
    // to -1.
    EXPECT_FALSE(ListMailAccounts(accounts, defaultIndex));
    EXPECT_TRUE(accounts.isEmpty());
    EXPECT_EQ(defaultIndex, -1);
}
