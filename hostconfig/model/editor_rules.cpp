/*
 * Holds the editor's page rules that need no widget: text ids for pages and frequency steps,
 * caption formatting, which controls a set of switches enables, font and preview arithmetic, and
 * hot-key encoding. It also holds the port and e-mail checks and the edits to the drive table. The
 * Toggle functions change a TDiskRow vector in place and return a TDiskEdit, which DiskEditTextId
 * turns into a message id, or 0 when there is nothing to show. Windows-version checks go through
 * VersionAtLeast, and the self-test list is rebuilt from the host snapshot through
 * CorrectDriveIndex.
 */
#include "hostconfig/model/editor_rules.h"

#include "hostconfig/model/config_routines.h"

#include <algorithm>
#include <cmath>

namespace kvl {

int ConfigPageTextId(int row)
{
    // Holds one id per page row in list order. A row outside the table gives 0.
    static const int ids[ConfigPageCount] = {8, 14, 27, 346, 127, 337, 130, 178, 244, 306, 303, 100500, 471};
    return row >= 0 && row < ConfigPageCount ? ids[row] : 0;
}

QString PageListCaption(const QString &text)
{
    QString caption = text;
    // Every ampersand mnemonic marker is removed, then the text is trimmed and one leading blank
    // is added: "&General " becomes " General".
    caption.remove(QLatin1Char('&'));
    return QLatin1Char(' ') + caption.trimmed();
}

QString HostConfigCaption(const QString &configurationWord, const QString &hostLabel, const QString &agentVersion)
{
    QString caption = configurationWord + QStringLiteral(" : ") + hostLabel;
    if (!agentVersion.isEmpty())
        caption += QStringLiteral("   [") + agentVersion + QLatin1Char(']');
    return caption;
}

int FrequencyTextId(int step)
{
    step = std::clamp(step, 0, FrequencyStepCount - 1);
    // Out-of-range steps are clamped first. Steps 0..9 map to 246..255, and later steps to 617 +
    // step, so step 10 gives 627.
    return step < 10 ? 246 + step : 617 + step;
}

TMessageEnabling MessageEnabling(bool displayOnScreen, bool displayCustom, bool netSend, bool sendEmail)
{
    // The custom-message control needs display on screen as well as its own switch. NETSEND and
    // e-mail each follow only their own switch.
    return {displayOnScreen, displayOnScreen && displayCustom, netSend, sendEmail};
}

TClockEnabling ClockEnabling(bool atomicClock, bool at)
{
    return {atomicClock, atomicClock && at};
}

TProtectionEnabling ProtectionEnabling(bool passMain, bool passConf, bool logOut)
{
    // The log-out control is enabled only when a password box is on and log-out is on too.
    const bool box = passMain || passConf;
    return {box, box && logOut};
}

int PreviewComponent(int component, int y)
{
    // Each component fades by 0.35 per unit of y: component 200 at y 100 gives 165. Once the fall
    // reaches the component, the result is 0.
    const double fall = 0.35 * y;
    return component > fall ? int(std::lround(component - fall)) : 0;
}

int ClampFontSize(int size)
{
    return std::clamp(size, 7, 28);
}

THotKeyBoxes HotKeyBoxes(int modifiers)
{
    // Bit 2 drives the first box and bit 1 the second, then bits 4 and 8 drive the last two.
    // Modifiers 3 therefore checks the first two boxes.
    return {(modifiers & 2) != 0, (modifiers & 1) != 0, (modifiers & 4) != 0, (modifiers & 8) != 0};
}

int HotKeyListPosition(int keyCode)
{
    // The positions follow HotKeyListNames: 0x70..0x79 give F1..F10 at 0..9, '0' (0x30) minus 0x26
    // gives 10, and 'A' (0x41) minus 0x2D gives 20. Any other code has no entry.
    if (keyCode >= 0x70 && keyCode <= 0x79)
        return keyCode - 0x70;
    if (keyCode >= '0' && keyCode <= '9')
        return keyCode - 0x26;
    if (keyCode >= 'A' && keyCode <= 'Z')
        return keyCode - 0x2D;
    return -1;
}

const QStringList &HotKeyListNames()
{
    // The lambda fills the 46 names once: F1..F10, then the digits, then the letters.
    static const QStringList names = [] {
        QStringList list;
        for (int i = 1; i <= 10; ++i)
            list << QStringLiteral("F%1").arg(i);
        for (char c = '0'; c <= '9'; ++c)
            list << QString(QLatin1Char(c));
        for (char c = 'A'; c <= 'Z'; ++c)
            list << QString(QLatin1Char(c));
        return list;
    }();
    return names;
}

bool TakeAgentPort(const QString &entry, const QString &oldPort, QString &port)
{
    bool ok = false;
    // Leading and trailing blanks are ignored, and text that is not an integer fails.
    const int value = entry.trimmed().toInt(&ok);
    // Ports below 1024 need privileges the agent does not run with.
    if (!ok || value < 1024 || value > 65535)
        return false;
    const QString text = QString::number(value);
    // The new port is compared in its normalised form, so "061220" against an old "61220" counts
    // as unchanged. On false, port is left untouched; it is written only on true.
    if (text == oldPort.trimmed())
        return false;
    port = text;
    return true;
}

int VerifyEmailConfiguration(const QString &sender, const QString &recipient, const QString &server,
                             const QString &user, const QString &password)
{
    // The checks run in this order and each failing one overwrites missing, so the last failing
    // check decides the id, and 0 means all passed. A user without a password gives 138, and a
    // password without a user gives 137.
    int missing = 0;
    if (sender.trimmed().isEmpty())
        missing = 133;
    if (recipient.trimmed().isEmpty())
        missing = 134;
    if (server.trimmed().isEmpty())
        missing = 135;
    if (!user.trimmed().isEmpty() && password.trimmed().isEmpty())
        missing = 138;
    if (!password.trimmed().isEmpty() && user.trimmed().isEmpty())
        missing = 137;
    return missing;
}

QString EmailFieldName(const QString &label)
{
    // Keeps the text before the first colon, trimmed, so "Server :" gives "Server". A label
    // without a colon is kept whole.
    const qsizetype colon = label.indexOf(QLatin1Char(':'));
    return (colon >= 0 ? label.left(colon) : label).trimmed();
}

int DiskEditTextId(TDiskEdit edit)
{
    switch (edit) {
    case TDiskEdit::RefusedLastChecked:
        return 26;
    case TDiskEdit::RefusedOldWindows:
        return 269;
    case TDiskEdit::RefusedNoNumber:
        return 443;
    default:
        // Any other result, including Changed and Unchanged, has no message and gives 0.
        return 0;
    }
}

TDiskEdit ToggleStatusWindow(std::vector<TDiskRow> &rows, size_t row)
{
    if (row >= rows.size())
        return TDiskEdit::Unchanged;
    TDiskRow &r = rows[row];
    // Unchecking is refused while this is the only checked row, so at least one drive stays in the
    // status window. Checking is never refused.
    if (r.StatusWindow) {
        const auto checked = std::count_if(rows.begin(), rows.end(), [](const TDiskRow &d) { return d.StatusWindow; });
        if (checked <= 1)
            return TDiskEdit::RefusedLastChecked;
    }
    r.StatusWindow = !r.StatusWindow;
    return TDiskEdit::Changed;
}

TDiskEdit ToggleActivityIcon(std::vector<TDiskRow> &rows, size_t row, const QString &windowsVersion)
{
    if (row >= rows.size())
        return TDiskEdit::Unchanged;
    TDiskRow &r = rows[row];
    // Before Windows 5.0 the icon is forced off even though the edit is refused, so no leftover on
    // state remains.
    if (!VersionAtLeast(windowsVersion, QStringLiteral("5.0"))) {
        r.ActivityIcon = false;
        return TDiskEdit::RefusedOldWindows;
    }
    if (r.ActivityIcon) {
        r.ActivityIcon = false;
        return TDiskEdit::Changed;
    }
    // Only turning the icon on needs a disk number; turning it off works for any row.
    if (r.DiskNumber < 0)
        return TDiskEdit::RefusedNoNumber;
    r.ActivityIcon = true;
    return TDiskEdit::Changed;
}

TDiskEdit ToggleTrayIcon(std::vector<TDiskRow> &rows, size_t row, bool onlyHighest)
{
    // While only the highest drive is shown, the tray choices are locked and nothing changes.
    if (row >= rows.size() || onlyHighest)
        return TDiskEdit::Unchanged;
    TDiskRow &r = rows[row];
    if (!r.TrayIcon) {
        r.TrayIcon = true;
        return TDiskEdit::Changed;
    }
    // The last visible tray icon cannot be hidden. That refusal reports Unchanged rather than a
    // message.
    const auto visible = std::count_if(rows.begin(), rows.end(), [](const TDiskRow &d) { return d.TrayIcon; });
    if (visible <= 1)
        return TDiskEdit::Unchanged;
    r.TrayIcon = false;
    return TDiskEdit::Changed;
}

TDiskEdit SetTotalActivity(bool on, const QString &windowsVersion)
{
    // Turning total activity off is always accepted; only turning it on needs version 5.0 or
    // later.
    if (on && !VersionAtLeast(windowsVersion, QStringLiteral("5.0")))
        return TDiskEdit::RefusedOldWindows;
    return TDiskEdit::Changed;
}

QStringList BurnDriveEntries(const QString &opticalDriveLetters)
{
    QStringList entries;
    // Each character becomes one upper-cased drive entry: "de" gives "D:" and "E:".
    for (const QChar c : opticalDriveLetters)
        entries << c.toUpper() + QLatin1Char(':');
    return entries;
}

std::vector<TSelfTestDisk> RebuildSelfTestDisks(const TConfigHost &host, const std::vector<TSelfTestDisk> &before)
{
    std::vector<TSelfTestDisk> rows;
    // Disk numbers 0..31 are probed in order, so the rows come out sorted by disk number, and
    // drives numbered outside that range are left out.
    for (int n = 0; n < 32; ++n) {
        const int index = CorrectDriveIndex(host, n);
        if (index < 0)
            continue;
        const TConfigDrive &drive = host.Drives[size_t(index)];
        TSelfTestDisk row;
        row.DiskNumber = n;
        // Caption example: disk 1, model M and 476940 MB give "#1 M (476940 MB)".
        row.Caption = QStringLiteral("#%1 %2 (%3 MB)").arg(n).arg(drive.Model).arg(drive.TotalSize);
        // A disk stays checked when any earlier row with the same number was checked, and disks
        // not seen before start unchecked.
        row.Checked = std::any_of(before.begin(), before.end(),
                                  [n](const TSelfTestDisk &old) { return old.Checked && old.DiskNumber == n; });
        rows.push_back(row);
    }
    return rows;
}

} // namespace kvl
