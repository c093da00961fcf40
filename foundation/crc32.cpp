/*
 * Computes the reflected CRC-32 with tables built at compile time. UpdateCRC32 advances a raw
 * register eight bytes at a time through the sliced tables and handles leftover bytes one at a
 * time. FileCRC32 drives it over a file in bounded chunks and adds the starting value and the
 * final complement.
 */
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

// Eight tables, so that eight bytes cost eight look-ups without a chain between them:
// the update packet runs every file of its folder through here.
constexpr std::array<std::array<quint32, 256>, 8> MakeSlicedTables()
{
    std::array<std::array<quint32, 256>, 8> tables{};
    tables[0] = MakeCrcTable();
    for (quint32 i = 0; i < 256; ++i) {
        // Entry t for byte i is the effect of byte i followed by t zero bytes, so each byte of an
        // eight-byte step can be looked up on its own.
        for (int t = 1; t < 8; ++t)
            tables[t][i] = (tables[t - 1][i] >> 8) ^ tables[0][tables[t - 1][i] & 0xFF];
    }
    return tables;
}

constexpr std::array<std::array<quint32, 256>, 8> kSliced = MakeSlicedTables();

// The update packet is built from large agent files; never hold more than this at once.
constexpr qint64 kChunkBytes = 65535;

} // namespace

quint32 UpdateCRC32(quint32 crc, const void *buffer, qint64 length)
{
    const auto *bytes = static_cast<const quint8 *>(buffer);
    qint64 i = 0;
    for (; i + 8 <= length; i += 8) {
        // The first four bytes are read little-endian and folded into the register; the last four
        // have no register bits left to meet, so they index their tables directly.
        const quint32 low = crc ^ (quint32(bytes[i]) | quint32(bytes[i + 1]) << 8 | quint32(bytes[i + 2]) << 16
                                   | quint32(bytes[i + 3]) << 24);
        crc = kSliced[7][low & 0xFF] ^ kSliced[6][(low >> 8) & 0xFF] ^ kSliced[5][(low >> 16) & 0xFF]
            ^ kSliced[4][low >> 24] ^ kSliced[3][bytes[i + 4]] ^ kSliced[2][bytes[i + 5]] ^ kSliced[1][bytes[i + 6]]
            ^ kSliced[0][bytes[i + 7]];
    }
    // Fewer than eight bytes remain here; a 13-byte buffer takes one sliced step and then five
    // single-byte steps.
    for (; i < length; ++i)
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
    // An empty file gives 0, the same value the start value and final complement would give.
    if (remaining == 0)
        return true;
    crc = 0xFFFFFFFFu;
    QByteArray chunk;
    while (remaining > 0) {
        chunk = file.read(qMin(remaining, kChunkBytes));
        // An empty read before all size bytes are read returns false with the register reached so
        // far, not complemented.
        if (chunk.isEmpty())
            return false;
        crc = UpdateCRC32(crc, chunk.constData(), chunk.size());
        remaining -= chunk.size();
    }
    crc = ~crc;
    return true;
}

} // namespace kvl
