/*
 * Encodes host, drive and volume records into fixed-size, little-endian byte images in a chosen
 * code page. Tables give each text field an offset and a room. TRecordWriter writes a slot either
 * as a length byte with its bytes or as a zero-terminated array. Numbers go to fixed offsets,
 * doubles as 8-byte values or as 80-bit extended ones. The image starts zero-filled, so fields
 * left unwritten (references, empty texts) stay zero. CutTextsToRoom cuts the in-memory texts to
 * the same character limits.
 */
#include "core/model/record_codec.h"

#include <QStringEncoder>
#include <QtEndian>
#include <algorithm>
#include <bit>
#include <bitset>
#include <cstring>

namespace kvl {
namespace {

// A pointer to member selects the record's QString, so the same table drives both writing and
// truncation.
template <typename Record>
struct TTextSlot {
    QString Record::*Field;
    int Offset;
    int Room;     // characters; the slot is one length byte and Room bytes
};

// MaxChars limits characters and Size-1 limits encoded bytes, which leaves the last byte for the
// zero.
template <typename Record>
struct TCharsSlot {
    QString Record::*Field;
    int Offset;
    int Size;     // bytes, the terminating zero included
    int MaxChars;
};

// Slots must not overlap one another or the numeric offsets in EncodeHostData: ReportFile at 4
// takes bytes 4 to 254, and the zeroed XMLDoc reference starts at 256.
const TTextSlot<THostData> kHostTexts[] = {
    {&THostData::ReportFile, 4, 250},
    {&THostData::HostKey, 260, 250},
    {&THostData::HostName, 511, 250},
    {&THostData::WindowsVersion, 768, 250},
    {&THostData::Description, 1019, 250},
    {&THostData::Spare1, 1271, 250},
    {&THostData::Spare2, 1522, 250},
    {&THostData::Spare3, 1773, 200},
    {&THostData::InstalledVersion, 1974, 200},
    {&THostData::CPUTypeSpeed, 2175, 200},
    {&THostData::CPUUsage, 2376, 200},
    {&THostData::PhysicalMemorySize, 2577, 200},
    {&THostData::VirtualMemory, 2778, 200},
    {&THostData::OpticalDrives, 2979, 30},
    {&THostData::ComputerName, 3010, 100},
    {&THostData::EventLogFile, 4252, 250},
    {&THostData::Spare4, 4503, 250},
    {&THostData::SystemUptime, 4754, 100},
    {&THostData::SystemUpSince, 4855, 100},
};
const TCharsSlot<THostData> kHostChars[] = {
    {&THostData::PartitionSummary, 3217, 1024, 1000},
};

const TTextSlot<TDriveRecord> kDriveTexts[] = {
    {&TDriveRecord::Interface, 8, 100},
    {&TDriveRecord::Model, 109, 100},
    {&TDriveRecord::Firmware, 210, 50},
    {&TDriveRecord::Serial, 261, 50},
    {&TDriveRecord::Tip, 4408, 250},
    {&TDriveRecord::ActiveUDMAMode, 4700, 50},
    {&TDriveRecord::MaximumUDMAMode, 4751, 50},
    {&TDriveRecord::Spare1, 4808, 250},
    {&TDriveRecord::PowerOnTime, 5059, 250},
    {&TDriveRecord::RemainingLifetime, 5310, 250},
    {&TDriveRecord::SelfTestStatus, 5561, 100},
    {&TDriveRecord::LastShortSelfTestResult, 5662, 100},
    {&TDriveRecord::LastShortSelfTestDuration, 5763, 100},
    {&TDriveRecord::LastShortSelfTestDate, 5864, 100},
    {&TDriveRecord::LastExtendedSelfTestResult, 5965, 100},
    {&TDriveRecord::LastExtendedSelfTestDuration, 6066, 100},
    {&TDriveRecord::LastExtendedSelfTestDate, 6167, 100},
    {&TDriveRecord::DiskFamily, 6268, 100},
    {&TDriveRecord::FormFactor, 6369, 100},
};
const TCharsSlot<TDriveRecord> kDriveChars[] = {
    {&TDriveRecord::DescriptionText, 312, 4096, 4000},
};

// Host images hold their volume slots from here on, one every PartitionInfoSize bytes,
// MaxPartitions of them.
constexpr int kPartitionsOffset = 5000;
constexpr int kPartitionDriveRoom = 200;

// A fixed-size, zero-filled image of one record.
class TRecordWriter {
public:
    TRecordWriter(int size, const QByteArray &codePage)
        : m_bytes(size, '\0'), m_codePage(codePage)
    {
        // Making a converter costs more than encoding a whole record of plain text: what
        // a code page is like is found out once per thread.
        thread_local QByteArray knownPage;
        thread_local bool knownValid = false;
        thread_local bool knownAscii = false;
        // knownPage starts out null, so a thread's first writer always probes; a null codePage is
        // stored as an empty, non-null array, which compares equal to null, so later null pages do
        // not probe again.
        if (knownPage != codePage || knownPage.isNull()) {
            QStringEncoder probe = MakeEncoder();
            knownValid = probe.isValid();
            // A page counts as ASCII-compatible only when this sample of letters, digits, a blank
            // and a tilde encodes to the same bytes.
            knownAscii = knownValid && probe.encode(QStringLiteral("Az09 ~")) == QByteArrayLiteral("Az09 ~");
            knownPage = codePage.isNull() ? QByteArray("") : codePage;
        }
        // ISO-8859-1 maps every character below 0x100 to one byte, so ASCII text keeps the fast
        // path under the fallback as well.
        if (!knownValid)
            m_codePage = "ISO-8859-1";
        m_asciiSame = !knownValid || knownAscii;
    }

