/*
 * BuildReport assembles its lines in a fixed order. The header and the root element come first,
 * then the computer name. Thresholds, partitions and drive events follow, each only when its spec
 * field is not empty. Then comes one block per TDiskSpec, and finally Extra. Spec texts go into
 * the markup as they stand, so a text may carry markup of its own. MakeDisk fills in the three
 * disk fields that tests vary.
 */
#pragma once
// Agent reports made to measure: the elements a loader reads, one per line, CR LF line
// ends, as the agents write them. Header-only so that benchmarks use it too.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace kvl::test {

// The defaults describe a healthy disk. Serial has no default and stays empty unless it is set.
struct TDiskSpec {
    QString Model = QStringLiteral("Tarrow TH2000-7K");
    QString Firmware = QStringLiteral("CC43");
    QString Serial;
    QString Health = QStringLiteral("100 %");
    QString Performance = QStringLiteral("100 %");
    QString Temperature = QStringLiteral("35 C");
    // With a number of 0 or above, that number is used instead of the index, so two disks can
    // share a number or numbers can have gaps.
    int Number = -1; // -1: its place in the list
};

// Model, firmware and performance keep the TDiskSpec defaults.
inline TDiskSpec MakeDisk(const QString &serial, const QString &health = QStringLiteral("100 %"),
                          const QString &temperature = QStringLiteral("35 C"))
{
    TDiskSpec disk;
    disk.Serial = serial;
    disk.Health = health;
    disk.Temperature = temperature;
    return disk;
}

struct TReportSpec {
    QString ComputerName = QStringLiteral("WS-TEST");
    QList<TDiskSpec> Disks;
    // Each text becomes the attribute list of one Partition element.
    QStringList Volumes{};     // Partition attribute texts, as Drive="C: (#0)" Total_Space="..." ...
    QString FreeSpace{};       // ClientThresholds / FreeSpace
    QStringList DriveEvents{}; // texts of DriveEvents / ID0, ID1, ...
    QString Extra{};           // further lines below the root
};

inline QByteArray BuildReport(const TReportSpec &spec)
{
    QStringList lines;
    lines << QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") << QStringLiteral("<Korvanel>");
    lines << QStringLiteral("<General_Information><Computer_Information><Computer_Name>%1</Computer_Name>"
                            "</Computer_Information></General_Information>")
                 .arg(spec.ComputerName);
    // An empty FreeSpace leaves out the whole ClientThresholds element, not just its value.
    if (!spec.FreeSpace.isEmpty())
        lines << QStringLiteral("<ClientThresholds><FreeSpace>%1</FreeSpace></ClientThresholds>").arg(spec.FreeSpace);
    if (!spec.Volumes.isEmpty()) {
        lines << QStringLiteral("<Partition_Information>");
        for (const QString &volume : spec.Volumes)
            lines << QStringLiteral("<Partition %1/>").arg(volume);
        lines << QStringLiteral("</Partition_Information>");
    }
    if (!spec.DriveEvents.isEmpty()) {
        lines << QStringLiteral("<DriveEvents>");
        // IDs follow list positions from 0, so events {"a","b"} give <ID0>a</ID0> and
        // <ID1>b</ID1>.
        for (int i = 0; i < spec.DriveEvents.size(); ++i)
            lines << QStringLiteral("<ID%1>%2</ID%1>").arg(i).arg(spec.DriveEvents[i]);
        lines << QStringLiteral("</DriveEvents>");
    }
    for (int i = 0; i < spec.Disks.size(); ++i) {
        const TDiskSpec &disk = spec.Disks[i];
        // For example, the third disk with Number -1 gets n = 2, which names both its element
        // (Physical_Disk_Information_Disk_2) and its Hard_Disk_Number. With Number 5 both would
        // use 5.
        const int n = disk.Number >= 0 ? disk.Number : i;
        // Only model, firmware, serial, health, performance and temperature come from the spec.
        // Size, power-on time, daily figures, texts and the three S.M.A.R.T. attributes are the
        // same for every disk.
        lines << QStringLiteral("<Physical_Disk_Information_Disk_%1>").arg(n) << QStringLiteral("<Hard_Disk_Summary>")
              << QStringLiteral("<Hard_Disk_Number>%1</Hard_Disk_Number>").arg(n)
              << QStringLiteral("<Interface>S-ATA Gen3, 6 Gbps</Interface>")
              << QStringLiteral("<Hard_Disk_Model_ID>%1</Hard_Disk_Model_ID>").arg(disk.Model)
              << QStringLiteral("<Firmware_Revision>%1</Firmware_Revision>").arg(disk.Firmware)
              << QStringLiteral("<Hard_Disk_Serial_Number>%1</Hard_Disk_Serial_Number>").arg(disk.Serial)
              << QStringLiteral("<Total_Size>1907729 MB</Total_Size>")
              << QStringLiteral("<Power_on_time>1630 days, 2 hours</Power_on_time>")
              << QStringLiteral("<Lifetime_writes>48.5 TB</Lifetime_writes>")
              << QStringLiteral("<Health>%1</Health>").arg(disk.Health)
              << QStringLiteral("<Performance>%1</Performance>").arg(disk.Performance)
              << QStringLiteral("<Current_Temperature>%1</Current_Temperature>").arg(disk.Temperature)
              << QStringLiteral("<Daily_Average>33.5 C</Daily_Average>")
              << QStringLiteral("<Daily_Maximum>38 C</Daily_Maximum>")
              << QStringLiteral("<Description>The status of the disk is GOOD.</Description>")
              << QStringLiteral("<Tip>No actions needed.</Tip>") << QStringLiteral("</Hard_Disk_Summary>")
              << QStringLiteral("<S.M.A.R.T.>")
              << QStringLiteral("<Attribute ID=\"4\" Name=\"Start/Stop Count\" Threshold=\"0\" Value=\"99\" "
                                "Worst=\"99\" Status=\"OK\" Data=\"0000000004D2\"/>")
              << QStringLiteral("<Attribute ID=\"5\" Name=\"Reallocated Sectors Count\" Threshold=\"140\" "
                                "Value=\"198\" Worst=\"198\" Status=\"OK\" Data=\"000000000010\"/>")
              << QStringLiteral("<Attribute ID=\"199\" Name=\"Interface CRC Error Count\" Threshold=\"0\" "
                                "Value=\"200\" Worst=\"200\" Status=\"OK\" Data=\"000000000000\"/>")
              << QStringLiteral("</S.M.A.R.T.>") << QStringLiteral("</Physical_Disk_Information_Disk_%1>").arg(n);
    }
    // Extra goes in after the disks and before the closing root element, as a single entry, so it
    // may hold several lines of its own.
    if (!spec.Extra.isEmpty())
        lines << spec.Extra;
    lines << QStringLiteral("</Korvanel>");
    // A trailing CR LF ends the last line too, so every line of the report ends the same way.
    return lines.join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
}

} // namespace kvl::test
