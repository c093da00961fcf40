#include "core/model/report_fields.h"

#include "core/model/record_codec.h"
#include "core/model/report_readers.h"
#include "core/model/report_values.h"
#include "foundation/fields.h"
#include "foundation/scramble.h"
#include "foundation/text_routines.h"

#include <cmath>
#include <functional>

namespace kvl {
namespace {

const QString kComputer = QStringLiteral("<General_Information><Computer_Information>");
const QString kSystem = QStringLiteral("<General_Information><System_Information>");
const QString kApplication = QStringLiteral("<General_Information><Application_Information>");
const QString kThresholds = QStringLiteral("<ClientThresholds>");
const QString kSummary = QStringLiteral("<Hard_Disk_Summary>");

// The agent's self-made drive-change list holds at most this many entries.
constexpr int kMaxAgentEvents = 500;
constexpr int kDefaultUpdateInterval = 300;
constexpr int kDefaultFreeSpaceLimit = 10;
// A text this short ends the list of optical drives (the agent writes "-" after the last).
constexpr int kMinOpticalDriveText = 5;
constexpr int kOpticalDrivesRoom = 30;
const QString kAccumulatedStartStop = QStringLiteral("Accumulated start-stop cycles");

enum TSmartId { SmartStartStop = 4, SmartReallocated = 5, SmartPending = 197, SmartOfflineUncorrectable = 198,
                SmartCRCErrors = 199 };

int IntOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// Health, performance, sizes: the digits of the text, -1 without any (or too many).
qint32 DigitsValue32(const QString &text)
{
    bool ok = false;
    const qint32 value = DigitsOnly(text).toInt(&ok);
    return ok ? value : -1;
}

double DailyAverage(const QString &text)
{
    bool ok = false;
    const double value = NormaliseNumberText(text, QStringLiteral(".")).toDouble(&ok);
    if (!ok)
        return -1.0;
    return text.toUpper().contains(QLatin1Char('F')) ? (value - 32) * 5 / 9 : value;
}

// "Maximum performance (FE)": the two hexadecimal digits after the last "(".
quint8 AcousticLevel(const QString &text)
{
    const int open = text.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return 0;
    bool ok = false;
    const uint value = text.mid(open + 1, 2).toUInt(&ok, 16);
    return ok ? quint8(value & 0xFF) : 0;
}

// "12.5 TB", "48,5 TB", "900 GB", "512 MB": megabytes, -1 when unknown.
qint64 LifetimeWritesMB(const QString &text)
{
    if (text.isEmpty())
        return -1;
    double factor = 1;
    if (text.contains(QLatin1Char('G')))
        factor = 1024;
    if (text.contains(QLatin1Char('T')))
        factor = 1048576;
    QString number = text.section(QLatin1Char(' '), 0, 0);
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = number.toDouble(&ok);
    return ok ? qint64(std::nearbyint(value * factor)) : -1;
}

qint64 SpaceMB(const QString &text)
{
    bool ok = false;
    const qint64 value = SizeTextToMB(text).toLongLong(&ok);
    return ok ? value : -1;
}

QString PathText(TReportDocument &doc, const QString &section, const char *name)
{
    return GetXMLPathText(doc, section + QLatin1Char('<') + QLatin1String(name) + QLatin1Char('>'));
}

QString SummaryText(TReportDocument &doc, const QString &disk, const char *name)
{
    return PathText(doc, disk + kSummary, name);
}

QString FirstNotEmpty(const QString &first, const std::function<QString()> &second)
{
    return first.isEmpty() ? second() : first;
}

} // namespace

int ReportTemperature(const QString &text)
{
    bool ok = false;
    const int value = DigitsOnly(text).toInt(&ok);
    if (!ok)
        return -1;
    if (!text.toUpper().contains(QLatin1Char('F')))
        return value;
    // std::nearbyint rounds halves to the even neighbour in the default rounding mode.
    return int(std::nearbyint((value - 32) * 5.0 / 9.0));
}

void ReadHostReportFields(TReportDocument &doc, THostData &host, const QByteArray &agentCodePage)
{
    host.ComputerName = PathText(doc, kComputer, "Computer_Name");
    host.DiskCount = ListDiskNumbers(doc, std::span<quint8>(host.DiskNumbers));
    host.PartitionSummary = ReadPartitions(doc);

    host.YellowTempC = IntOr(PathText(doc, kThresholds, "YellowTempC"), -1);
    host.RedTempC = IntOr(PathText(doc, kThresholds, "RedTempC"), -1);
    host.YellowHealth = IntOr(PathText(doc, kThresholds, "YellowHealth"), -1);
    host.RedHealth = IntOr(PathText(doc, kThresholds, "RedHealth"), -1);

    host.WindowsVersion = PathText(doc, kSystem, "Windows_Version");
    host.SystemUptime = PathText(doc, kComputer, "System_Uptime");
    host.SystemUpSince = PathText(doc, kComputer, "System_Up_Since");
    host.InstalledVersion = PathText(doc, kApplication, "Installed_version");
    host.CPUUsage = PathText(doc, kComputer, "CPU_Usage");
    host.PhysicalMemorySize = PathText(doc, kSystem, "Physical_Memory_Size");
    host.VirtualMemory = PathText(doc, kComputer, "Virtual_Memory");
    host.CPUTypeSpeed = FirstNotEmpty(PathText(doc, kSystem, "CPU_Type_Speed_1"),
                                      [&] { return PathText(doc, kSystem, "CPU_Type_Speed"); });
    host.UpdateInterval = IntOr(GetXMLPathText(doc, QStringLiteral("<Additional_Info><Update_Interval>")),
                                kDefaultUpdateInterval);

    host.OpticalDrives.clear();
    for (int i = 1; host.OpticalDrives.size() < kOpticalDrivesRoom; ++i) {
        const QString text = GetXMLPathText(doc, kSystem + QStringLiteral("<Optical_Drive_%1>").arg(i));
        if (text.size() < kMinOpticalDriveText)
            break;
        const bool writer = text.contains(QLatin1String("-RW")) || text.contains(QLatin1String("-RAM"));
        host.OpticalDrives += writer ? text.at(0).toUpper() : text.at(0).toLower();
    }

    ReadVolumes(doc, host);

    host.Projects.clear();
    QStringList records;
    ReadXMLRecords(doc, QStringLiteral("<Projects>"), records);
    for (const QString &record : records) {
        const QString name = UnscrambleText(ValueAfterEquals(GetField(record, 2)), agentCodePage);
        if (!name.isEmpty())
            host.Projects.append(name + QLatin1Char('=')
                                 + UnscrambleText(ValueAfterEquals(GetField(record, 3)), agentCodePage));
    }
    CutTextsToRoom(host);
}

void ReadVolumes(TReportDocument &doc, THostData &host)
{
    const QString limits = PathText(doc, kThresholds, "FreeSpace");
    const bool perVolume = limits.contains(QLatin1String("GLOBAL=0"));
    const QStringList limitFields = limits.isEmpty() ? QStringList() : limits.split(QLatin1Char(','));
    QString defaultLimit = QString::number(kDefaultFreeSpaceLimit);
    for (const QString &field : limitFields)
        if (field.contains(QLatin1String("DEFAULT")))
            defaultLimit = ValueAfterEquals(field);

    QStringList records;
    ReadXMLRecords(doc, QStringLiteral("<Partition_Information>"), records);
    host.PartitionCount = 0;
    for (const QString &record : records) {
        if (host.PartitionCount >= MaxPartitions)
            break;
        TPartitionInfo &volume = host.Partitions[host.PartitionCount];
        volume.Drive = ValueAfterEquals(GetField(record, 2));
        volume.TotalSpace = SpaceMB(ValueAfterEquals(GetField(record, 3)));
        volume.FreeSpace = SpaceMB(ValueAfterEquals(GetField(record, 4)));
        ParseDiskIndexSet(volume.Drive, std::span<bool>(volume.Disks));

        QString limit = defaultLimit;
        if (perVolume) {
            const QString letter = volume.Drive.left(2).toUpper();
            for (const QString &field : limitFields)
                if (field.contains(letter))
                    limit = ValueAfterEquals(field);
        }
        const int unit = limit.indexOf(QLatin1Char('M'));
        volume.FreeSpaceLimitMB = unit >= 0;
        if (unit >= 0)
            limit.remove(unit, 1);
        const int value = IntOr(limit, -1);
        volume.FreeSpaceLimit = value < 0 ? kDefaultFreeSpaceLimit : value;
        ++host.PartitionCount;
    }
}

void ReadDiskIdentity(TReportDocument &doc, int n, TDriveRecord &drive)
{
    const QString disk = DiskPath(n);
    drive.Model = SummaryText(doc, disk, "Hard_Disk_Model_ID");
    drive.Firmware = FirstNotEmpty(SummaryText(doc, disk, "Firmware_Revision"),
                                   [&] { return SummaryText(doc, disk, "Hard_Disk_Revision"); });
    drive.Serial = SummaryText(doc, disk, "Hard_Disk_Serial_Number");
    // Cut before anyone compares them: a serial longer than its room must still match
    // the stored one on the next report.
    CutTextsToRoom(drive);
}

void ReadDiskCondition(TReportDocument &doc, int n, TDriveRecord &drive)
{
    const QString disk = DiskPath(n);
    drive.Health = DigitsValue32(SummaryText(doc, disk, "Health"));
    drive.Performance = DigitsValue32(SummaryText(doc, disk, "Performance"));
    const QString current = SummaryText(doc, disk, "Current_Temperature");
    drive.Temperature = ReportTemperature(current.left(current.indexOf(QLatin1Char('('))));
}

void ReadDriveReportFields(TReportDocument &doc, int n, TDriveRecord &drive)
{
    const QString disk = DiskPath(n);
    ReadDiskIdentity(doc, n, drive);
    ReadDiskCondition(doc, n, drive);

    drive.DiskNumber = IntOr(SummaryText(doc, disk, "Hard_Disk_Number"), -1);
    drive.Interface = SummaryText(doc, disk, "Interface");
    drive.Tip = SummaryText(doc, disk, "Tip");
    drive.DescriptionText = SummaryText(doc, disk, "Description");
    drive.ActiveUDMAMode = PathText(doc, disk + QStringLiteral("<ATA_Information>"), "Active_UDMA_Mode");
    drive.MaximumUDMAMode = PathText(doc, disk + QStringLiteral("<ATA_Information>"), "Maximum_UDMA_Mode");

    const QString acoustic = disk + QStringLiteral("<Acoustic_Management_Configuration>");
    drive.AcousticLevel = AcousticLevel(PathText(doc, acoustic, "Current_acoustic_level"));
    drive.RecommendedAcousticLevel = AcousticLevel(PathText(doc, acoustic, "Recommended_acoustic_level"));

    drive.DailyAverageTemp = DailyAverage(SummaryText(doc, disk, "Daily_Average"));
    drive.DailyMaximumTemp = ReportTemperature(SummaryText(doc, disk, "Daily_Maximum"));
    drive.PowerOnTime = SummaryText(doc, disk, "Power_on_time");
    drive.RemainingLifetime = SummaryText(doc, disk, "Estimated_remaining_lifetime");
    drive.TotalSize = DigitsValue32(FirstNotEmpty(SummaryText(doc, disk, "Total_Size"),
                                                  [&] { return SummaryText(doc, disk, "Hard_Disk_Total_Size"); }));
    drive.LifetimeWrites = LifetimeWritesMB(SummaryText(doc, disk, "Lifetime_writes"));

    drive.CRCErrorCount = ClampToInt32(ReadSMARTData(doc, disk, SmartCRCErrors));
    drive.StartStopCount = ReadSMARTData(doc, disk, SmartStartStop);
    if (drive.StartStopCount == -1)
        drive.StartStopCount = HexReportValue(GetXMLAttributeValue(
            doc, disk + QStringLiteral("<S.M.A.R.T.>:Name=") + kAccumulatedStartStop + QStringLiteral(":Value")));
    const qint64 reallocated = ReadSMARTData(doc, disk, SmartReallocated);
    if (reallocated != -1) {
        const qint64 uncorrectable = ReadSMARTData(doc, disk, SmartOfflineUncorrectable);
        drive.BadSectorCount = ClampToInt32(reallocated + (uncorrectable != -1 ? uncorrectable : 0));
    }
    const qint64 pending = ReadSMARTData(doc, disk, SmartPending);
    if (pending != -1)
        drive.PendingSectorCount = ClampToInt32(pending);

    const QString details = disk + QStringLiteral("<S.M.A.R.T._Details>");
    drive.SelfTestStatus = PathText(doc, details, "Self_Test_Execution_Status");
    drive.LastShortSelfTestResult = PathText(doc, details, "Last_Short_Self_test_Result");
    drive.LastShortSelfTestDate = PathText(doc, details, "Last_Short_Self_test_Date");
    drive.LastShortSelfTestDuration = PathText(doc, details, "Last_Short_Self_test_Duration");
    drive.LastExtendedSelfTestResult = PathText(doc, details, "Last_Extended_Self_test_Result");
    drive.LastExtendedSelfTestDate = PathText(doc, details, "Last_Extended_Self_test_Date");
    drive.LastExtendedSelfTestDuration = PathText(doc, details, "Last_Extended_Self_test_Duration");
    drive.DiskFamily = PathText(doc, disk + QStringLiteral("<Disk_Information>"), "Disk_Family");
    drive.FormFactor = PathText(doc, disk + QStringLiteral("<Disk_Information>"), "Form_Factor");
    CutTextsToRoom(drive);
}

QList<TAgentDriveEvent> ReadAgentDriveEvents(TReportDocument &doc)
{
    QList<TAgentDriveEvent> events;
    for (int i = 0; i <= kMaxAgentEvents; ++i) {
        const QString text = GetXMLPathText(doc, QStringLiteral("<DriveEvents><ID%1>").arg(i));
        if (text.isEmpty())
            break;
        TAgentDriveEvent event;
        event.Stamp = text.left(14);
        event.Kind = text.size() > 15 ? text.at(15) : QChar();
        event.Description = text.mid(17).trimmed();
        events.append(event);
    }
    return events;
}

} // namespace kvl