    void Int32(int offset, qint32 value) { qToLittleEndian(value, At(offset)); }
    void Int64(int offset, qint64 value) { qToLittleEndian(value, At(offset)); }
    void Byte(int offset, quint8 value) { *At(offset) = value; }
    void Bool(int offset, bool value) { Byte(offset, value ? 1 : 0); }
    // Each set bit as a Boolean byte; the bytes of the others stay zero.
    template <size_t N>
    void Bits(int offset, const std::bitset<N> &bits)
    {
        // With no bit set the bytes are already zero. Otherwise bit n lands at offset+n, so a
        // 101-bit set covers 101 bytes.
        if (bits.none())
            return;
        for (size_t n = 0; n < N; ++n)
            if (bits.test(n))
                Byte(offset + int(n), 1);
    }
    // The double's bit pattern is stored as it is, as 8 little-endian bytes.
    void DateTime(int offset, double value) { qToLittleEndian(std::bit_cast<quint64>(value), At(offset)); }
    void Extended(int offset, double value) { EncodeExtended(value, At(offset)); }
    void Bytes(int offset, const QByteArray &bytes) { std::memcpy(At(offset), bytes.constData(), size_t(bytes.size())); }

    // Length byte, then the text's first characters that fit the room.
    void Text(int offset, int room, const QString &text)
    {
        // The image is zero-filled: an empty text is a zero length byte already, and a
        // host's many unused volume slots are.
        if (text.isEmpty())
            return;
        // Cut to room characters first, then to room bytes inside Encode; the length byte counts
        // bytes, and a room of at most 250 fits in it.
        const QByteArray bytes = Encode(text.left(room), room);
        Byte(offset, quint8(bytes.size()));
        Bytes(offset + 1, bytes);
    }
    // Zero-terminated within size bytes.
    void Chars(int offset, int size, int maxChars, const QString &text)
    {
        // At most size-1 bytes are copied, so the zero-filled last byte stays the terminator: a
        // 4096-byte slot holds at most 4095.
        Bytes(offset, Encode(text.left(maxChars), size - 1));
    }
    template <typename Record>
    void Texts(const Record &record, const auto &table)
    {
        for (const TTextSlot<Record> &slot : table)
            Text(slot.Offset, slot.Room, record.*slot.Field);
    }
    template <typename Record>
    void CharArrays(const Record &record, const auto &table)
    {
        for (const TCharsSlot<Record> &slot : table)
            Chars(slot.Offset, slot.Size, slot.MaxChars, record.*slot.Field);
    }

    QByteArray Take() { return std::move(m_bytes); }

private:
    // Offsets come only from the tables and the fixed offsets, and they must lie inside the size
    // given to the constructor.
    uchar *At(int offset) { return reinterpret_cast<uchar *>(m_bytes.data()) + offset; }

