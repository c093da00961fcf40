/*
 * Tests the helpers that turn event log lines into what the views and alerts show. They cover the
 * image index for each event code, rows read newest first from a list of lines, and the display of
 * stamps in the current default locale. They also cover the size limits of the host and global
 * logs, the time text of a new event, the same-day check that keeps a condition from being logged
 * twice, and the alert text built from a log line. Each helper is a plain function of its
 * arguments, so the tests call them directly on literal lines and expected values.
 */
#include "core/alerts/event_log_lines.h"

#include "core/alerts/events_alerts.h"

#include <QDateTime>
#include <QLocale>
#include <gtest/gtest.h>

using namespace kvl;

// gtest looks up PrintTo next to the printed type, so this makes failed QString comparisons show
// as quoted text rather than raw bytes.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

TEST(EventLogLines, ImageOfEachCode)
{
    // Codes that have no image of their own, such as 0x24, 0x2F, 0 and 0xFF, are expected to give
    // image index 0.
    const std::pair<int, int> images[] = {
        {1, 15}, {2, 25}, {3, 17}, {4, 16}, {5, 1}, {6, 9}, {7, 1}, {8, 9}, {9, 19},
        {0x1F, 4}, {0x23, 4}, {0x29, 4}, {0x31, 4}, {0x24, 0}, {0x2F, 0},
        {0x80, 10}, {0x81, 9}, {0x82, 1}, {0xF0, 20}, {0xF1, 21}, {0xF2, 15}, {0xF3, 15},
        {0, 0}, {0xFF, 0},
    };
    for (const auto &[code, image] : images)
        EXPECT_EQ(EventCodeToImageIndex(code), image) << code;
}

TEST(EventLogLines, ViewRowsNewestFirst)
{
    // The list is oldest first, so row index 0 is the last line and index 2 the first; the second
    // line's "xy" is no hex code and must still give a row, with image 0.
    const QStringList lines = {
        QStringLiteral("20260115 100000 01 Host online  // Front desk - srv1 (61230)"),
        QStringLiteral("20260115 100500 xy not a code // srv2"),
        QStringLiteral("20260115 101000 F0 --- Monitoring started ---"),
    };
    const TEventLogRow newest = GlobalLogRow(lines, 0);
    EXPECT_EQ(newest.Caption, QStringLiteral("--- Monitoring started ---"));
    EXPECT_EQ(newest.ImageIndex, 20);
    // A line with no "//" part gives an empty host label.
    EXPECT_TRUE(newest.HostLabel.isEmpty());

    const TEventLogRow bad = GlobalLogRow(lines, 1);
    EXPECT_EQ(bad.ImageIndex, 0);
    EXPECT_EQ(bad.HostLabel, QStringLiteral("srv2"));

    const TEventLogRow oldest = GlobalLogRow(lines, 2);
    // The caption stops where the label part begins, and the spaces in front of it are kept.
    EXPECT_EQ(oldest.Caption, QStringLiteral("Host online  "));
    EXPECT_EQ(oldest.HostLabel, QStringLiteral("Front desk - srv1 (61230)"));
    EXPECT_EQ(oldest.ImageIndex, 15);
    EXPECT_EQ(oldest.TimeText, DisplayDateTimeText(QDateTime(QDate(2026, 1, 15), QTime(10, 0))));

    // A host row takes the whole text after the 19-character stamp-and-code prefix without
    // splitting off a label, and an index past the end gives an empty row.
    EXPECT_EQ(HostLogRow(lines, 2).Caption, lines.first().mid(19));
    EXPECT_TRUE(HostLogRow(lines, 3).Caption.isEmpty());
    EXPECT_EQ(StampToDisplayText(QStringLiteral("not a time")), QStringLiteral("not a time"));
}

// A stamp shows as the same date and time read as a local date-time would, in the locale
// of the moment; anything that is no such stamp shows as it stands.
TEST(EventLogLines, StampsShowInTheLocaleOfTheMoment)
{
    const struct {
        const char *Stamp;
        QDateTime Time; // invalid: the stamp shows unchanged
    } cases[] = {
        {"20260115 093000", QDateTime(QDate(2026, 1, 15), QTime(9, 30))},
        {"20241231 235959", QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))},
        {"20240229 000000 05 with text after it", QDateTime(QDate(2024, 2, 29), QTime(0, 0))},
        {"20250229 100000", {}}, // no such day
        {"20260115 240000", {}},
        {"20260115 106000", {}},
        {"20260115-093000", {}},
        {"2026011 0930000", {}},
        {"20260115 0930", {}},
        {"2026O115 093000", {}},
        {"", {}},
    };
    // Returning to the C locale after German checks that each call uses the default locale set at
    // that moment, not the one in force at the first call.
    for (const QLocale &locale : {QLocale::c(), QLocale(QLocale::German, QLocale::Germany), QLocale::c()}) {
        QLocale::setDefault(locale);
        for (const auto &c : cases) {
            const QString stamp = QString::fromLatin1(c.Stamp);
            EXPECT_EQ(StampToDisplayText(stamp), c.Time.isValid() ? DisplayDateTimeText(c.Time) : stamp)
                << c.Stamp << ' ' << locale.name().toStdString();
        }
    }
    // Unless the German and C texts differ, the loop above would pass even if the locale were
    // ignored; the test ends with the default set back to C.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString german = StampToDisplayText(QStringLiteral("20260115 093000"));
    QLocale::setDefault(QLocale::c());
    EXPECT_NE(StampToDisplayText(QStringLiteral("20260115 093000")), german);
}

