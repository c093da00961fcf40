#pragma once
// What the configuration editor takes of a host when it opens: values copied from the
// host's records, so that polls that change or remove drives while the dialog is open
// cannot leave it with records that no longer exist.
#include "hostconfig/model/config_host.h"

#include <QList>
#include <QString>

namespace kvl {

class THostData;
struct TDriveRecord;

struct THostConfigSnapshot {
    TConfigHost Host;              // the drives and the Windows version number
    QString HostName;
    int HostPort = 0;
    QString HostDescription;
    QString AgentVersion;
    QString VolumeLetters;         // first character of each volume's drive text
    QString OpticalDriveLetters;
};

// The two files fetched from the agent into the host's data folder.
struct THostConfigFiles {
    QString ConfigFile;
    QString ActionsFile;
};

// From the drive records of one host, in record order; the host fields from the first
// drive's host. No drives: an empty snapshot.
THostConfigSnapshot MakeHostConfigSnapshot(const QList<TDriveRecord *> &drives);

} // namespace kvl