    // An encoder's error state cannot be cleared without closing it, so each use gets
    // its own.
    QStringEncoder MakeEncoder() const
    {
        return QStringEncoder(m_codePage.constData(), QStringConverter::Flag::Stateless);
    }

    // In the code page, at most maxBytes long; a character the code page lacks becomes
    // "?", and a character is never split.
    QByteArray Encode(const QString &text, int maxBytes) const
    {
        // ASCII text in an ASCII-compatible page takes one byte per character, so cutting
        // characters also cuts bytes.
        if (m_asciiSame && IsAscii(text))
            return text.left(maxBytes).toLatin1();
        QStringEncoder encoder = MakeEncoder();
        QByteArray whole = encoder.encode(text);
        // The whole text is used when it encodes without error and fits. Otherwise each character
        // is encoded alone, so the cut falls between characters.
        if (!encoder.hasError() && whole.size() <= maxBytes)
            return whole;
        QByteArray out;
        for (int i = 0; i < text.size();) {
            // A surrogate pair is encoded as one character; a high surrogate at the very end is
            // encoded alone.
            const int length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            QByteArray one;
            if (text[i].unicode() < 0x80) {
                one = QByteArray(1, char(text[i].unicode()));
            } else {
                QStringEncoder single = MakeEncoder();
                one = single.encode(QStringView(text).mid(i, length));
                if (single.hasError() || one.isEmpty())
                    one = QByteArrayLiteral("?");
            }
            // A character that would pass maxBytes ends the text, so no shorter character after it
            // is slipped in.
            if (out.size() + one.size() > maxBytes)
                break;
            out += one;
            i += length;
        }
        return out;
    }

    static bool IsAscii(const QString &text)
    {
        return std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.unicode() < 0x80; });
    }

    QByteArray m_bytes;
    QByteArray m_codePage;
    bool m_asciiSame = true; // plain ASCII text is the same bytes in the code page
};

// Volume layout: drive text at +0 with 200 characters of room, sizes and limit as 64-bit values,
// and one byte per physical disk from +224.
void WritePartition(TRecordWriter &out, int base, const TPartitionInfo &partition)
{
    out.Text(base + 0, kPartitionDriveRoom, partition.Drive);
    out.Int64(base + 208, partition.TotalSpace);
    out.Int64(base + 216, partition.FreeSpace);
    out.Bits(base + 224, partition.Disks);
    out.Int64(base + 328, partition.FreeSpaceLimit);
    out.Bool(base + 336, partition.FreeSpaceLimitMB);
}

// Limits are in characters; Encode may still cut further when a character takes more than one
// byte.
template <typename Record>
void CutTexts(Record &record, const auto &texts, const auto &chars)
{
    for (const TTextSlot<Record> &slot : texts)
        (record.*slot.Field).truncate(slot.Room);
    for (const TCharsSlot<Record> &slot : chars)
        (record.*slot.Field).truncate(slot.MaxChars);
}

} // namespace

// Converts an IEEE double to the 80-bit extended layout: a 64-bit mantissa with an explicit
// integer bit, then the sign and a 15-bit exponent biased by 16383. Every double fits exactly.
void EncodeExtended(double value, unsigned char out[ExtendedSize])
{
    const quint64 bits = std::bit_cast<quint64>(value);
    const quint16 sign = quint16((bits >> 63) << 15);
    const int exponent = int((bits >> 52) & 0x7FF);
    const quint64 fraction = bits & ((quint64(1) << 52) - 1);
    quint64 mantissa = 0;
    quint16 biased = 0;
    if (exponent == 0x7FF) { // infinity, or NaN with its payload kept
        biased = 0x7FFF;
        mantissa = (quint64(1) << 63) | (fraction << 11);
    } else if (exponent != 0) {
        // Rebiasing: 1.0 has exponent 1023, which gives 16383 with mantissa 0x8000000000000000.
        biased = quint16(exponent - 1023 + 16383);
        mantissa = (quint64(1) << 63) | (fraction << 11);
    } else if (fraction != 0) {
        // A subnormal double is a normal extended value: move its top bit to bit 63.
        const int top = 63 - std::countl_zero(fraction);
        // The smallest subnormal has fraction 1: top is 0, the mantissa becomes 1<<63, and biased
        // is 16383-1074 = 15309, which stands for 2^-1074.
        mantissa = fraction << (63 - top);
        biased = quint16(16383 - 1074 + top);
    }
    // Zero of either sign comes through with mantissa and exponent 0 and keeps only its sign. The
    // mantissa takes bytes 0 to 7, sign and exponent bytes 8 and 9.
    qToLittleEndian(mantissa, out);
    qToLittleEndian(quint16(sign | biased), out + 8);
}

