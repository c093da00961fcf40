#pragma once
// Finishing a file written through QSaveFile. Qt buffers writes and flushes the last of
// them inside commit(), whose result ignores a failure of that flush: a disk that fills up
// at the end would leave a cut-off file renamed over the old one. Flushing first and
// checking makes such a failure keep the old file.
#include "foundation/result.h"

#include <QFileDevice>

class QSaveFile;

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

} // namespace kvl
