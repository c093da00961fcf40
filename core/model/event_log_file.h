#pragma once
// The file form of the event logs: one line per event, UTF-8, CR LF written, LF or CR LF
// read. The host records load their "log.txt" with it; the event processor writes it.
#include "foundation/result.h"

#include <QLatin1String>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace kvl {

// Character positions of a line (from 0).
inline constexpr int EventLineDateLength = 8;
inline constexpr int EventLineTimeLength = 15;
inline constexpr int EventLineCodePos = 16;
inline constexpr int EventLineTextPos = 19;

// The code a line carries: characters 17 and 18 read as hexadecimal; -1 when they are not.
int EventCodeOfLine(QStringView line);
// A line of a drive added or removed (codes 03 and 04).
bool IsDriveChangeLine(QStringView line);

// The event log of a host, in its host folder.
inline constexpr QLatin1String HostEventLogFileName("log.txt");

// The lines of a text file the server or the user wrote (an event log, the custom alert
// text); empty when it is missing. Lines end with LF or CR LF.
Result<QStringList> LoadEventLogFile(const QString &path);
// The lines written whole (UTF-8, each ended by CR LF), replacing the file at once.
Status WriteEventLogFile(const QString &path, const QStringList &lines);
// One line as it is appended to a log file.
QByteArray EventLogLineBytes(const QString &line);

} // namespace kvl
