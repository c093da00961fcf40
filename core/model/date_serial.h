#pragma once
// Date-times as the records and the stored files keep them: days since 1899-12-30 with
// the time of day as fraction, in local time.
#include <QDateTime>

#include <utility>

namespace kvl {

double DateTimeToSerial(const QDateTime &moment);
// The same for milliseconds since the epoch (a file's time), read in the system's local
// time straight from the C library: a QDateTime takes a process-wide lock for each
// conversion, which the start-up's reading threads would queue on. The C library takes
// the zone as it was when tzset() last ran, where QDateTime looks at it again: a caller
// that must follow a change of the system's zone calls tzset() first (as the start-up
// does before its reading threads begin).
double EpochMsToSerial(qint64 msecsSinceEpoch);
// The local date and time of day of milliseconds since the epoch, read the same way.
std::pair<QDate, QTime> EpochMsToLocal(qint64 msecsSinceEpoch);
// Negative serials count whole days back and the fraction forward, as the stored
// files write them.
QDateTime SerialToDateTime(double serial);
// The serial's date and time of day as written, for a caller that only shows them: no
// time zone is looked up.
std::pair<QDate, QTime> SerialToDateAndTime(double serial);

} // namespace kvl
