#pragma once
// Joining folder and file names. Paths are joined with "/"; stored texts that still
// carry "\" (older files) are accepted as separators on input.
#include <QString>

namespace kvl {

// The name inside the folder: one leading separator of the name dropped; the name alone
// for an empty folder; no second separator when the folder ends with one.
QString IncludePath(const QString &folder, const QString &name);
// IncludePath of folder and name, then of the second name when it is not empty.
QString JoinPath(const QString &folder, const QString &name, const QString &secondName = QString());
// The system's temporary folder with a trailing "/".
QString GetTempFolder();
// Trimmed, "http://" put before it unless it starts with "http" in any case, and "/"
// at its end.
QString NormaliseURL(const QString &address);

} // namespace kvl
