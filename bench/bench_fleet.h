/*
 * Builds a benchmark fleet in memory and fills a TDataModel's host and drive lists with it.
 * BuildFleet appends each host with four volumes, then four drive records keyed by that host's
 * HostKey, and finally rebuilds the model's drive index list. Every value comes from one generator
 * seeded with 42 and drawn in a fixed order, so any given host count always gives the same fleet.
 * A fleet of a tenth the size is therefore exactly the first tenth of the larger one.
 */
#pragma once
// The fleet the benchmarks of the drive list and its report share, made in memory: hosts of four drives and
// four volumes each, 50 disk models, values drawn from a fixed seed.
#include "core/model/containers.h"

#include <QRandomGenerator>

namespace kvl::bench {

inline constexpr int kModels = 50;
inline constexpr int kDrivesPerHost = 4;

inline QString ModelName(int m)
{
    // For example, m = 2 gives "Tarrow TH1074-7K SATA". Values of m below 50 give distinct names.
    return QStringLiteral("Tarrow TH%1-7K SATA").arg(1000 + m * 37);
}

inline void BuildFleet(TDataModel &model, int hosts)
{
    QRandomGenerator random(42);
    for (int h = 0; h < hosts; ++h) {
        auto host = std::make_unique<THostData>();
        InitializeHostData(*host);
        // The number is padded with zeros to five digits, so host 42 is named
        // "ws-00042.corp.example" and its key is "WS-00042.CORP.EXAMPLE_61230".
        host->HostName = QStringLiteral("ws-%1.corp.example").arg(h, 5, 10, QLatin1Char('0'));
        host->Port = 61230;
        host->HostKey = (host->HostName + QStringLiteral("_61230")).toUpper();
        // Only hosts whose index is a multiple of three get a description.
        host->Description = h % 3 ? QString() : QStringLiteral("Office %1").arg(h % 97);
        host->WindowsVersion = QStringLiteral("10.0.%1").arg(19041 + h % 5);
        host->InstalledVersion = QStringLiteral("4.%1").arg(h % 7);
        host->SystemUptime = QStringLiteral("%1 days").arg(h % 40);
        host->SystemUpSince = QStringLiteral("2026.01.%1").arg(1 + h % 28);
        QStringList summary;
        host->PartitionCount = 4;
        for (int v = 0; v < 4; ++v) {
            const qint64 total = 100000 + qint64(random.bounded(900000));
            // The free space is drawn below the total. The total stays under 1,000,000, so it fits
            // in quint32.
            const qint64 free = qint64(random.bounded(quint32(total)));
            summary.append(QStringLiteral("%1,%2,%3,%4").arg(v).arg(QChar(u'C' + v)).arg(total).arg(free));
            TPartitionInfo &volume = host->Partitions[size_t(v)];
            volume.Drive = QStringLiteral("%1: (#%2)").arg(QChar(u'C' + v)).arg(v);
            volume.TotalSpace = total;
            volume.FreeSpace = free;
            // Volume v sits on disk v, matching the drive with the same DiskNumber.
            volume.Disks.set(size_t(v));
        }
        host->PartitionSummary = summary.join(QLatin1Char('&'));
        THostData *record = model.HostList.Append(std::move(host));
        for (int d = 0; d < kDrivesPerHost; ++d) {
            auto drive = std::make_unique<TDriveRecord>();
            InitDriveRecord(drive.get());
            drive->Host = record;
            drive->DiskNumber = d;
            drive->Model = ModelName(int(random.bounded(kModels)));
            drive->Firmware = QStringLiteral("CC%1").arg(random.bounded(9));
            drive->Serial = QStringLiteral("SN%1-%2").arg(h).arg(d);
            drive->Interface = QStringLiteral("S-ATA Gen3, 6 Gbps");
            // Each drive's size is one to four times 476940.
            drive->TotalSize = 476940 * (1 + qint64(random.bounded(4)));
            drive->Health = 50 + int(random.bounded(51));
            drive->Performance = 80 + int(random.bounded(21));
            drive->Temperature = 28 + int(random.bounded(25));
            drive->PowerOnTime = QStringLiteral("%1 days, %2 hours").arg(random.bounded(3000)).arg(random.bounded(24));
            drive->RemainingLifetime = QStringLiteral("more than %1 days").arg(100 * random.bounded(20));
            drive->SelfTestStatus = random.bounded(2) ? QStringLiteral("OK") : QStringLiteral("Not run");
            drive->Online = random.bounded(10) != 0;
            drive->OnlineSince = 46000.0 + random.bounded(1000) / 100.0;
            drive->LastUpdate = 46000.0 + random.bounded(1000) / 100.0;
            drive->StartStopCount = random.bounded(5000);
            drive->LifetimeWrites = qint64(random.bounded(100000)) * 1024;
            drive->BadSectorCount = int(random.bounded(3));
            model.DriveList.Append(record->HostKey, std::move(drive));
        }
    }
    // This must follow the appends, because the sorts and displays read DriveIndexList rather than
    // DriveList.
    RebuildDriveIndexList(model);
}

} // namespace kvl::bench
