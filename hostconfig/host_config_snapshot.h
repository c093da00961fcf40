#pragma once
// What the configuration editor takes of a host when it opens: values copied from the
// host's records, so that polls that change or remove drives while the dialog is open
// cannot leave it with records that no longer exist.
#include "hostconfig/model/config_host.h"

#include <QList>
#include <QString>
#include <vector>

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
    // Total space in MB of each volume of VolumeLetters as the host reported it, -1 unknown:
    // the editor's own computer has other volumes, or none with those letters.
    std::vector<qint64> VolumeTotalSpace;
    QString OpticalDriveLetters;
    // The agent product's action program, which edits the parts of a project only it
    // knows; empty: "KVLAction.exe" beside this program.
    QString ActionProgram;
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
