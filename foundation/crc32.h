#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), the check sum the agent update
// packet lists for each file.
#include <QString>
#include <QtGlobal>

namespace kvl {

// The CRC register after the bytes. No inversion inside: a whole check sum starts the
// register at 0xFFFFFFFF and complements the final value.
quint32 UpdateCRC32(quint32 crc, const void *buffer, qint64 length);

// The CRC-32 of a whole file. True when the file was read; an empty file gives 0. A file
// that cannot be opened gives false with crc 0; a read error gives false with the value
// reached so far.
bool FileCRC32(const QString &fileName, quint32 &crc);

} // namespace kvl
