/*
 * Exercises the stand-alone rules behind the host configuration editor: captions, text ids, the
 * e-mail check, agent port entry, hot keys, control enabling, the colour preview ramp, the disk
 * grid toggles and the lists rebuilt from a host. The toggles change a vector of rows built by Row
 * and return a TDiskEdit, which DiskEditTextId turns into a message id.
 */
#include "hostconfig/model/editor_rules.h"

#include <gtest/gtest.h>

using namespace kvl;

namespace {

QString Q(const char *text)
{
    return QString::fromUtf8(text);
}

TDiskRow Row(int number, bool checked, bool tray = false)
{
    TDiskRow row;
    row.DiskNumber = number;
    row.StatusWindow = checked;
    row.TrayIcon = tray;
    return row;
}

} // namespace

TEST(EditorRules, Caption)
{
    // The version follows after three spaces, in brackets; without a version the brackets are left
    // out as well.
    EXPECT_EQ(HostConfigCaption(Q("Configuration"), Q("PC1 (61230)"), Q("5.20")),
              Q("Configuration : PC1 (61230)   [5.20]"));
    EXPECT_EQ(HostConfigCaption(Q("Configuration"), Q("PC1"), QString()), Q("Configuration : PC1"));
    EXPECT_EQ(PageListCaption(Q(" &Status Window  ")), Q(" Status Window"));
}

TEST(EditorRules, FrequencyTextsNameEveryStep)
{
    // The ids run in two consecutive blocks: steps 0 to 9 give 246 to 255, and steps 10 to 14 give
    // 627 to 631.
    EXPECT_EQ(FrequencyTextId(0), 246);
    EXPECT_EQ(FrequencyTextId(9), 255);
    EXPECT_EQ(FrequencyTextId(10), 627);
    EXPECT_EQ(FrequencyTextId(14), 631);
}

