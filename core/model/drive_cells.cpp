/*
 * Builds the text, the hint and the style of each cell of the drive list from a drive record and
 * its host record. TDriveCells keeps a copy of the display settings and a threshold cache made
 * from them. Each text passes through GuardedText, so a std::exception thrown while building one
 * shows as an error text in that cell. HealthLimitLevel and TemperatureLimitLevel grade a reading
 * into a TLimitLevel, and those levels pick both the disk picture and the fill colours of the
 * health and temperature cells. Columns run from 0 to 21, and DriveListColumnWidth gives a width
 * for each.
 */
#include "core/model/drive_cells.h"

#include "core/alerts/event_log_lines.h"
#include "core/model/date_serial.h"
#include "core/model/host_data.h"
#include "core/model/host_keys.h"
#include "core/model/report_values.h"
#include "foundation/lang_text.h"
#include "foundation/network.h"
#include "foundation/text_routines.h"

#include <QLocale>
#include <exception>

namespace kvl {

namespace {

// AddLine puts this separator only between lines, so a hint built with it never starts with a line
// break.
const QChar CR = QLatin1Char('\r');
constexpr int kDescriptionWrapColumn = 50;
// In the column 7 hint, CRC error counts below this are left out.
constexpr int kCRCHintMinimum = 50;
// Column 16 divides LifetimeWrites by this with integer division: 2048 shows as 2 and 1500 as 1.
constexpr int kMegabytesPerGigabyte = 1024;

// The exception's what() gives bytes, which are read in the local 8-bit encoding.
QString ErrorAtColumn(const char *message, int column)
{
    return QString::fromLocal8Bit(message) + QLatin1String(" at column ") + QString::number(column);
}

void AddLine(QString &text, const QString &line)
{
    if (!text.isEmpty())
        text += CR;
    text += line;
}

QString NameValue(const QString &name, const QString &value)
{
    return name + QLatin1String(": ") + value;
}

// A drive with no host reads as an empty host record, shared and built once, so host columns and
// hints come out empty instead of following a null pointer.
const THostData &HostOf(const TDriveRecord &drive)
{
    static const THostData noHost;
    return drive.Host ? *drive.Host : noHost;
}

// A text of a drive's cell; an error while it is built shows in its place.
template <typename Build>
QString GuardedText(const TDriveRecord *drive, int column, Build build)
{
    // A null drive gives an empty text. Only std::exception is caught: anything else thrown still
    // leaves the cell builder.
    if (!drive)
        return QString();
    try {
        return build(*drive);
    } catch (const std::exception &error) {
        return ErrorAtColumn(error.what(), column);
    }
}

QString SerialText(double serial)
{
    // Shown as written: a cell painted for every visible row looks up no time zone.
    const auto [date, time] = SerialToDateAndTime(serial);
    return DisplayDateTimeText(date, time);
}

} // namespace

bool IsRightAlignedColumn(int column)
{
    // Columns 2 to 7 hold sizes, percentages and temperatures, which are right aligned.
    return column >= 2 && column <= 7;
}

int DriveListColumnWidth(int column)
{
    // There are 22 widths, one per column. A column outside 0..21 gets 100.
    static constexpr int widths[DriveListColumnCount] = {100, 100, 70, 70, 70, 70, 70, 70, 80, 80, 100,
                                                         100, 100, 100, 100, 100, 100, 50, 100, 100, 100, 100};
    return column >= 0 && column < DriveListColumnCount ? widths[column] : 100;
}

// Grades the volumes that lie on the drive's disk. It gives 0 when none is low, or when there is
// no host or the disk number is out of range; 1 when some but not all are low; and 2 when every
// counted volume is low. For example, two volumes on the disk with one low gives 1.
int GetPhysicalDriveFreeSpaceStatus(const TDriveRecord &drive)
{
    const THostData *host = drive.Host;
    if (!host || drive.DiskNumber < 0 || drive.DiskNumber >= MaxDiskNumbers)
        return 0;
    int onDisk = 0;
    int low = 0;
    // At most MaxPartitions entries are read, even when PartitionCount says more.
    const int count = std::min(host->PartitionCount, MaxPartitions);
    for (int i = 0; i < count; ++i) {
        const TPartitionInfo &volume = host->Partitions[size_t(i)];
        if (!volume.Disks.test(size_t(drive.DiskNumber)))
            continue;
        ++onDisk;
        // An unknown size is no reason to raise the alarm: -1 would sit below any limit.
        if (volume.FreeSpace < 0 || (!volume.FreeSpaceLimitMB && volume.TotalSpace < 0))
            continue;
        // The limit is FreeSpaceLimit as it stands when FreeSpaceLimitMB is set, otherwise that
        // percentage of TotalSpace. TotalSpace 1000 with limit 10 gives 100, so free space of 99
        // counts as low and 100 does not.
        const qint64 limit = volume.FreeSpaceLimitMB ? volume.FreeSpaceLimit
                                                     : volume.TotalSpace * volume.FreeSpaceLimit / 100;
        if (volume.FreeSpace < limit)
            ++low;
    }
    if (low == 0)
        return 0;
    return low == onDisk ? 2 : 1;
}

int TrendImage(int previous, int current)
{
    // A previous value of -1 means there is no earlier reading, so no direction can be shown.
    if (previous == -1)
        return ImageTrendUnknown;
    if (previous < current)
        return ImageTrendUp;
    return previous == current ? ImageTrendSame : ImageTrendDown;
}

void TDriveCells::SetSettings(const TDriveListSettings &settings)
{
    m_settings = settings;
    // The cache is rebuilt together with the settings, so thresholds never come from replaced
    // settings.
    m_thresholds = TThresholdCache(settings.Thresholds);
}

QString TDriveCells::HostLabel(const TDriveRecord &drive) const
{
    // The label is the description and host name when a description exists. Otherwise, when the
    // setting is on, the host name is an IPv4 address and the computer name is known, it is the
    // computer name and host name. Otherwise it is the host name alone.
    const THostData *host = drive.Host;
    if (!host)
        return QString();
    const QString description = host->Description.trimmed();
    if (!description.isEmpty())
        return description + QLatin1String(" - ") + host->HostName;
    if (m_settings.AutoHostNameAsDescription && IsIPv4Text(host->HostName) && !host->ComputerName.isEmpty())
        return host->ComputerName + QLatin1String(" - ") + host->HostName;
    return host->HostName;
}

QString TDriveCells::TempText(int celsius) const
{
    return QString::number(ConvertTemp(celsius, m_settings.TempUnit)) + QLatin1Char(' ') + m_settings.TempUnitSuffix;
}

QString TDriveCells::StatusText(const TDriveRecord &drive) const
{
    // This has four cases. Online shows the time it came online. A LastUpdate of exactly -2.0 has
    // a text of its own. A LastUpdate above -1.0 adds the last update time to the offline text.
    // Anything else gives the offline text alone.
    if (drive.Online)
        return LangText(200151).replace(QLatin1String("%1"), SerialText(drive.OnlineSince));
    if (drive.LastUpdate == -2.0)
        return LangText(200237);
    if (drive.LastUpdate > -1.0)
        return LangText(200004) + QLatin1String(", ") +
               LangText(200152).replace(QLatin1String("%1"), SerialText(drive.LastUpdate));
    return LangText(200004);
}

QString TDriveCells::GetPDNodeText(const TDriveRecord *drive, int column) const
{
    return GuardedText(drive, column, [&](const TDriveRecord &d) { return NodeText(d, column); });
}

QString TDriveCells::WidestUsualText(int column) const
{
    // These are sample texts of large values for the right-aligned columns. Every other column
    // gives an empty text.
    constexpr int kWidestSizeMB = 1000;  // still shown in megabytes, with a thousands separator
    constexpr int kWidestNumber = 100;
    switch (column) {
    case 2:
    case 3: return SizeText(kWidestSizeMB);
    case 4: return QLocale().toString(double(kWidestNumber), 'f', 1) + QLatin1String(" %");
    case 5: return TempText(kWidestNumber);
    case 6:
    case 7: return QString::number(kWidestNumber) + QLatin1String(" %");
    default: return {};
    }
}

QString TDriveCells::NodeText(const TDriveRecord &drive, int column) const
{
    const THostData &host = HostOf(drive);
    const auto percent = [](int value) {
        return value < 0 ? QStringLiteral("? %") : QString::number(value) + QLatin1String(" %");
    };
    switch (column) {
    case 0: return HostLabel(drive);
    case 1: return drive.Model;
    case 2: return SizeText(drive.TotalSize);
    case 3:
    // Both columns read the same partition totals. Column 3 shows the free size, with a RAID
    // prefix when the totals say RAID. Column 4 shows free space as a share of the total, capped
    // at 100: 250 free of 1000 gives "25.0 %". A total of 0 gives "0.0 %", and no volume gives
    // N/A.
    case 4: {
        qint64 total = 0, free = 0;
        bool noVolume = true, raid = false;
        GetDiskPartitionTotals(host.PartitionSummary, drive.DiskNumber, total, noVolume, raid, free);
        if (noVolume)
            return QStringLiteral("N/A");
        if (column == 3)
            return (raid ? QStringLiteral("RAID: ") : QString()) + SizeText(free);
        const double fraction = total == 0 ? 0.0 : std::min(1.0, double(free) / double(total));
        return QLocale().toString(fraction * 100.0, 'f', 1) + QLatin1String(" %");
    }
    case 5:
        // A negative temperature shows as "? " followed by the unit suffix.
        return drive.Temperature < 0 ? QStringLiteral("? ") + m_settings.TempUnitSuffix : TempText(drive.Temperature);
    case 6: return percent(drive.Health);
    case 7: return percent(drive.Performance);
    case 8: return drive.PowerOnTime;
    case 9: return drive.RemainingLifetime;
    case 10: return StatusText(drive);
    case 11: return drive.SelfTestStatus;
    case 12: return drive.Interface;
    case 13: return drive.Firmware;
    case 14: return drive.Serial;
    // Zero or negative counts leave the cell empty.
    case 15: return drive.StartStopCount > 0 ? QString::number(drive.StartStopCount) : QString();
    case 16: return drive.LifetimeWrites > 0 ? QString::number(drive.LifetimeWrites / kMegabytesPerGigabyte) : QString();
    // Joins bad and pending sectors as "bad / pending", each only when it is not negative. Bad 3
    // with pending -1 gives "3", and bad -1 with pending 2 gives "2".
    case 17: {
        QString text;
        if (drive.BadSectorCount >= 0)
            text = QString::number(drive.BadSectorCount);
        if (drive.PendingSectorCount >= 0) {
            if (!text.isEmpty())
                text += QLatin1String(" / ");
            text += QString::number(drive.PendingSectorCount);
        }
        return text;
    }
    case 18: return host.InstalledVersion;
    case 19: return host.WindowsVersion;
    case 20: return host.SystemUptime;
    case 21: return host.SystemUpSince;
    default: return QString();
    }
}

QString TDriveCells::GetPDHintText(const TDriveRecord *drive, int column) const
{
    return GuardedText(drive, column, [&](const TDriveRecord &d) { return HintText(d, column); });
}

QString TDriveCells::HintText(const TDriveRecord &drive, int column) const
{
    const THostData &host = HostOf(drive);
    const TDriveListSettings &s = m_settings;
    const QString &unit = s.TempUnitSuffix;
    QString hint;
    switch (column) {
    case 0: {
        if (host.Archived)
            hint = QLatin1String("*** ") + LangText(200174) + QLatin1String(" ***") + CR;
        hint += LangText(200015) + QLatin1Char(' ') + host.HostName;
        if (host.Port > 0)
            hint += CR + NameValue(LangText(544), QString::number(host.Port));
        if (!host.Description.trimmed().isEmpty())
            hint += CR + LangText(200016) + QLatin1Char(' ') + host.Description.trimmed();
        const auto optional = [&hint](const QString &line, const QString &value) {
            if (!value.trimmed().isEmpty())
                hint += CR + line + value;
        };
        optional(LangText(360) + QLatin1String(": "), host.WindowsVersion);
        optional(LangText(603) + QLatin1String(": "), host.SystemUptime);
        optional(LangText(604) + QLatin1String(": "), host.SystemUpSince);
        optional(LangText(184) + QLatin1Char(' '), host.InstalledVersion);
        return hint;
    }
    case 1:
        if (drive.Model.isEmpty())
            return hint;
        AddLine(hint, NameValue(LangText(49), QString::number(drive.DiskNumber)));
        AddLine(hint, NameValue(LangText(50), drive.Model));
        AddLine(hint, NameValue(LangText(200017), drive.Interface));
        AddLine(hint, NameValue(LangText(51), drive.Firmware));
        AddLine(hint, NameValue(LangText(52), drive.Serial));
        return hint;
    case 2:
    case 3:
    case 4: return GetPartitionInfoText(drive);
    case 5: {
        // Temperatures below 1 give no hint at all.
        if (drive.Temperature < 1)
            return hint;
        const int tempUnit = s.TempUnit;
        // The change line appears only when the previous reading is known and differs from the
        // current one.
        if (drive.PrevTemperature > 0 && drive.PrevTemperature != drive.Temperature)
            hint = NameValue(LangText(200018), TempText(drive.PrevTemperature) + QLatin1String(" -> ") +
                                                   TempText(drive.Temperature));
        // The tempUnit is passed on, so these thresholds are printed in the same unit as the
        // readings.
        const int yellow = m_thresholds.YellowTemp(s.YelTemp, &drive, tempUnit);
        const int red = m_thresholds.RedTemp(s.RedTemp, &drive, tempUnit);
        AddLine(hint, LangText(145) + QLatin1String(" (") + LangText(200095) + QLatin1String(") ") +
                          QString::number(yellow) + QLatin1Char(' ') + unit);
        AddLine(hint, LangText(145) + QLatin1String(" (") + LangText(200092) + QLatin1String(") ") +
                          QString::number(red) + QLatin1Char(' ') + unit);
        if (drive.DailyAverageTemp > 0)
            AddLine(hint, NameValue(LangText(259), QLocale().toString(ConvertTempF(drive.DailyAverageTemp, tempUnit), 'g',
                                                                      QLocale::FloatingPointShortest) +
                                                       QLatin1Char(' ') + unit));
        if (drive.DailyMaximumTemp >= 1)
            AddLine(hint, NameValue(LangText(260), TempText(drive.DailyMaximumTemp)));
        return hint;
    }
    case 6:
        // The description is wrapped at 50 columns, and the tip and thresholds follow on separate
        // lines.
        hint = WrapText(drive.DescriptionText, kDescriptionWrapColumn);
        if (!drive.Tip.isEmpty())
            AddLine(hint, drive.Tip);
        if (drive.Health >= 0) {
            AddLine(hint, LangText(330) + QLatin1String(" (") + LangText(200095) + QLatin1String(") ") +
                              QString::number(m_thresholds.YellowHealth(s.HICond, &drive)) + QLatin1String(" %"));
            AddLine(hint, LangText(330) + QLatin1String(" (") + LangText(200092) + QLatin1String(") ") +
                              QString::number(m_thresholds.RedHealth(s.LOCond, &drive)) + QLatin1String(" %"));
        }
        return hint;
    case 7:
        // Transfer modes are shown only when both are known.
        if (!drive.MaximumUDMAMode.isEmpty() && !drive.ActiveUDMAMode.isEmpty()) {
            AddLine(hint, NameValue(LangText(68), drive.MaximumUDMAMode));
            AddLine(hint, NameValue(LangText(69), drive.ActiveUDMAMode));
        }
        if (drive.CRCErrorCount >= kCRCHintMinimum)
            AddLine(hint, NameValue(LangText(200159), QString::number(drive.CRCErrorCount)));
        return hint;
    case 8:
    case 9:
        if (drive.PowerOnTime.trimmed().isEmpty())
            return hint;
        hint = LangText(318) + QLatin1Char(' ') + drive.PowerOnTime;
        if (!drive.RemainingLifetime.trimmed().isEmpty())
            AddLine(hint, LangText(322) + QLatin1Char(' ') + drive.RemainingLifetime);
        return hint;
    case 10: return StatusText(drive);
    case 11: {
        if (drive.SelfTestStatus.isEmpty())
            return hint;
        // The self-test lines come in this fixed order. Each name passes through TranslateText,
        // and a line is written even when its value is empty.
        const std::pair<const char *, const QString *> lines[] = {
            {"Last Short Self-test Result", &drive.LastShortSelfTestResult},
            {"Last Short Self-test Date", &drive.LastShortSelfTestDate},
            {"Last Short Self-test Duration", &drive.LastShortSelfTestDuration},
            {"Last Extended Self-test Result", &drive.LastExtendedSelfTestResult},
            {"Last Extended Self-test Date", &drive.LastExtendedSelfTestDate},
            {"Last Extended Self-test Duration", &drive.LastExtendedSelfTestDuration},
        };
        for (const auto &[name, value] : lines)
            AddLine(hint, NameValue(TranslateText(QLatin1String(name)), *value));
        return hint;
    }
    default: return hint;
    }
}

TLimitLevel HealthLimitLevel(int health, int warning, int critical)
{
    // Lower is worse and the bounds are inclusive. With warning 20 and critical 10: health 10 is
    // Critical, 20 is Warning and 21 is Within.
    if (health < 0)
        return TLimitLevel::Unknown;
    if (health <= critical)
        return TLimitLevel::Critical;
    return health <= warning ? TLimitLevel::Warning : TLimitLevel::Within;
}

TLimitLevel TemperatureLimitLevel(int shownTemperature, int warning, int critical)
{
    // Higher is worse and the bounds are inclusive. With warning 50 and critical 60: 60 is
    // Critical, 55 is Warning and 49 is Within.
    if (shownTemperature < 0)
        return TLimitLevel::Unknown;
    if (shownTemperature >= critical)
        return TLimitLevel::Critical;
    return shownTemperature >= warning ? TLimitLevel::Warning : TLimitLevel::Within;
}

TLimitLevel TDriveCells::HealthLevel(const TDriveRecord &drive) const
{
    const TDriveListSettings &s = m_settings;
    return HealthLimitLevel(drive.Health, m_thresholds.YellowHealth(s.HICond, &drive),
                            m_thresholds.RedHealth(s.LOCond, &drive));
}

TLimitLevel TDriveCells::TemperatureLevel(const TDriveRecord &drive) const
{
    const TDriveListSettings &s = m_settings;
    // The sign is checked on the raw reading before conversion, because a converted value could be
    // 0 or more. The thresholds come in the shown unit, so the reading is converted before it is
    // compared.
    if (drive.Temperature < 0)
        return TLimitLevel::Unknown;
    return TemperatureLimitLevel(ConvertTemp(drive.Temperature, s.TempUnit),
                                 m_thresholds.YellowTemp(s.YelTemp, &drive, s.TempUnit),
                                 m_thresholds.RedTemp(s.RedTemp, &drive, s.TempUnit));
}

int TDriveCells::DiskImage(const TDriveRecord &drive) const
{
    int image = ImageDiskUnknown;
    switch (HealthLevel(drive)) {
    case TLimitLevel::Within: image = ImageDiskGood; break;
    case TLimitLevel::Warning: image = ImageDiskWarning; break;
    // Critical health wins over any temperature.
    case TLimitLevel::Critical: return ImageDiskCritical;
    case TLimitLevel::Unknown: break;
    }
    // An unknown temperature never overrides the health picture.
    switch (TemperatureLevel(drive)) {
    case TLimitLevel::Critical: return ImageDiskHot;
    case TLimitLevel::Warning: return ImageDiskWarning;
    default: return image;
    }
}

TCellStyle TDriveCells::CellStyle(const TDriveRecord *drive, int column) const
{
    TCellStyle style;
    // A null drive gets the default style, which has no fill and no image change.
    if (!drive)
        return style;
    const TDriveListSettings &s = m_settings;
    const auto fill = [&style](quint32 back, quint32 font) {
        style.Filled = true;
        style.FillColor = back;
        style.FontColor = font;
    };
    const auto onlineImage = [drive] { return drive->Online ? ImageOnline : ImageOffline; };
    switch (column) {
    case 0:
        // Hosts whose key has the GUID form get the pushed online and offline pictures instead of
        // the usual ones.
        if (drive->Host && IsGUIDHostKey(drive->Host->HostKey))
            style.Image = drive->Online ? ImagePushedOnline : ImagePushedOffline;
        else
            style.Image = onlineImage();
        break;
    case 1: style.Image = DiskImage(*drive); break;
    case 4:
        // A status of 1 fills the cell yellow and 2 fills it red; 0 leaves it unfilled.
        switch (GetPhysicalDriveFreeSpaceStatus(*drive)) {
        case 1: fill(s.YB, s.YF); break;
        case 2: fill(s.RB, s.RF); break;
        default: break;
        }
        break;
    case 5:
    case 6: {
        // The temperature and health cells share the fill rule, and each then gets the trend
        // picture of its own previous and current readings.
        const TLimitLevel level = column == 5 ? TemperatureLevel(*drive) : HealthLevel(*drive);
        if (level == TLimitLevel::Critical)
            fill(s.RB, s.RF);
        else if (level == TLimitLevel::Warning)
            fill(s.YB, s.YF);
        if (column == 5) {
            style.Image = TrendImage(drive->PrevTemperature, drive->Temperature);
            break;
        }
        style.Image = TrendImage(drive->PrevHealth, drive->Health);
        break;
    }
    case 7: style.Image = TrendImage(drive->PrevPerformance, drive->Performance); break;
    case 10: style.Image = onlineImage(); break;
    default: break;
    }
    return style;
}

} // namespace kvl
