#pragma once
// The client package list: the agent version on offer and the package files the
// deployment sends, each with the size it must have.
#include <QList>
#include <QString>

namespace kvl {

inline constexpr char kClientFolderName[] = "Client";
inline constexpr char kClientFileListName[] = "filelist.dat";

struct TClientFile {
    QString Path; // full path of the file found
    qint32 Size = 0; // the size the list expects
};

struct TClientPackages {
    QString ClientVersion; // first line of the list; empty without a list
    QList<TClientFile> ClientFileList;
};

// Reads "Client/filelist.dat" of the program folder: line 1 is the version; every later
// non-blank line names a file (only its file-name part counts) and its expected size
// (0 when not a number). Each file is looked for in the "Client" folder, then in the
// program folder's parent; one found in neither is left out. A read error keeps what was
// gathered.
TClientPackages GetClientVersion(const QString &programFolder);

} // namespace kvl
