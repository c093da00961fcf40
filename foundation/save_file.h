#pragma once
// Finishing a file written through QSaveFile. Qt buffers writes and flushes the last of
// them inside commit(), whose result ignores a failure of that flush: a disk that fills up
// at the end would leave a cut-off file renamed over the old one. Flushing first and
// checking makes such a failure keep the old file.
#include "foundation/result.h"

#include <QFileDevice>

class QByteArray;
class QFile;
class QSaveFile;
class QString;

namespace kvl {

// Files that can hold secrets (passwords of agents and of the mail server) are readable
// by their owner only.
inline constexpr QFileDevice::Permissions kOwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Opens the file for writing with its temporary file made owner-only before any byte is
// written; false, with the file's error, when either fails.
bool OpenOwnerOnly(QSaveFile &file);

// Flushes and renames the file over its target; on any failure the temporary file is
// dropped, the target left as it was, and the reason given with the target's name.
Status CommitWhole(QSaveFile &file);
// Writes the bytes into the open file and then CommitWhole; a write cut short (a full
// disk, a file size limit) is named by the system's reason, not Qt's "Unknown error".
Status WriteAndCommitWhole(QSaveFile &file, const QByteArray &bytes);

// Appends a line (ended by lineEnd) to a file open for reading and appending. A file left
// without its last line end (an append that a full disk cut short, a crash) first gets
// one, so the new line is not glued to the cut one. False when not all was written.
bool AppendOnOwnLine(QFile &file, const QByteArray &line, const QByteArray &lineEnd);

// A file written under a name of its own beside it and then given its name, so that a
// reader finds it whole or not at all. Unlike a QSaveFile it is not forced to the disk
// first: meant for copies kept for reference or debugging, where a crash may lose the
// newest one. Without `replace` the name must be free (no older file is at stake);
// with it an existing file gives way.
Status WriteNewFileWhole(const QString &path, const QByteArray &bytes, bool replace = false);

} // namespace kvl
