#pragma once
// The data folder: where the server keeps everything it writes (settings file, poll
// list, host data, logs, mail queue). Chosen once at start:
//   --data DIR                        when given;
//   the program's own folder          when it is writable (a portable installation);
//   /var/lib/korvanel                 for the service;
//   $XDG_DATA_HOME/korvanel           for a user (~/.local/share/korvanel).
#include "foundation/result.h"

#include <QString>
#include <QStringList>

namespace kvl {

// Decides the data folder from the command line (a "--data DIR" or "--data=DIR" pair)
// and whether the process runs as the service, creates it when missing, and keeps it
// for GetDataFolder. Returns the folder with a trailing "/".
QString InitDataFolder(const QStringList &arguments, bool service);
// The folder InitDataFolder would take, with a trailing "/", neither created nor set: for
// commands that only read it.
QString ChooseDataFolder(const QStringList &arguments, bool service);

// Whether the server can keep its files in `folder`: it exists, is a folder and takes a
// new file. The error names the folder and the plain reason.
Status CheckDataFolder(const QString &folder);

// Sets the data folder directly (tests, and callers that decided it themselves).
void SetDataFolder(const QString &folder);

// The data folder with its trailing "/". Before any initialisation: the folder that
// InitDataFolder would choose for an application without "--data".
QString GetDataFolder();

// The folder of the running program with a trailing "/" (read-only resources beside it).
QString GetProgramFolder();

// Finds a file or folder named `name` inside `folder` without regard to case. Returns the
// full path of the entry as it stands on disk, or an empty text when there is none.
// An exact match is preferred over a case-insensitive one.
QString FindFileNoCase(const QString &folder, const QString &name);

// The path of `name` inside `folder`: the existing entry whatever its case, else the
// path with the name as given (for creating it).
QString ResolveFileNoCase(const QString &folder, const QString &name);

// Creates a folder and its missing parents (as QDir::mkpath); the look-up without regard
// to case learns of it, so that a large parent is not read again for the next new name.
// True when the folder exists afterwards.
bool MakeFolderPath(const QString &path);

// Drops what the look-up without regard to case keeps of a folder's entries: after a
// rename inside it, which its time stamps may not show at once.
void ForgetFolderListing(const QString &folder);

} // namespace kvl