// A volume alone, laid out like one slot of a host image.
QByteArray EncodePartitionInfo(const TPartitionInfo &partition, const QByteArray &codePage)
{
    TRecordWriter out(PartitionInfoSize, codePage);
    WritePartition(out, 0, partition);
    return out.Take();
}

QByteArray EncodeHostData(const THostData &host, const QByteArray &codePage)
{
    TRecordWriter out(HostDataSize, codePage);
    out.Texts(host, kHostTexts);
    out.CharArrays(host, kHostChars);
    // XMLDoc (256), Projects (4244) and EventLog (4248) are references: zero.
    out.Int32(0, host.Reserved);
    out.Int32(764, host.Port);
    out.Bool(1270, host.DescriptionLoaded);
    out.Int32(3112, host.DiskCount);
    // All 101 disk-number bytes are copied as they are, and 255 marks an unused slot.
    out.Bytes(3116, QByteArray(reinterpret_cast<const char *>(host.DiskNumbers.data()), MaxDiskNumbers));
    out.Int32(4956, host.YellowTempC);
    out.Int32(4960, host.RedTempC);
    out.Int32(4964, host.YellowHealth);
    out.Int32(4968, host.RedHealth);
    out.DateTime(4976, host.LastContact);
    out.Bool(4984, host.Online);
    out.Int32(4988, host.UpdateInterval);
    out.Bool(4992, host.Archived);
    out.Int32(4996, host.PartitionCount);
    // Every slot is written, used or not; PartitionCount tells a reader how many of them count.
    for (int i = 0; i < MaxPartitions; ++i)
        WritePartition(out, kPartitionsOffset + i * PartitionInfoSize, host.Partitions[size_t(i)]);
    return out.Take();
}

QByteArray EncodeDriveRecord(const TDriveRecord &drive, const QByteArray &codePage)
{
    TRecordWriter out(DriveRecordSize, codePage);
    out.Texts(drive, kDriveTexts);
    out.CharArrays(drive, kDriveChars);
    // Host (6480) is a reference: zero.
    out.Int32(0, drive.Reserved);
    out.Int32(4, drive.DiskNumber);
    out.Int32(4660, drive.Health);
    out.Int32(4664, drive.Performance);
    out.Int32(4668, drive.Temperature);
    // The only field written in the 10-byte extended form; the date fields take the 8-byte form.
    out.Extended(4672, drive.DailyAverageTemp);
    out.Int32(4684, drive.DailyMaximumTemp);
    out.Int32(4688, drive.PrevHealth);
    out.Int32(4692, drive.PrevPerformance);
    out.Int32(4696, drive.PrevTemperature);
    out.Int32(4804, drive.CRCErrorCount);
    out.Int64(6472, drive.TotalSize);
    out.Bool(6484, drive.FilterMatch);
    out.Bool(6485, drive.Online);
    out.DateTime(6488, drive.OnlineSince);
    out.DateTime(6496, drive.LastUpdate);
    out.Byte(6504, drive.AcousticLevel);
    out.Byte(6505, drive.RecommendedAcousticLevel);
    out.Int64(6512, drive.StartStopCount);
    out.Int64(6520, drive.LifetimeWrites);
    out.Int32(6528, drive.BadSectorCount);
    out.Int32(6532, drive.PendingSectorCount);
    return out.Take();
}

// Cuts the in-memory texts to what the image can hold, each volume's drive text included.
void CutTextsToRoom(THostData &host)
{
    CutTexts(host, kHostTexts, kHostChars);
    for (TPartitionInfo &partition : host.Partitions)
        partition.Drive.truncate(kPartitionDriveRoom);
}

void CutTextsToRoom(TDriveRecord &drive)
{
    CutTexts(drive, kDriveTexts, kDriveChars);
}

} // namespace kvl
