/*
 * Moves the HDD section's per-disk lists between the ini file and the editor's rows. MakeDiskRows
 * builds the rows from the host's drives, LoadDiskLists marks them from Sensors, NoTrayIcon,
 * ForceTrayIcon and PerfTrayIcon, and SaveDiskLists writes the marks back. Sensors holds one comma
 * field per disk number 0 to 31, the tray lists hold quoted identities, and PerfTrayIcon holds
 * identities separated by backslashes. Saving rewrites only the parts belonging to the rows' disks
 * and keeps every other entry.
 */
#include "hostconfig/model/hdd_lists.h"

#include "foundation/fields.h"
#include "foundation/ini_file.h"
#include "hostconfig/model/config_routines.h"

namespace kvl {

namespace {

const QString kHdd = QStringLiteral("HDD");
const QString kSensors = QStringLiteral("Sensors");
const QString kNoTrayIcon = QStringLiteral("NoTrayIcon");
const QString kForceTrayIcon = QStringLiteral("ForceTrayIcon");
const QString kPerfTrayIcon = QStringLiteral("PerfTrayIcon");
constexpr int kSensorCount = 32;

QString QuoteUnlessQuoted(const QString &text)
{
    // Text that already starts with a quote is left as it is, so a list read again does not gain a
    // second pair of quotes.
    return text.startsWith(QLatin1Char('"')) ? text : QLatin1Char('"') + text + QLatin1Char('"');
}

QStringList PerfEntries(const QString &list)
{
    // QString::split of an empty string yields one empty entry; returning no entries keeps an
    // empty identity from matching it.
    return list.isEmpty() ? QStringList() : list.split(QLatin1Char('\\'));
}

} // namespace

std::vector<TDiskRow> MakeDiskRows(const TConfigHost &host)
{
    std::vector<TDiskRow> rows;
    rows.reserve(host.Drives.size());
    for (const TConfigDrive &drive : host.Drives) {
        TDiskRow row;
        row.DiskNumber = drive.DiskNumber;
        row.Name = QStringLiteral("%1 (%2 MB)").arg(drive.Model).arg(drive.TotalSize);
        row.Temperature = drive.Temperature;
        row.Identity = DriveIdentifier(host, drive.DiskNumber);
        rows.push_back(row);
    }
    return rows;
}

QString DefaultSensorList()
{
    QStringList entries;
    for (int n = 0; n < kSensorCount; ++n)
        entries << QStringLiteral("Y%1ICOND").arg(n);
    return entries.join(QLatin1Char(','));
}

void LoadDiskLists(const IniFile &ini, const QString &windowsVersion, std::vector<TDiskRow> &rows)
{
    const QString defaults = DefaultSensorList();
    QString noTray, forceTray, positions;
    // When NoTrayIcon exists, field positions come from the default list, so field i stands for
    // disk i-1, while the Y/N marks still come from the stored Sensors. Without NoTrayIcon, the
    // stored Sensors give both.
    if (ini.ValueExists(kHdd, kNoTrayIcon)) {
        noTray = QuoteUnlessQuoted(ini.ReadString(kHdd, kNoTrayIcon).toUpper());
        forceTray = QuoteUnlessQuoted(ini.ReadString(kHdd, kForceTrayIcon).toUpper());
        positions = defaults;
    } else {
        positions = ini.ReadString(kHdd, kSensors, defaults);
    }
    const QString values = ini.ReadString(kHdd, kSensors, defaults);
    const int count = CountFields(positions);

    bool anyChecked = false;
    for (TDiskRow &row : rows) {
        row.StatusWindow = row.TrayIcon = row.ActivityIcon = false;
        const QString number = QString::number(row.DiskNumber);
        // Fields are numbered from 1. A field belongs to the row when its text between the first
        // character and "ICON" equals the disk number, as "Y3ICOND" does for disk 3; only the
        // first such field is used.
        for (int i = 1; i <= count; ++i) {
            const QString field = GetField(positions, i);
            const qsizetype icon = field.indexOf(QLatin1String("ICON"));
            const QString cut = icon >= 0 ? field.left(icon) : field;
            if (cut.mid(1) != number)
                continue;
            row.StatusWindow = GetField(values, i).startsWith(QLatin1Char('Y'));
            const QString rest = field.mid(1);
            // For an ICOND field, the icon is hidden when the quoted, upper-cased identity is in
            // NoTrayIcon. Otherwise it shows when a temperature above -1 is reported or the
            // identity is in ForceTrayIcon.
            if (rest.contains(QLatin1String("ICOND"))) {
                const QString quoted = QuoteField(row.Identity.toUpper());
                row.TrayIcon = !noTray.contains(quoted) && (row.Temperature > -1 || forceTray.contains(quoted));
            } else {
                // Any other field shows the tray icon only when it contains "ICON".
                row.TrayIcon = rest.contains(QLatin1String("ICON"));
            }
            break;
        }
        anyChecked = anyChecked || row.StatusWindow;
    }
    // At least one disk is always shown in the status window.
    if (!anyChecked)
        for (TDiskRow &row : rows)
            row.StatusWindow = true;

    // Activity icons are marked only for a host version of 5.0 or later, and PerfTrayIcon
    // identities are matched with letter case.
    const bool activity = VersionAtLeast(windowsVersion, QStringLiteral("5.0"));
    const QStringList perf = PerfEntries(ini.ReadString(kHdd, kPerfTrayIcon));
    for (TDiskRow &row : rows) {
        row.ActivitySupported = activity;
        row.ActivityIcon = activity && perf.contains(row.Identity);
    }
}

bool RemoveListEntry(QString &list, const QString &entry)
{
    // Example: with list "\"A\",\"B\"," and entry "\"A\"", the match is at 0 and length 4 covers
    // the quoted entry and its comma. The next character is a quote, so the list becomes "\"B\",".
    const qsizetype at = list.indexOf(entry, 0, Qt::CaseInsensitive);
    if (at < 0 || entry.isEmpty())
        return false;
    qsizetype length = entry.size() + 1;
    if (at + length < list.size() && list.at(at + length) == QLatin1Char(','))
        ++length;
    list.remove(at, length);
    return true;
}

void SaveDiskLists(IniFile &ini, const std::vector<TDiskRow> &rows)
{
    QString sensors = ini.ReadString(kHdd, kSensors, DefaultSensorList());
    // A Sensors value without exactly 32 fields is replaced by the default, so field n+1 exists
    // for every disk n that is written.
    if (CountFields(sensors) != kSensorCount)
        sensors = DefaultSensorList();
    for (const TDiskRow &row : rows)
        if (row.DiskNumber >= 0 && row.DiskNumber < kSensorCount)
            sensors = SetField(sensors,
                               QStringLiteral("%1%2ICOND").arg(row.StatusWindow ? QLatin1Char('Y') : QLatin1Char('N')).arg(row.DiskNumber),
                               row.DiskNumber + 1);
    ini.WriteString(kHdd, kSensors, sensors);

    QString noTray = ini.ReadString(kHdd, kNoTrayIcon);
    QString forceTray = ini.ReadString(kHdd, kForceTrayIcon);
    // Each non-empty list gets a trailing comma, so that every entry, the last one too, is
    // followed by a comma for RemoveListEntry and the appends below.
    for (QString *list : {&noTray, &forceTray})
        if (!list->isEmpty())
            *list = QuoteUnlessQuoted(*list) + QLatin1Char(',');
    for (const TDiskRow &row : rows) {
        const QString quoted = QuoteField(row.Identity);
        // Removed in any letter case, as loading matches them.
        while (RemoveListEntry(noTray, quoted)) {}
        while (RemoveListEntry(forceTray, quoted)) {}
        // An identity goes into a list only where its mark differs from what the temperature alone
        // gives. NoTrayIcon takes a hidden icon of a disk with a known temperature, ForceTrayIcon
        // takes a shown icon without one, and all other rows stay out of both.
        if (!row.TrayIcon && row.TemperatureKnown())
            noTray += quoted + QLatin1Char(',');
        else if (row.TrayIcon && !row.TemperatureKnown())
            forceTray += quoted + QLatin1Char(',');
    }
    // Drops the separator left after the last entry.
    for (QString *list : {&noTray, &forceTray})
        if (list->endsWith(QLatin1Char(',')))
            list->chop(1);
    ini.WriteString(kHdd, kNoTrayIcon, noTray);
    ini.WriteString(kHdd, kForceTrayIcon, forceTray);

    // Where the host's Windows has no activity icons the editor shows none, and the
    // stored list goes back as it was.
    bool activity = false;
    for (const TDiskRow &row : rows)
        activity = activity || row.ActivitySupported;
    if (!activity)
        return;
    QStringList stored = PerfEntries(ini.ReadString(kHdd, kPerfTrayIcon));
    QString added;
    for (const TDiskRow &row : rows) {
        // Stored identities of unchecked rows are marked "*" and dropped. Newly checked rows come
        // first, then the remaining stored entries in their old order, including those of disks
        // this host does not list. For example, stored "A\B" with A unchecked and C checked gives
        // "C\B".
        if (!row.ActivityIcon) {
            for (QString &entry : stored)
                if (entry == row.Identity)
                    entry = QStringLiteral("*");
        } else if (!stored.contains(row.Identity)) {
            added += row.Identity + QLatin1Char('\\');
        }
    }
    for (const QString &entry : stored)
        if (entry != QLatin1String("*"))
            added += entry + QLatin1Char('\\');
    if (added.endsWith(QLatin1Char('\\')))
        added.chop(1);
    ini.WriteString(kHdd, kPerfTrayIcon, added);
}

} // namespace kvl
