#include "core/model/report_fields.h"

#include "core/model/record_codec.h"
#include "core/model/report_readers.h"
#include "core/model/report_values.h"
#include "foundation/fields.h"
#include "foundation/scramble.h"
#include "foundation/text_routines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <cmath>
#include <functional>
#include <limits>

#include <QVarLengthArray>

namespace kvl {
namespace {

constexpr char kGeneral[] = "General_Information";
constexpr char kComputer[] = "Computer_Information";
constexpr char kSystem[] = "System_Information";
constexpr char kApplication[] = "Application_Information";
constexpr char kThresholds[] = "ClientThresholds";
constexpr char kSummary[] = "Hard_Disk_Summary";

// The agent's self-made drive-change list holds at most this many entries.
constexpr int kMaxAgentEvents = 500;
constexpr int kDefaultUpdateInterval = 300;
constexpr int kDefaultFreeSpaceLimit = 10;
// A text this short ends the list of optical drives (the agent writes "-" after the last).
constexpr int kMinOpticalDriveText = 5;
constexpr int kOpticalDrivesRoom = 30;
constexpr char kAccumulatedStartStop[] = "Accumulated start-stop cycles";

enum TSmartId { SmartStartStop = 4, SmartReallocated = 5, SmartPending = 197, SmartOfflineUncorrectable = 198,
                SmartCRCErrors = 199 };

int IntOr(QStringView text, int fallback)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The text of the named child, to be read as a number.
TElementText NumberText(const TChildIndex &element, std::string_view name)
{
    return TElementText(element.Child(name));
}

// A size: the digits of the text, -1 without any (or too many).
qint32 DigitsValue32(QStringView text)
{
    qint64 value = 0;
    return DigitsOnlyValue(text, value) && value >= std::numeric_limits<qint32>::min()
                   && value <= std::numeric_limits<qint32>::max()
               ? qint32(value)
               : -1;
}

// An agent's own temperature limit in degrees Celsius; -1 when it is none a sensor could reach.
int TemperatureLimit(QStringView text)
{
    const int value = IntOr(text, -1);
    return value >= kMinReportTemperatureC && value <= kMaxReportTemperatureC ? value : -1;
}

// "Maximum performance (FE)": the two hexadecimal digits after the last "(".
quint8 AcousticLevel(QStringView text)
{
    const qsizetype open = text.lastIndexOf(QLatin1Char('('));
    if (open < 0)
        return 0;
    bool ok = false;
    const uint value = text.mid(open + 1, 2).toUInt(&ok, 16);
    return ok ? quint8(value & 0xFF) : 0;
}

// "12.5 TB", "48,5 TB", "900 GB", "512 MB": megabytes, -1 when unknown.
qint64 LifetimeWritesMB(QStringView text)
{
    if (text.isEmpty())
        return -1;
    double factor = 1;
    if (text.contains(QLatin1Char('G')))
        factor = 1024;
    if (text.contains(QLatin1Char('T')))
        factor = 1048576;
    // The text up to its first blank, with commas as points.
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    const QStringView first = blank < 0 ? text : text.first(blank);
    QVarLengthArray<char16_t, 64> number(first.size());
    std::transform(first.begin(), first.end(), number.begin(),
                   [](QChar c) { return c == QLatin1Char(',') ? u'.' : c.unicode(); });
    bool ok = false;
    const double mb =
        std::nearbyint(ReportNumberToDouble(QStringView(number.constData(), number.size()), &ok) * factor);
    return ok && std::isfinite(mb) && mb >= 0 && mb <= double(kMaxReportSizeMB) ? qint64(mb) : -1;
}

// A size as SizeTextToMB gives it; -1 when empty.
qint64 SpaceMB(const QString &megabytes)
{
    bool ok = false;
    const qint64 value = megabytes.toLongLong(&ok);
    return ok ? value : -1;
}

// field := text. A drive read again from its next report mostly finds the texts it holds
// already, and keeps them rather than making them anew.
void SetText(QString &field, const TElementText &text)
{
    const QStringView view = text.View();
    if (view.isEmpty())
        field = QString(); // as Text gives an element without text
    else if (field != view)
        field = text.ToString();
}

template <typename TElement>
void SetChildText(QString &field, const TElement &element, std::string_view name)
{
    const TReportElement child = element.Child(name);
    // Plain ASCII, nearly every text, is compared and taken as it stands in the document.
    if (const QLatin1String plain = PlainAsciiText(child); !plain.isNull()) {
        if (field != plain)
            field = QString(plain);
        return;
    }
    field = child.Text();
}

// field := the first child's text, or the second's when that is empty.
template <typename TElement>
void SetChildTextOr(QString &field, const TElement &element, std::string_view first, std::string_view second)
{
    const TElementText text(element.Child(first));
    if (text.View().isEmpty())
        SetChildText(field, element, second);
    else
        SetText(field, text);
}

QString FirstNotEmpty(const QString &first, const std::function<QString()> &second)
{
    return first.isEmpty() ? second() : first;
}

// The volumes of the record lines of Partition_Information, with their limits from the
// FreeSpace text.
void ReadVolumeRecords(const QString &limits, const QList<TVolumeRecord> &records, THostData &host)
{
    const bool perVolume = limits.contains(QLatin1String("GLOBAL=0"));
    const QStringList limitFields = limits.isEmpty() ? QStringList() : limits.split(QLatin1Char(','));
    QString defaultLimit = QString::number(kDefaultFreeSpaceLimit);
    for (const QString &field : limitFields)
        if (field.contains(QLatin1String("DEFAULT")))
            defaultLimit = ValueAfterEquals(field);

    host.PartitionCount = 0;
    for (const TVolumeRecord &record : records) {
        if (host.PartitionCount >= MaxPartitions)
            break;
        TPartitionInfo &volume = host.Partitions[host.PartitionCount];
        volume.Drive = record.Drive;
        volume.TotalSpace = SpaceMB(record.TotalMB);
        volume.FreeSpace = SpaceMB(record.FreeMB);
        std::array<bool, MaxDiskNumbers> disks{};
        ParseDiskIndexSet(volume.Drive, std::span<bool>(disks));
        for (int n = 0; n < MaxDiskNumbers; ++n)
            volume.Disks[size_t(n)] = disks[size_t(n)];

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

using TDiskElements = TReportDisks::TDisk;

// Fills disk with the elements of disk n.
void FindDisk(const TChildIndex &root, int n, TDiskElements &disk)
{
    char name[sizeof(kDiskElementPrefix) + 12];
    const size_t prefix = sizeof(kDiskElementPrefix) - 1;
    std::memcpy(name, kDiskElementPrefix, prefix);
    const std::string_view full(name, size_t(std::to_chars(name + prefix, name + sizeof(name), n).ptr - name));
    // The exact name is the one looked for first in any case: the proper-case retry is
    // only needed when it is missing.
    const TReportElement exact = root.ExactChild(full);
    disk.Number = n;
    disk.Element = exact ? exact : root.Child(full);
    disk.Children.Assign(disk.Element);
    disk.Summary.Assign(disk.Children.Child(kSummary));
    disk.SMART = exact ? disk.Children.ExactChild("S.M.A.R.T.") : TReportElement();
}

void ReadIdentity(const TDiskElements &disk, TDriveRecord &drive)
{
    SetChildText(drive.Model, disk.Summary, "Hard_Disk_Model_ID");
    SetChildTextOr(drive.Firmware, disk.Summary, "Firmware_Revision", "Hard_Disk_Revision");
    SetChildText(drive.Serial, disk.Summary, "Hard_Disk_Serial_Number");
    // Cut before anyone compares them: a serial longer than its room must still match
    // the stored one on the next report.
    CutTextsToRoom(drive);
}

void ReadCondition(const TDiskElements &disk, TDriveRecord &drive)
{
    drive.Health = ReportValueToInt(NumberText(disk.Summary, "Health").View());
    drive.Performance = ReportValueToInt(NumberText(disk.Summary, "Performance").View());
    drive.Temperature = ReportTemperatureC(NumberText(disk.Summary, "Current_Temperature").View());
}

} // namespace

void ReadHostReportFields(TReportDocument &doc, THostData &host, const QByteArray &agentCodePage)
{
    const TChildIndex root(TReportElement::Root(doc));
    const TChildIndex general(root.Child(kGeneral));
    const TChildIndex computer(general.Child(kComputer));
    const TChildIndex system(general.Child(kSystem));
    const TChildIndex thresholds(root.Child(kThresholds));

    host.ComputerName = computer.ChildText("Computer_Name");
    host.DiskCount = ListDiskNumbers(doc, std::span<quint8>(host.DiskNumbers));
    const QList<TVolumeRecord> volumes = VolumeRecords(root.ExactChild("Partition_Information"));
    host.PartitionSummary = PartitionSummaryText(volumes);

    host.YellowTempC = TemperatureLimit(NumberText(thresholds, "YellowTempC").View());
    host.RedTempC = TemperatureLimit(NumberText(thresholds, "RedTempC").View());
    host.YellowHealth = IntOr(NumberText(thresholds, "YellowHealth").View(), -1);
    host.RedHealth = IntOr(NumberText(thresholds, "RedHealth").View(), -1);

    host.WindowsVersion = system.ChildText("Windows_Version");
    host.SystemUptime = computer.ChildText("System_Uptime");
    host.SystemUpSince = computer.ChildText("System_Up_Since");
    host.InstalledVersion = general.Child(kApplication).ChildText("Installed_version");
    host.CPUUsage = computer.ChildText("CPU_Usage");
    host.PhysicalMemorySize = system.ChildText("Physical_Memory_Size");
    host.VirtualMemory = computer.ChildText("Virtual_Memory");
    host.CPUTypeSpeed = FirstNotEmpty(system.ChildText("CPU_Type_Speed_1"),
                                      [&] { return system.ChildText("CPU_Type_Speed"); });
    host.UpdateInterval = IntOr(NumberText(TChildIndex(root.Child("Additional_Info")), "Update_Interval").View(),
                                kDefaultUpdateInterval);

    host.OpticalDrives.clear();
    for (int i = 1; host.OpticalDrives.size() < kOpticalDrivesRoom; ++i) {
        const QString text = system.ChildText("Optical_Drive_" + std::to_string(i));
        if (text.size() < kMinOpticalDriveText)
            break;
        const bool writer = text.contains(QLatin1String("-RW")) || text.contains(QLatin1String("-RAM"));
        host.OpticalDrives += writer ? text.at(0).toUpper() : text.at(0).toLower();
    }

    ReadVolumeRecords(thresholds.ChildText("FreeSpace"), volumes, host);

    host.Projects.clear();
    const TReportElement projects = root.ExactChild("Projects");
    for (pugi::xml_node child = projects.Node().first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        const TReportElement record(child);
        const QString name = UnscrambleText(RecordFieldValue(record, 2), agentCodePage);
        if (!name.isEmpty())
            host.Projects.append(name + QLatin1Char('=') + UnscrambleText(RecordFieldValue(record, 3), agentCodePage));
    }
    CutTextsToRoom(host);
}

void ReadVolumes(TReportDocument &doc, THostData &host)
{
    const TReportElement root = TReportElement::Root(doc);
    ReadVolumeRecords(root.Child(kThresholds).ChildText("FreeSpace"),
                      VolumeRecords(root.ExactChild("Partition_Information")), host);
}

TReportDisks::TReportDisks(TReportDocument &doc) : m_root(TReportElement::Root(doc)) {}

const TReportDisks::TDisk &TReportDisks::Find(int n) const
{
    if (m_last.Number != n)
        FindDisk(m_root, n, m_last);
    return m_last;
}

void TReportDisks::ReadDiskIdentity(int n, TDriveRecord &drive) const
{
    ReadIdentity(Find(n), drive);
}

void TReportDisks::ReadDiskIdentityAndCondition(int n, TDriveRecord &drive) const
{
    const TDiskElements &disk = Find(n);
    ReadIdentity(disk, drive);
    ReadCondition(disk, drive);
}

void TReportDisks::ReadDriveReportFields(int n, TDriveRecord &drive) const
{
    const TDiskElements &disk = Find(n);
    const TChildIndex &summary = disk.Summary;
    ReadIdentity(disk, drive);
    ReadCondition(disk, drive);

    drive.DiskNumber = IntOr(NumberText(summary, "Hard_Disk_Number").View(), -1);
    SetChildText(drive.Interface, summary, "Interface");
    SetChildText(drive.Tip, summary, "Tip");
    SetChildText(drive.DescriptionText, summary, "Description");
    const TReportElement ata = disk.Children.Child("ATA_Information");
    SetChildText(drive.ActiveUDMAMode, ata, "Active_UDMA_Mode");
    SetChildText(drive.MaximumUDMAMode, ata, "Maximum_UDMA_Mode");

    const TChildIndex acoustic(disk.Children.Child("Acoustic_Management_Configuration"));
    drive.AcousticLevel = AcousticLevel(NumberText(acoustic, "Current_acoustic_level").View());
    drive.RecommendedAcousticLevel = AcousticLevel(NumberText(acoustic, "Recommended_acoustic_level").View());

    drive.DailyAverageTemp = ReportTemperatureDecimalC(NumberText(summary, "Daily_Average").View());
    drive.DailyMaximumTemp = ReportTemperatureC(NumberText(summary, "Daily_Maximum").View());
    SetChildText(drive.PowerOnTime, summary, "Power_on_time");
    SetChildText(drive.RemainingLifetime, summary, "Estimated_remaining_lifetime");
    const TElementText totalSize(summary.Child("Total_Size"));
    drive.TotalSize = DigitsValue32(totalSize.View().isEmpty() ? NumberText(summary, "Hard_Disk_Total_Size").View()
                                                               : totalSize.View());
    drive.LifetimeWrites = LifetimeWritesMB(NumberText(summary, "Lifetime_writes").View());

    // One pass over the attribute list for every value that is read from it.
    constexpr std::array<int, 5> kSmartIds = {SmartCRCErrors, SmartStartStop, SmartReallocated,
                                              SmartOfflineUncorrectable, SmartPending};
    std::array<qint64, kSmartIds.size()> smart;
    ReadSMARTData(disk.SMART, kSmartIds, smart);
    const auto [crcErrors, startStop, reallocated, uncorrectable, pending] = smart;
    drive.CRCErrorCount = ClampToInt32(crcErrors);
    drive.StartStopCount = startStop;
    if (drive.StartStopCount == -1)
        drive.StartStopCount = HexReportValue(disk.SMART.ChildAttribute("Name", kAccumulatedStartStop, "Value"));
    // Raw values run to 48 bits and more: each is clamped first, so that their sum fits.
    if (reallocated != -1)
        drive.BadSectorCount =
            ClampToInt32(qint64(ClampToInt32(reallocated)) + ClampToInt32(std::max<qint64>(uncorrectable, 0)));
    if (pending != -1)
        drive.PendingSectorCount = ClampToInt32(pending);

    const TChildIndex details(disk.Children.Child("S.M.A.R.T._Details"));
    SetChildText(drive.SelfTestStatus, details, "Self_Test_Execution_Status");
    SetChildText(drive.LastShortSelfTestResult, details, "Last_Short_Self_test_Result");
    SetChildText(drive.LastShortSelfTestDate, details, "Last_Short_Self_test_Date");
    SetChildText(drive.LastShortSelfTestDuration, details, "Last_Short_Self_test_Duration");
    SetChildText(drive.LastExtendedSelfTestResult, details, "Last_Extended_Self_test_Result");
    SetChildText(drive.LastExtendedSelfTestDate, details, "Last_Extended_Self_test_Date");
    SetChildText(drive.LastExtendedSelfTestDuration, details, "Last_Extended_Self_test_Duration");
    const TChildIndex information(disk.Children.Child("Disk_Information"));
    SetChildText(drive.DiskFamily, information, "Disk_Family");
    SetChildText(drive.FormFactor, information, "Form_Factor");
    CutTextsToRoom(drive);
}

void ReadDiskIdentity(TReportDocument &doc, int n, TDriveRecord &drive)
{
    TReportDisks(doc).ReadDiskIdentity(n, drive);
}

void ReadDiskIdentityAndCondition(TReportDocument &doc, int n, TDriveRecord &drive)
{
    TReportDisks(doc).ReadDiskIdentityAndCondition(n, drive);
}

void ReadDriveReportFields(TReportDocument &doc, int n, TDriveRecord &drive)
{
    TReportDisks(doc).ReadDriveReportFields(n, drive);
}

QList<TAgentDriveEvent> ReadAgentDriveEvents(TReportDocument &doc)
{
    QList<TAgentDriveEvent> events;
    const TReportElement list = TReportElement::Root(doc).Child("DriveEvents");
    for (int i = 0; i <= kMaxAgentEvents && list; ++i) {
        const QString text = list.ChildText("ID" + std::to_string(i));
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