TEST(EventLogLines, Limits)
{
    // 1000 gives 999, while 1 and negative counts give 1.
    EXPECT_EQ(HostLogLimit(1000), 999);
    EXPECT_EQ(HostLogLimit(1), 1);
    EXPECT_EQ(HostLogLimit(-5), 1);
    const struct {
        int pollCount;
        int eventCount;
        int limit;
    } cases[] = {{3, 1000, 2999}, {0, 1000, 99999}, {200, 1000, 99999}, {4, 0, 7}, {1 << 20, 1 << 20, 99999}};
    for (const auto &c : cases)
        EXPECT_EQ(GlobalLogLimit(c.pollCount, c.eventCount), c.limit) << c.pollCount << " x " << c.eventCount;
}

TEST(EventLogLines, EventTimeFromTheAgentStampOrTheClock)
{
    const QDateTime now(QDate(2026, 1, 15), QTime(10, 1, 2));
    // A 14-digit agent stamp is split after the date; 13 digits or an empty stamp fall back to the
    // given clock time.
    EXPECT_EQ(EventTimeText(QStringLiteral("20260114235959"), now), QStringLiteral("20260114 235959"));
    EXPECT_EQ(EventTimeText(QStringLiteral("2026011423595"), now), QStringLiteral("20260115 100102"));
    EXPECT_EQ(EventTimeText(QString(), now), QStringLiteral("20260115 100102"));
}

TEST(EventLogLines, SameDayLookup)
{
    const QString text = QStringLiteral("08 Hot. Drive #0 M, S/N: AB");
    struct Case {
        const char *name;
        QStringList lines;
        bool logged;
    };
    // As these cases expect, the search walks back from the last line: lines dated after the day
    // and older lines with codes 03 or 04 are passed over, and any other older line ends it with
    // false.
    const Case cases[] = {
        {"logged today", {QStringLiteral("20260115 090000 ") + text + QStringLiteral(" details")}, true},
        {"yesterday", {QStringLiteral("20260114 090000 ") + text + QStringLiteral(" details")}, false},
        {"older drive changes are passed over",
         {QStringLiteral("20260115 090000 ") + text + QStringLiteral(" details"),
          QStringLiteral("20260114 235900 03 New drive"), QStringLiteral("20260113 235900 04 Drive removed")},
         true},
        {"an older line of another code ends the search",
         {QStringLiteral("20260115 090000 ") + text + QStringLiteral(" details"),
          QStringLiteral("20260114 235900 02 Host went offline")},
         false},
        {"later dates are passed over",
         {QStringLiteral("20260115 090000 ") + text + QStringLiteral(" details"),
          QStringLiteral("20260116 000100 01 Host online ")},
         true},
        {"a serial that begins like another is another drive",
         {QStringLiteral("20260115 090000 08 Hot. Drive #1 M, S/N: ABC details")},
         false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsLoggedOnDate(c.lines, QStringLiteral("20260115 120000"), text), c.logged) << c.name;
}

TEST(EventLogLines, AlertTextDropsTheCode)
{
    // A leading two-character hex code and its space are dropped, FF included, while "Ho" is no
    // code, so "Hot drive" stays whole.
    EXPECT_EQ(AlertTextOf(QStringLiteral("08 Hot")), QStringLiteral("Hot"));
    EXPECT_EQ(AlertTextOf(QStringLiteral("FF Hot")), QStringLiteral("Hot"));
    EXPECT_EQ(AlertTextOf(QStringLiteral("Hot drive")), QStringLiteral("Hot drive"));
    // An empty middle argument leaves just the text, ", Host : " and the host.
    EXPECT_EQ(BuildAlertText(QStringLiteral("Host online"), QString(), QStringLiteral("srv1")),
              QStringLiteral("Host online, Host : srv1"));
}
