#pragma once
// Small routines that turn report values into numbers, volume summaries and display
// lines.
#include "core/model/drive_record.h"
#include "core/model/partition_info.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <bitset>
#include <span>

namespace kvl {

// Sizes of volumes and amounts written, in MB, beyond which a report value is no
// disk's (an exbibyte): such a value is unknown, and sums of a host's values cannot overflow.
inline constexpr qint64 kMaxReportSizeMB = qint64(1) << 40;
// Degrees Celsius a drive's sensor can report; a reading outside is unknown.
inline constexpr double kMinReportTemperatureC = -273;
inline constexpr double kMaxReportTemperatureC = 1000;

// Every character below 0x20 (CR, LF, tab and the rest) becomes a blank, so that a value
// taken from a report cannot start a line of its own in a log or a mail.
QString BlankControlChars(QString text);

// "1,234.50 MB", "1.00 GB", "2.00 TB": two decimals and the locale's separators; GB
// above 1,024 MB, TB above 1,048,576 MB.
QString SizeText(qint64 sizeMB);
// Decimal text of MB: "1.5 GB" is 1536, "2 TB" 2097152 (whole MB, truncated); any
// other text keeps only its digits ("200000 MB" is 200000). Empty when a GB or TB
// number cannot be read, or when the size is beyond kMaxReportSizeMB either way.
QString SizeTextToMB(QStringView text);

// Totals of the partition summary entries that lie on a disk. An entry lies on the disk
// when its disk field is the number or holds it among several numbers joined by "-"
// (isRAID). noPartitions when no entry lies on it; returns whether any does.
bool GetDiskPartitionTotals(const QString &summary, int diskNumber, qint64 &total, bool &noPartitions, bool &isRAID,
                            qint64 &free);

// The lines (CR-separated) of the volumes that lie on a disk: "C: (#0)  Total Space:
// 100 MB, Free Space: 50 MB (Threshold: 10 %)". When no volume names its disks, every
// volume is shown.
QString GetPartitionInfoText(std::span<const TPartitionInfo> volumes, int diskNumber);
// The same for a drive over the volumes of its host; empty without a host.
QString GetPartitionInfoText(const TDriveRecord &drive);

// The number in a report value up to its first "(" (a comment): with asDecimal a decimal
// number, else the integer of its digits; -1.0 when unreadable or not finite. A value
// whose number part holds "F" is Fahrenheit and comes back in degrees Celsius, unrounded.
double ReportValueToFloat(QStringView text, bool asDecimal);

// The same rules for a record field (a percentage): the number before any comment as an
// integer, -1 when there is none ("98 % (was 99 %)" is 98). A decimal ("45.5 %",
// "45,5 %") is rounded, halves to the even neighbour, but never down to 0; a negative
// decimal is unknown.
qint32 ReportValueToInt(QStringView text);
// A temperature in degrees Celsius, unrounded: the comment cut, decimals read ("38.5 C",
// "38,5 C"), Fahrenheit converted; -1.0 unknown, also outside the range of a sensor.
double ReportTemperatureValueC(QStringView text);
// The same in whole degrees, rounded (halves to the even neighbour); -1 unknown.
// "41 C (12:30)" is 41, "105 F" 41, "38.6 C" 39.
qint32 ReportTemperatureC(QStringView text);
// The same for a decimal temperature (a daily average), unrounded: "38.5 C (Fri)" is 38.5.
double ReportTemperatureDecimalC(QStringView text);

// Minutes of "d days, h hours, m minutes": up to three groups of digits taken in that
// order; a group keeps at most 10 digits.
qint64 ParseDuration(const QString &text);

// disks[n] set for every "-"-separated number n (0 to 100) after the last "#" of a volume
// name such as "D: (#1-2)"; all others cleared.
void ParseDiskIndexSet(QStringView text, std::bitset<MaxDiskNumbers> &disks);

// The disk numbers a volume name lists after "#" (up to ")"); empty when it lists none.
QList<int> DiskNumbersOfVolume(const QString &drive);

// Virtual disks of the operating system's storage spaces report every re-plug: their
// added and removed events are not worth logging.
bool IsDriveChangeEventAllowed(const QString &model, int code);

// QString::toDouble of a number in a report (C locale), the usual plain decimals read
// without its cost.
double ReportNumberToDouble(QStringView text, bool *ok);

// A hexadecimal report value (S.M.A.R.T. raw data): -1 when empty or not a number; a
// value too wide for 63 bits is clamped, never wrapped.
qint64 HexReportValue(QStringView text);
// The 64-bit value clamped into a 32-bit record field.
qint32 ClampToInt32(qint64 value);

} // namespace kvl
