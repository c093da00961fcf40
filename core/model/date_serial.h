#pragma once
// Date-times as the records and the stored files keep them: days since 1899-12-30 with
// the time of day as fraction, in local time.
#include <QDateTime>

namespace kvl {

double DateTimeToSerial(const QDateTime &moment);
// Negative serials count whole days back and the fraction forward, as the stored
// files write them.
QDateTime SerialToDateTime(double serial);

} // namespace kvl
