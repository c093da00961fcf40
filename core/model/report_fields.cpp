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
    // QStringView::toInt of the trimmed text; a sign and up to nine digits read here.
    text = text.trimmed();
    if (text.isEmpty())
        return fallback;
    const qsizetype sign = (text.front() == QLatin1Char('-') || text.front() == QLatin1Char('+'));
    if (text.size() > sign && text.size() - sign <= 9) {
        int value = 0;
        qsizetype i = sign;
        for (; i < text.size() && text[i] >= QLatin1Char('0') && text[i] <= QLatin1Char('9'); ++i)
            value = value * 10 + (text[i].unicode() - '0');
        if (i == text.size())
            return sign && text.front() == QLatin1Char('-') ? -value : value;
    }
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : fallback;
}

// The text of the named child, to be read as a number.
TElementText NumberText(const TChildIndex &element, const TChildName &name)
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

// A size as SizeTextToMB gives it (digits after an optional "-"); -1 when empty.
qint64 SpaceMB(QStringView megabytes)
{
    qint64 value = -1;
    return DigitsOnlyValue(megabytes, value) ? value : -1;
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

// The texts made last from plain ASCII, by the hash of their bytes: the drives of a fleet
// repeat their interfaces, models, descriptions and tips, and a drive given the text
// another already holds shares it instead of allocating its own.
class TRecentTexts {
public:
    QString Text(QLatin1String plain)
    {
        QString &recent = m_texts[ChildNameHash(plain.data(), size_t(plain.size())) & (m_texts.size() - 1)];
        if (recent != plain)
            recent = QString(plain);
        return recent;
    }

private:
    std::array<QString, 256> m_texts;
};

TRecentTexts &RecentTexts()
{
    thread_local TRecentTexts texts;
    return texts;
}

// field := the child's text when it is plain ASCII; false for any other text.
bool SetPlainText(QString &field, const TReportElement &child)
{
    const QLatin1String plain = PlainAsciiText(child);
    if (plain.isNull())
        return false;
    if (field != plain)
        field = RecentTexts().Text(plain);
    return true;
}

template <typename TElement>
void SetChildText(QString &field, const TElement &element, const TChildName &name)
{
    const TReportElement child = element.Child(name);
    if (!child)
        field = QString(); // as Text gives a missing element
    // Plain ASCII, nearly every text, is compared and taken as it stands in the document.
    else if (!SetPlainText(field, child))
        field = child.Text();
}

// field := the first child's text, or the second's when that is empty.
template <typename TElement>
void SetChildTextOr(QString &field, const TElement &element, const TChildName &first, const TChildName &second)
{
    const TReportElement child = element.Child(first);
    if (SetPlainText(field, child))
        return;
    const TElementText text(child);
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
// A free-space limit text: "5M" is 5 MB, "15" 15 %; the default limit when unreadable.
struct TFreeSpaceLimit {
    int Value = kDefaultFreeSpaceLimit;
    bool MB = false;
};

TFreeSpaceLimit FreeSpaceLimitOf(QString limit)
{
    TFreeSpaceLimit result;
    const int unit = limit.indexOf(QLatin1Char('M'));
    result.MB = unit >= 0;
    if (unit >= 0)
        limit.remove(unit, 1);
    const int value = IntOr(limit, -1);
    result.Value = value < 0 ? kDefaultFreeSpaceLimit : value;
    return result;
}

void ReadVolumeRecords(const QString &limits, const QList<TVolumeRecord> &records, THostData &host)
{
    const bool perVolume = limits.contains(QLatin1String("GLOBAL=0"));
    const auto limitFields = QStringView(limits).tokenize(QLatin1Char(','));
    QString defaultLimit = QString::number(kDefaultFreeSpaceLimit);
    for (const QStringView field : limitFields)
        if (field.contains(QLatin1String("DEFAULT")))
            defaultLimit = ValueAfterEquals(field.toString());
    // Read once: without per-volume entries every volume has it.
    const TFreeSpaceLimit defaultValue = FreeSpaceLimitOf(defaultLimit);

    host.PartitionCount = 0;
    for (const TVolumeRecord &record : records) {
        if (host.PartitionCount >= MaxPartitions)
            break;
        TPartitionInfo &volume = host.Partitions[host.PartitionCount];
        volume.Drive = record.Drive;
        volume.TotalSpace = SpaceMB(record.TotalMB);
        volume.FreeSpace = SpaceMB(record.FreeMB);
        ParseDiskIndexSet(volume.Drive, volume.Disks);

        TFreeSpaceLimit limit = defaultValue;
        if (perVolume) {
            QString text = defaultLimit;
            const QString letter = volume.Drive.left(2).toUpper();
            for (const QStringView field : limitFields)
                if (field.contains(letter))
                    text = ValueAfterEquals(field.toString());
            limit = FreeSpaceLimitOf(text);
        }
        volume.FreeSpaceLimitMB = limit.MB;
        volume.FreeSpaceLimit = limit.Value;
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
    disk.Summary.Assign(disk.Children.Child("Hard_Disk_Summary"_child));
    disk.SMART = exact ? disk.Children.ExactChild("S.M.A.R.T."_child) : TReportElement();
}

// cut: whether the texts are cut to their room here (a reader that cuts every text of
// the drive at its end need not).
void ReadIdentity(const TDiskElements &disk, TDriveRecord &drive, bool cut = true)
{
    SetChildText(drive.Model, disk.Summary, "Hard_Disk_Model_ID"_child);
    SetChildTextOr(drive.Firmware, disk.Summary, "Firmware_Revision"_child, "Hard_Disk_Revision"_child);
    SetChildText(drive.Serial, disk.Summary, "Hard_Disk_Serial_Number"_child);
    // Cut before anyone compares them: a serial longer than its room must still match
    // the stored one on the next report.
    if (cut)
        CutTextsToRoom(drive);
}

void ReadCondition(const TDiskElements &disk, TDriveRecord &drive)
{
    drive.Health = ReportValueToInt(NumberText(disk.Summary, "Health"_child).View());
    drive.Performance = ReportValueToInt(NumberText(disk.Summary, "Performance"_child).View());
    drive.Temperature = ReportTemperatureC(NumberText(disk.Summary, "Current_Temperature"_child).View());
}

} // namespace

void ReadHostReportFields(TReportDocument &doc, THostData &host, const QByteArray &agentCodePage)
{
    const TChildIndex root(TReportElement::Root(doc));
    const TChildIndex general(root.Child("General_Information"_child));
    const TChildIndex computer(general.Child("Computer_Information"_child));
    const TChildIndex system(general.Child("System_Information"_child));
    const TChildIndex thresholds(root.Child("ClientThresholds"_child));

    host.ComputerName = computer.ChildText("Computer_Name"_child);
    host.DiskCount = ListDiskNumbers(doc, std::span<quint8>(host.DiskNumbers));
    const QList<TVolumeRecord> volumes = VolumeRecords(root.ExactChild("Partition_Information"_child));
    host.PartitionSummary = PartitionSummaryText(volumes);

    host.YellowTempC = TemperatureLimit(NumberText(thresholds, "YellowTempC"_child).View());
    host.RedTempC = TemperatureLimit(NumberText(thresholds, "RedTempC"_child).View());
    host.YellowHealth = IntOr(NumberText(thresholds, "YellowHealth"_child).View(), -1);
    host.RedHealth = IntOr(NumberText(thresholds, "RedHealth"_child).View(), -1);

    host.WindowsVersion = system.ChildText("Windows_Version"_child);
    host.SystemUptime = computer.ChildText("System_Uptime"_child);
    host.SystemUpSince = computer.ChildText("System_Up_Since"_child);
    host.InstalledVersion = general.Child("Application_Information"_child).ChildText("Installed_version"_child);
    host.CPUUsage = computer.ChildText("CPU_Usage"_child);
    host.PhysicalMemorySize = system.ChildText("Physical_Memory_Size"_child);
    host.VirtualMemory = computer.ChildText("Virtual_Memory"_child);
    host.CPUTypeSpeed = FirstNotEmpty(system.ChildText("CPU_Type_Speed_1"_child),
                                      [&] { return system.ChildText("CPU_Type_Speed"_child); });
    host.UpdateInterval = IntOr(NumberText(TChildIndex(root.Child("Additional_Info"_child)), "Update_Interval"_child).View(),
                                kDefaultUpdateInterval);

    host.OpticalDrives.clear();
    for (int i = 1; host.OpticalDrives.size() < kOpticalDrivesRoom; ++i) {
        const QString text = system.ChildText("Optical_Drive_" + std::to_string(i));
        if (text.size() < kMinOpticalDriveText)
            break;
        const bool writer = text.contains(QLatin1String("-RW")) || text.contains(QLatin1String("-RAM"));
        host.OpticalDrives += writer ? text.at(0).toUpper() : text.at(0).toLower();
    }

    ReadVolumeRecords(thresholds.ChildText("FreeSpace"_child), volumes, host);

    host.Projects.clear();
    const TReportElement projects = root.ExactChild("Projects"_child);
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
    ReadVolumeRecords(root.Child("ClientThresholds"_child).ChildText("FreeSpace"_child),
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
    ReadIdentity(disk, drive, false);
    ReadCondition(disk, drive);

    drive.DiskNumber = IntOr(NumberText(summary, "Hard_Disk_Number"_child).View(), -1);
    SetChildText(drive.Interface, summary, "Interface"_child);
    SetChildText(drive.Tip, summary, "Tip"_child);
    SetChildText(drive.DescriptionText, summary, "Description"_child);
    const TReportElement ata = disk.Children.Child("ATA_Information"_child);
    SetChildText(drive.ActiveUDMAMode, ata, "Active_UDMA_Mode"_child);
    SetChildText(drive.MaximumUDMAMode, ata, "Maximum_UDMA_Mode"_child);

    const TChildIndex acoustic(disk.Children.Child("Acoustic_Management_Configuration"_child));
    drive.AcousticLevel = AcousticLevel(NumberText(acoustic, "Current_acoustic_level"_child).View());
    drive.RecommendedAcousticLevel = AcousticLevel(NumberText(acoustic, "Recommended_acoustic_level"_child).View());

    drive.DailyAverageTemp = ReportTemperatureDecimalC(NumberText(summary, "Daily_Average"_child).View());
    drive.DailyMaximumTemp = ReportTemperatureC(NumberText(summary, "Daily_Maximum"_child).View());
    SetChildText(drive.PowerOnTime, summary, "Power_on_time"_child);
    SetChildText(drive.RemainingLifetime, summary, "Estimated_remaining_lifetime"_child);
    const TElementText totalSize(summary.Child("Total_Size"_child));
    drive.TotalSize = DigitsValue32(totalSize.View().isEmpty() ? NumberText(summary, "Hard_Disk_Total_Size"_child).View()
                                                               : totalSize.View());
    drive.LifetimeWrites = LifetimeWritesMB(NumberText(summary, "Lifetime_writes"_child).View());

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

    const TChildIndex details(disk.Children.Child("S.M.A.R.T._Details"_child));
    SetChildText(drive.SelfTestStatus, details, "Self_Test_Execution_Status"_child);
    SetChildText(drive.LastShortSelfTestResult, details, "Last_Short_Self_test_Result"_child);
    SetChildText(drive.LastShortSelfTestDate, details, "Last_Short_Self_test_Date"_child);
    SetChildText(drive.LastShortSelfTestDuration, details, "Last_Short_Self_test_Duration"_child);
    SetChildText(drive.LastExtendedSelfTestResult, details, "Last_Extended_Self_test_Result"_child);
    SetChildText(drive.LastExtendedSelfTestDate, details, "Last_Extended_Self_test_Date"_child);
    SetChildText(drive.LastExtendedSelfTestDuration, details, "Last_Extended_Self_test_Duration"_child);
    const TChildIndex information(disk.Children.Child("Disk_Information"_child));
    SetChildText(drive.DiskFamily, information, "Disk_Family"_child);
    SetChildText(drive.FormFactor, information, "Form_Factor"_child);
    CutTextsToRoom(drive);
}

QList<TAgentDriveEvent> ReadAgentDriveEvents(TReportDocument &doc)
{
    QList<TAgentDriveEvent> events;
    const TReportElement list = TReportElement::Root(doc).Child("DriveEvents"_child);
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
