#pragma once
// A data model made in memory for the drive list's tests: hosts and drives added as a
// report would leave them, DriveIndexList rebuilt.
#include "core/model/containers.h"

#include <QString>
#include <functional>

namespace kvl::test {

class TDriveListFixture {
public:
    TDataModel Model;

    THostData &AddHost(const QString &name, int port = 61230)
    {
        auto host = std::make_unique<THostData>();
        InitializeHostData(*host);
        host->HostName = name;
        host->Port = port;
        host->HostKey = (name + QLatin1Char('_') + QString::number(port)).toUpper();
        return *Model.HostList.Append(std::move(host));
    }

    TDriveRecord &AddDrive(THostData &host, const std::function<void(TDriveRecord &)> &fill = {})
    {
        auto drive = std::make_unique<TDriveRecord>();
        InitDriveRecord(drive.get());
        drive->Host = &host;
        drive->Model = QStringLiteral("Tarrow TH2000-7K");
        drive->Serial = QStringLiteral("SN%1").arg(Model.DriveList.Count());
        if (fill)
            fill(*drive);
        TDriveRecord *record = drive.get();
        Model.DriveList.Append(host.HostKey, std::move(drive));
        RebuildDriveIndexList(Model);
        return *record;
    }
};

} // namespace kvl::test
