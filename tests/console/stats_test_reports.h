/*
 * Builds the agent reports for the statistics tests and the request that reads them. TStatsReport
 * holds the values, and BuildStatsReport writes them as XML with one element per CRLF-ended line.
 * MakeStatsRequest creates the host folder and a request for disk 1, and PlaceReport stores a
 * report there with a chosen modification time. The request's model, serial and memory strings
 * equal TStatsReport's defaults, so a default report describes the very disk the request asks for.
 */
#pragma once
// Stored reports of one host for the statistics tests: the values the charts read, one
// element per line as the agents write them, placed in a host folder with the
// modification time a test needs.
#include "core/model/statistics_data.h"
#include "core/model/model_test_files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

namespace kvl::test {

// The defaults describe one disk of host WS-STATS; a test changes only the fields it checks.
struct TStatsReport {
    QString Label = QStringLiteral("2026.01.14 10:00:00"); // the agent's time of the report
    QString Model = QStringLiteral("Tarrow TH2000-7K");
    QString Serial = QStringLiteral("TW1K9ZB4");
    QString Health = QStringLiteral("87 %");
    QString Temperature = QStringLiteral("41 C");
    QString DailyAverage = QStringLiteral("33.5 C");
    QString DailyMaximum = QStringLiteral("45 C");
    QString Activity;                        // empty: only the usage is read
    QString Usage = QStringLiteral("7 %");
    QString CPUUsage = QStringLiteral("CPU0: 12 %, CPU1: 8 %, CPU2: 30 %, CPU3: 6 %");
    QString PhysicalMemory = QStringLiteral("16384 MB, free: 9120 MB (55 %)");
    QString VirtualMemory = QStringLiteral("32768 MB, free: 20480 MB (62 %)");
    // The first volume gives its sizes as bare numbers and the second with units, so both forms
    // are exercised.
    QStringList Volumes = {
        QStringLiteral(R"v(Drive="C: (#0)" Total_Space="237824" Free_Space="23456")v"),
        QStringLiteral(R"v(Drive="D: (#1-2)" Total_Space="1.5 TB" Free_Space="512.5 GB")v"),
    };
};

// Computer_Name is fixed to WS-STATS, matching the folder that MakeStatsRequest makes, and the
// disk is always Disk_1.
inline QByteArray BuildStatsReport(const TStatsReport &r)
{
    QStringList lines{
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"),
        QStringLiteral("<Korvanel>"),
        QStringLiteral("<General_Information>"),
        QStringLiteral("<Computer_Information>"),
        QStringLiteral("<Computer_Name>WS-STATS</Computer_Name>"),
        QStringLiteral("<CPU_Usage>%1</CPU_Usage>").arg(r.CPUUsage),
        QStringLiteral("<Virtual_Memory>%1</Virtual_Memory>").arg(r.VirtualMemory),
        QStringLiteral("</Computer_Information>"),
        QStringLiteral("<System_Information>"),
        QStringLiteral("<Physical_Memory_Size>%1</Physical_Memory_Size>").arg(r.PhysicalMemory),
        QStringLiteral("</System_Information>"),
        QStringLiteral("<Application_Information>"),
        QStringLiteral("<Current_Date_And_Time>%1</Current_Date_And_Time>").arg(r.Label),
        QStringLiteral("</Application_Information>"),
        QStringLiteral("</General_Information>"),
        QStringLiteral("<Partition_Information>"),
    };
    // Each volume string holds the attributes of one self-closing Partition element.
    for (const QString &volume : r.Volumes)
        lines << QStringLiteral("<Partition %1/>").arg(volume);
    lines << QStringLiteral("</Partition_Information>") << QStringLiteral("<Physical_Disk_Information_Disk_1>")
          << QStringLiteral("<Hard_Disk_Summary>")
          << QStringLiteral("<Hard_Disk_Model_ID>%1</Hard_Disk_Model_ID>").arg(r.Model)
          << QStringLiteral("<Hard_Disk_Serial_Number>%1</Hard_Disk_Serial_Number>").arg(r.Serial)
          << QStringLiteral("<Health>%1</Health>").arg(r.Health)
          << QStringLiteral("<Current_Temperature>%1</Current_Temperature>").arg(r.Temperature)
          << QStringLiteral("<Daily_Average>%1</Daily_Average>").arg(r.DailyAverage)
          << QStringLiteral("<Daily_Maximum>%1</Daily_Maximum>").arg(r.DailyMaximum)
          << QStringLiteral("</Hard_Disk_Summary>") << QStringLiteral("<Transfer_Rate_Information>")
          << QStringLiteral("<Current_Disk_Activity>%1</Current_Disk_Activity>").arg(r.Activity)
          << QStringLiteral("<Current_Disk_Usage>%1</Current_Disk_Usage>").arg(r.Usage)
          << QStringLiteral("</Transfer_Rate_Information>") << QStringLiteral("</Physical_Disk_Information_Disk_1>")
          << QStringLiteral("</Korvanel>");
    // Every line ends in CRLF, the last one included.
    return (lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8();
}

// The folder "HostData/WS-STATS_61230/" made in the data folder, and a request for disk 1
// of TStatsReport's host over it.
inline TStatisticsRequest MakeStatsRequest(const QString &dataFolder)
{
    TStatisticsRequest request;
    // The folder ends in a slash because PlaceReport joins it to a file name with no separator;
    // WS-STATS_61230 follows the name_port form of a host folder.
    request.Folder = dataFolder + QStringLiteral("HostData/WS-STATS_61230/");
    QDir().mkpath(request.Folder);
    request.Model = QStringLiteral("Tarrow TH2000-7K");
    request.Serial = QStringLiteral("TW1K9ZB4");
    // Disk number 1 matches the Physical_Disk_Information_Disk_1 element.
    request.DiskNumber = 1;
    // The shown host name differs from the report's Computer_Name.
    request.HostName = QStringLiteral("Front desk - WS-STATS");
    request.PhysicalMemorySize = QStringLiteral("16384 MB, free: 9120 MB (55 %)");
    request.VirtualMemory = QStringLiteral("32768 MB, free: 20480 MB (62 %)");
    request.TempUnitSuffix = QStringLiteral("°C");
    return request;
}

// Writes the file into the folder with the given modification time.
inline void PlaceReport(const QString &folder, const QString &name, const QByteArray &content, const QDateTime &time)
{
    const QString path = folder + name;
    WriteFile(path, content);
    QFile file(path);
    // The time is set after the write, which would otherwise change it again, through a file that
    // is open, as setFileTime requires.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace kvl::test
