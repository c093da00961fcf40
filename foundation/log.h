#pragma once
// Diagnostic logs: one routine appends stamped lines to any of the system's plain-text
// logs; one process-wide lock serialises every writer of every log file.
#include <QString>

namespace kvl {

// Appends one line. An empty file name means "Log.txt"; a name without folder lands in
// the data folder. limitKB below 0 means no size limit. False when the file could not be
// created, opened or written.
bool WriteLog(const QString &text, const QString &fileName = QString(), int limitKB = -1);

} // namespace kvl