TEST(EditorRules, EmailCheckNamesTheLastMissingField)
{
    // A result of 0 means complete; otherwise it is the id of a missing field, and a single space
    // counts as missing. User and password go together: both empty passes, a password alone
    // expects 137 and a user alone 138. With several fields missing, the one checked last wins, as
    // the final case shows.
    struct TCase {
        const char *sender, *recipient, *server, *user, *password;
        int missing;
    } cases[] = {
        {"a@x", "b@x", "smtp", "", "", 0},
        {"a@x", "b@x", "smtp", "u", "p", 0},
        {"", "b@x", "smtp", "", "", 133},
        {"a@x", " ", "smtp", "", "", 134},
        {"", "b@x", "", "", "", 135},   // the server is checked after the sender
        {"a@x", "b@x", "smtp", "u", " ", 138},
        {"a@x", "b@x", "smtp", "", "p", 137},
        {"", "", "", "", "p", 137},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(VerifyEmailConfiguration(Q(c.sender), Q(c.recipient), Q(c.server), Q(c.user), Q(c.password)), c.missing)
            << c.sender << "|" << c.recipient << "|" << c.server << "|" << c.user << "|" << c.password;
    EXPECT_EQ(EmailFieldName(Q("SMTP server:")), Q("SMTP server"));
    EXPECT_EQ(EmailFieldName(Q(" Sender e-mail: (x)")), Q("Sender e-mail"));
}

TEST(EditorRules, AgentPortsFrom1024To65535AndChanged)
{
    // An entry is taken only when it is a plain decimal from 1024 to 65535 that differs from the
    // current port 61230. Surrounding spaces are trimmed, while signs and hex prefixes are
    // refused.
    struct TCase {
        const char *entry;
        bool taken;
        const char *port;
    } cases[] = {
        {"1023", false, ""}, {"1024", true, "1024"}, {"65535", true, "65535"}, {"65536", false, ""},
        {"abc", false, ""},  {"", false, ""},        {"61230", false, ""},     {" 2000 ", true, "2000"},
        {"-5", false, ""},   {"0x500", false, ""},
    };
    for (const TCase &c : cases) {
        QString port;
        EXPECT_EQ(TakeAgentPort(Q(c.entry), Q("61230"), port), c.taken) << c.entry;
        if (c.taken) {
            EXPECT_EQ(port, Q(c.port));
        }
    }
}

TEST(EditorRules, HotKeyPositionsAndModifiers)
{
    // F1 to F10 (0x70 to 0x79) take positions 0 to 9, digits take 10 to 19 and capital letters 20
    // to 45. F11, lower-case letters and 0 have no position.
    struct TCase {
        int code;
        int position;
    } cases[] = {{0x70, 0}, {0x79, 9}, {0x7A, -1}, {'0', 10}, {'9', 19}, {'A', 20}, {'Z', 45}, {'a', -1}, {0, -1}};
    for (const TCase &c : cases)
        EXPECT_EQ(HotKeyListPosition(c.code), c.position) << c.code;
    EXPECT_EQ(HotKeyListNames().at(HotKeyListPosition('Q')), Q("Q"));
    EXPECT_EQ(HotKeyListNames().at(HotKeyListPosition(0x75)), Q("F6"));
    // The value is a bit set: 3 sets Ctrl and Alt, and 12 sets Shift and Win.
    const THotKeyBoxes controlAlt = HotKeyBoxes(3);
    EXPECT_TRUE(controlAlt.Ctrl && controlAlt.Alt && !controlAlt.Shift && !controlAlt.Win);
    const THotKeyBoxes shiftWin = HotKeyBoxes(12);
    EXPECT_TRUE(!shiftWin.Ctrl && !shiftWin.Alt && shiftWin.Shift && shiftWin.Win);
}

TEST(EditorRules, EnablingRules)
{
    // CustomSelect needs the first two flags together; the third flag alone enables the net-send
    // fields, and the fourth alone the mail options.
    EXPECT_EQ(MessageEnabling(false, true, false, false).CustomMessage, false);
    EXPECT_EQ(MessageEnabling(false, true, false, false).CustomSelect, false);
    EXPECT_EQ(MessageEnabling(true, false, false, false).CustomSelect, false);
    EXPECT_EQ(MessageEnabling(true, true, false, false).CustomSelect, true);
    EXPECT_EQ(MessageEnabling(false, false, true, false).NetSendFields, true);
    EXPECT_EQ(MessageEnabling(false, false, false, true).MailOptions, true);

    EXPECT_FALSE(ClockEnabling(false, true).StartupAndAt);
    EXPECT_FALSE(ClockEnabling(false, true).TimeField);
    EXPECT_TRUE(ClockEnabling(true, false).StartupAndAt);
    EXPECT_FALSE(ClockEnabling(true, false).TimeField);
    EXPECT_TRUE(ClockEnabling(true, true).TimeField);

    // The second flag alone enables the log-out box; the minutes need the first and third flags
    // together.
    EXPECT_FALSE(ProtectionEnabling(false, false, true).LogOutBox);
    EXPECT_FALSE(ProtectionEnabling(false, false, true).Minutes);
    EXPECT_TRUE(ProtectionEnabling(false, true, false).LogOutBox);
    EXPECT_FALSE(ProtectionEnabling(true, false, false).Minutes);
    EXPECT_TRUE(ProtectionEnabling(true, false, true).Minutes);
}

TEST(EditorRules, ColourPreviewFallsByAThirdOfAStepPerRow)
{
    // The expected values fit a fall of 0.35 per row, rounded and held at 0. So 200 - 3.5 = 196.5
    // gives 197, 10 - 7 = 3, and 10 - 9.8 = 0.2 gives 0; a negative input also gives 0.
    EXPECT_EQ(PreviewComponent(200, 0), 200);
    EXPECT_EQ(PreviewComponent(200, 10), 197); // 196.5 rounds up
    EXPECT_EQ(PreviewComponent(10, 28), 0);    // 0.2 rounds down
    EXPECT_EQ(PreviewComponent(10, 29), 0);
    EXPECT_EQ(PreviewComponent(10, 20), 3);
    EXPECT_EQ(PreviewComponent(0, 0), 0);
    EXPECT_EQ(PreviewComponent(-1, 0), 0);
}

TEST(EditorRules, TheLastCheckedDiskStaysChecked)
{
    // With row 0 as the only checked row, clearing it is refused and it stays checked; once row 1
    // is checked, row 0 may be cleared. An index outside the rows changes nothing.
    std::vector<TDiskRow> rows = {Row(0, true), Row(1, false)};
    EXPECT_EQ(ToggleStatusWindow(rows, 0), TDiskEdit::RefusedLastChecked);
    EXPECT_TRUE(rows[0].StatusWindow);
    EXPECT_EQ(ToggleStatusWindow(rows, 1), TDiskEdit::Changed);
    EXPECT_EQ(ToggleStatusWindow(rows, 0), TDiskEdit::Changed);
    EXPECT_FALSE(rows[0].StatusWindow);
    EXPECT_EQ(ToggleStatusWindow(rows, 5), TDiskEdit::Unchanged);
    EXPECT_EQ(DiskEditTextId(TDiskEdit::RefusedLastChecked), 26);
}

TEST(EditorRules, ActivityIconsNeedWindows2000AndADiskNumber)
{
    std::vector<TDiskRow> rows = {Row(0, true), Row(-1, false)};
    // A version below 5.0, or no version at all, is refused and the box stays off; 5.0 itself is
    // enough.
    EXPECT_EQ(ToggleActivityIcon(rows, 0, Q("4.0")), TDiskEdit::RefusedOldWindows);
    EXPECT_FALSE(rows[0].ActivityIcon);
    EXPECT_EQ(ToggleActivityIcon(rows, 0, Q("")), TDiskEdit::RefusedOldWindows);
    EXPECT_EQ(ToggleActivityIcon(rows, 0, Q("10.0")), TDiskEdit::Changed); // "10.0" is later than "5.0"
    EXPECT_TRUE(rows[0].ActivityIcon);
    EXPECT_EQ(ToggleActivityIcon(rows, 0, Q("5.0")), TDiskEdit::Changed);
    EXPECT_FALSE(rows[0].ActivityIcon);
    EXPECT_EQ(ToggleActivityIcon(rows, 1, Q("6.1")), TDiskEdit::RefusedNoNumber);
    EXPECT_FALSE(rows[1].ActivityIcon);
    // Only switching total activity on needs the newer version; switching it off is allowed on
    // 4.0.
    EXPECT_EQ(SetTotalActivity(true, Q("4.0")), TDiskEdit::RefusedOldWindows);
    EXPECT_EQ(SetTotalActivity(false, Q("4.0")), TDiskEdit::Changed);
    EXPECT_EQ(DiskEditTextId(TDiskEdit::RefusedOldWindows), 269);
    EXPECT_EQ(DiskEditTextId(TDiskEdit::RefusedNoNumber), 443);
}

TEST(EditorRules, TrayIconsByDoubleClick)
{
    std::vector<TDiskRow> rows = {Row(0, true, true), Row(1, true, false)};
    EXPECT_EQ(ToggleTrayIcon(rows, 1, true), TDiskEdit::Unchanged);  // only the highest shows
    EXPECT_FALSE(rows[1].TrayIcon);
    EXPECT_EQ(ToggleTrayIcon(rows, 0, false), TDiskEdit::Unchanged); // the last visible stays
    EXPECT_TRUE(rows[0].TrayIcon);
    // With the third argument false the toggle applies. Once row 1 shows too, row 0 is no longer
    // the last visible icon and may be hidden.
    EXPECT_EQ(ToggleTrayIcon(rows, 1, false), TDiskEdit::Changed);
    EXPECT_EQ(ToggleTrayIcon(rows, 0, false), TDiskEdit::Changed);
    EXPECT_FALSE(rows[0].TrayIcon);
    EXPECT_TRUE(rows[1].TrayIcon);
}

TEST(EditorRules, ActionsListsRefilledFromTheHost)
{
    EXPECT_EQ(BurnDriveEntries(Q("dE")), (QStringList{Q("D:"), Q("E:")}));
    TConfigHost host;
    host.Drives = {{2, Q("B"), {}, {}, 30, 200}, {0, Q("A"), {}, {}, 30, 100}, {40, Q("Far"), {}, {}, 30, 1}};
    std::vector<TSelfTestDisk> rows = RebuildSelfTestDisks(host, {});
    ASSERT_EQ(rows.size(), 2u);  // disk numbers 0 to 31, in number order
    EXPECT_EQ(rows[0].Caption, Q("#0 A (100 MB)"));
    EXPECT_EQ(rows[1].Caption, Q("#2 B (200 MB)"));
    rows[1].Checked = true;
    // Disk 0 goes; the check of disk 2 follows its number, not its position.
    host.Drives.erase(host.Drives.begin() + 1);
    rows = RebuildSelfTestDisks(host, rows);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].DiskNumber, 2);
    EXPECT_TRUE(rows[0].Checked);
}
