#pragma once
// Small shell scripts that stand in for outside programs, and the logs they leave.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kvl::test {

// Writes the script (owner-executable) and returns whether that worked.
bool WriteStandInProgram(const QString &path, const QByteArray &script);

// The non-empty lines of a text file; none when the file is missing.
QStringList ReadFileLines(const QString &path);

} // namespace kvl::test
