#pragma once
// Diagnostic logs: one routine appends stamped lines to any of the system's plain-text
// logs; one process-wide lock serialises every writer of every log file.
//
// Line forms, each ended by CR LF:
//   "dd/mm/yyyy  hh:nn:ss.zzz  text"   the usual line ("/" and ":" are the locale's separators);
//   "dd/mm/yyyy  hh:nn:ss.zzz,text"    a text that begins with "," keeps its comma after the stamp;
//   "text"                             a text that begins with ":" loses the colon and gets no stamp.
#include <QDateTime>
#include <QString>

namespace kvl {

class IClock;

inline constexpr char kDefaultLogFile[] = "Log.txt";

// Appends one line. An empty file name means "Log.txt"; a name without folder lands in
// the data folder. limitKB below 0 means no size limit; otherwise a file at or over
// limitKB x 1024 bytes that holds at least 100 lines loses its oldest lines first (with a
// limit of 1000 KB or more, the first 500 lines stay and the lines after them go); the
// newest old line stays whatever its length.
// False when the file could not be created, opened or written.
bool WriteLog(const QString &text, const QString &fileName = QString(), int limitKB = -1);

// The time stamp of a log line for the given local time.
QString LogTimeStamp(const QDateTime &time);

// The clock that stamps log lines; nullptr restores the system clock. For tests.
void SetLogClock(const IClock *clock);

} // namespace kvl
