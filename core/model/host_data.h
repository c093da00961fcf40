#pragma once
// The record of one monitored host. Unknown numbers are -1.
#include "core/model/event_log_list.h"
#include "core/model/partition_info.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <array>
#include <memory>

namespace kvl {

class TReportDocument;

constexpr int MaxPartitions = 30;

class THostData {
public:
    THostData();
    ~THostData();
    THostData(THostData &&) noexcept;
    THostData &operator=(THostData &&) noexcept;
    THostData(const THostData &) = delete;
    THostData &operator=(const THostData &) = delete;

    qint32 Reserved = 0;
    QString ReportFile;                 // full path of the report loaded last
    // The host's report document: made by the first load, inactive between loads.
    std::unique_ptr<TReportDocument> XMLDoc;
    // Equals the DriveList string of each of the host's drives. After changing HostKey,
    // HostName or Port of a record in HostList, call HostList.Reindex.
    QString HostKey;
    QString HostName;                   // for a pushed host its computer name
    qint32 Port = 0;                    // 0 for a pushed host
    QString WindowsVersion;
    QString Description;                // from "host.ini"
    bool DescriptionLoaded = false;
    QString Spare1;
    QString Spare2;
    QString Spare3;
    QString InstalledVersion;
    QString CPUTypeSpeed;
    QString CPUUsage;
    QString PhysicalMemorySize;
    QString VirtualMemory;
    QString OpticalDrives;              // one letter per drive: upper case a writer, lower case a reader
    QString ComputerName;
    qint32 DiskCount = -1;              // -1 before any report; 1 for the dummy drive only
    std::array<quint8, MaxDiskNumbers> DiskNumbers; // ascending; 255 unused
    QString PartitionSummary;           // at most 1000 characters
    QStringList Projects;               // "name=value" per agent project
    TEventLogList EventLog;             // the host's "log.txt"
    QString EventLogFile;
    QString Spare4;
    QString SystemUptime;
    QString SystemUpSince;
    qint32 YellowTempC = -1;            // the agent's own thresholds
    qint32 RedTempC = -1;
    qint32 YellowHealth = -1;
    qint32 RedHealth = -1;
    double LastContact = 0;             // day serial of the last report received
    bool Online = false;
    qint32 UpdateInterval = 300;        // seconds between the agent's reports
    bool Archived = false;
    // The time stamp ("yyyymmddhhnnss") of the newest drive event of the agent's own list
    // raised for this host, from "host.ini": the agent lists an event in several reports.
    QString AgentEventStamp;
    qint32 PartitionCount = 0;          // used entries of Partitions
    std::array<TPartitionInfo, MaxPartitions> Partitions;
};

using PHostData = THostData *;

// Every field back to its initial value except HostKey, XMLDoc, Spare1 and Partitions,
// which belong to the creator; Projects and EventLog become empty.
void InitializeHostData(THostData &host);

} // namespace kvl
