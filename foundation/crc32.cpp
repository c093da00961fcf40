#include "foundation/crc32.h"

#include <QFile>
#include <array>

namespace kvl {

namespace {

constexpr std::array<quint32, 256> MakeCrcTable()
{
    std::array<quint32, 256> table{};
    for (quint32 i = 0; i < 256; ++i) {
        quint32 c = i;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        table[i] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> kCrcTable = MakeCrcTable();

// The update packet is built from large agent files; never hold more than this at once.
constexpr qint64 kChunkBytes = 65535;

} // namespace

quint32 UpdateCRC32(quint32 crc, const void *buffer, qint64 length)
{
    const auto *bytes = static_cast<const quint8 *>(buffer);
    for (qint64 i = 0; i < length; ++i)
        crc = (crc >> 8) ^ kCrcTable[(crc ^ bytes[i]) & 0xFF];
    return crc;
}

bool FileCRC32(const QString &fileName, quint32 &crc)
{
    crc = 0;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    qint64 remaining = file.size();
    if (remaining == 0)
        return true;
    crc = 0xFFFFFFFFu;
    QByteArray chunk;
    while (remaining > 0) {
        chunk = file.read(qMin(remaining, kChunkBytes));
        if (chunk.isEmpty())
            return false;
        crc = UpdateCRC32(crc, chunk.constData(), chunk.size());
        remaining -= chunk.size();
    }
    crc = ~crc;
    return true;
}

} // namespace kvl
