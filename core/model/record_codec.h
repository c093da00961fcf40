#pragma once
// The byte layouts of the records: the named pipe sends a drive record followed by its
// host record exactly so, little-endian, with texts in the agent code page. Padding,
// reference slots and the unused room of texts are zero, so no memory content of the
// process leaves it.
#include "core/model/drive_record.h"
#include "core/model/host_data.h"
#include "core/model/partition_info.h"

#include <QByteArray>

namespace kvl {

constexpr int HostDataSize = 15320;
constexpr int DriveRecordSize = 6536;
constexpr int PartitionInfoSize = 344;
constexpr int ExtendedSize = 10;

// The code page of record texts unless a caller names another.
inline constexpr char DefaultRecordCodePage[] = "windows-1252";

QByteArray EncodeHostData(const THostData &host, const QByteArray &codePage = DefaultRecordCodePage);
QByteArray EncodeDriveRecord(const TDriveRecord &drive, const QByteArray &codePage = DefaultRecordCodePage);
QByteArray EncodePartitionInfo(const TPartitionInfo &partition, const QByteArray &codePage = DefaultRecordCodePage);

// The value in the 10-byte x87 extended format (64-bit mantissa with explicit integer
// bit, 15-bit exponent, sign), little-endian; exact for every double.
void EncodeExtended(double value, unsigned char out[ExtendedSize]);

// Cuts every text of the record to the characters its byte layout has room for, as the
// records keep texts taken from reports.
void CutTextsToRoom(THostData &host);
void CutTextsToRoom(TDriveRecord &drive);

} // namespace kvl
