/*
 * Pins the byte layouts produced by EncodePartitionInfo, EncodeHostData and EncodeDriveRecord.
 * Each layout is a table of rows giving offset, size, kind and member. FillRecord writes a
 * seed-derived value into every member that has a setter, and CheckRows reads each row's bytes
 * back and compares them with the value its seed should give. Because rows must follow each other
 * without gaps, the tables also prove that no unlisted bytes lie between fields. Further tests
 * cover how texts are cut to their room and code page, and check EncodeExtended against fixed
 * bytes and, where available, against the compiler's own 80-bit long double.
 */
#include "core/model/record_codec.h"
#include "core/model/report_document.h"

#include <QtEndian>
#include <cfloat>
#include <cstring>
#include <functional>
#include <bitset>
#include <gtest/gtest.h>
#include <limits>

using namespace kvl;

namespace {

// Each kind is a way of checking a row's bytes. Padding and Reference rows are both expected to be
// all zero.
enum class Kind { Padding, Int32, Int64, Bool, Byte, Text, Chars, DateTime, Extended, Reference, Bytes101, Bools101 };

// Each field gets a value derived from its row number, so that a field written at the
// wrong place or with the wrong width shows up at its neighbours.
qint32 SeedInt32(int seed) { return -100000 - seed * 7919; }
// The value lies beyond 32 bits, so a field written only four bytes wide would fail. For example,
// seed 3 gives -1099511627779.
qint64 SeedInt64(int seed) { return -(qint64(1) << 40) - seed; }
// quint8 wraps, so seed 60 gives 4. Wrapping is fine because CheckRows computes the same value.
quint8 SeedByte(int seed) { return quint8(200 + seed); }
// The half in the value makes a field that was truncated to an integer show up.
double SeedDouble(int seed) { return 45000.0 + seed + 0.5; }
// The letter cycles with the seed, so neighbouring texts differ. For example, seed 27 gives 'B'
// repeated length times.
QString SeedText(int seed, int length) { return QString(length, QChar(u'A' + seed % 26)); }

// The overload is chosen by the member's type. The third argument is a text's room, and only the
// QString overload uses it.
void Assign(qint32 &field, int seed, int) { field = SeedInt32(seed); }
void Assign(qint64 &field, int seed, int) { field = SeedInt64(seed); }
void Assign(quint8 &field, int seed, int) { field = SeedByte(seed); }
// A bool is always set to true, so CheckRows expects its single byte to be 1.
void Assign(bool &field, int, int) { field = true; }
void Assign(double &field, int seed, int) { field = SeedDouble(seed); }
void Assign(QString &field, int seed, int room) { field = SeedText(seed, room); }
void Assign(std::array<quint8, 101> &field, int seed, int)
{
    // Byte n is seed + n, wrapping in quint8.
    for (size_t n = 0; n < field.size(); ++n)
        field[n] = quint8(seed + n);
}
void Assign(std::bitset<101> &field, int, int)
{
    // Every third flag from index 1 is set. CheckRows expects one byte per flag, holding 0 or 1.
    for (size_t n = 0; n < field.size(); ++n)
        field[n] = n % 3 == 1;
}

template <typename Record>
struct TFieldRow {
    // The byte offset from the start of the encoded record, or of a partition slot.
    int Offset;
    int Size;
    Kind Type;
    const char *Name;
    // Padding and reference rows have no setter, so FillRecord leaves those members as they are.
    std::function<void(Record &, int)> Set;
    int Chars = 0; // Text: room; Chars: most characters kept
};

#define PAD(off, size) {off, size, Kind::Padding, "padding", nullptr}
#define FIELD(off, size, kind, member) {off, size, Kind::kind, #member, [](auto &r, int s) { Assign(r.member, s, 0); }}
// A text row takes room + 1 bytes: a length byte followed by room bytes of characters.
#define TEXT(off, room, member) {off, room + 1, Kind::Text, #member, [](auto &r, int s) { Assign(r.member, s, room); }, room}
// A character row has a fixed size with no length byte; at most "most" characters are written and
// zeros fill the rest.
#define CHARS(off, size, most, member) {off, size, Kind::Chars, #member, [](auto &r, int s) { Assign(r.member, s, most); }, most}
// A reference row takes four bytes that are expected to stay zero even when the member is set, as
// the host and drive tests set them.
#define REF(off, member) {off, 4, Kind::Reference, #member, nullptr}

// The layouts, row by row as the pipe's receiver reads them.
const std::vector<TFieldRow<TPartitionInfo>> kPartitionRows = {
    TEXT(0, 200, Drive), PAD(201, 7), FIELD(208, 8, Int64, TotalSpace), FIELD(216, 8, Int64, FreeSpace),
    FIELD(224, 101, Bools101, Disks), PAD(325, 3), FIELD(328, 8, Int64, FreeSpaceLimit),
    FIELD(336, 1, Bool, FreeSpaceLimitMB), PAD(337, 7),
};

const std::vector<TFieldRow<THostData>> kHostRows = {
    FIELD(0, 4, Int32, Reserved), TEXT(4, 250, ReportFile), PAD(255, 1), REF(256, XMLDoc),
    TEXT(260, 250, HostKey), TEXT(511, 250, HostName), PAD(762, 2), FIELD(764, 4, Int32, Port),
    TEXT(768, 250, WindowsVersion), TEXT(1019, 250, Description), FIELD(1270, 1, Bool, DescriptionLoaded),
    TEXT(1271, 250, Spare1), TEXT(1522, 250, Spare2), TEXT(1773, 200, Spare3),
    TEXT(1974, 200, InstalledVersion), TEXT(2175, 200, CPUTypeSpeed), TEXT(2376, 200, CPUUsage),
    TEXT(2577, 200, PhysicalMemorySize), TEXT(2778, 200, VirtualMemory), TEXT(2979, 30, OpticalDrives),
    TEXT(3010, 100, ComputerName), PAD(3111, 1), FIELD(3112, 4, Int32, DiskCount),
    FIELD(3116, 101, Bytes101, DiskNumbers), CHARS(3217, 1024, 1000, PartitionSummary), PAD(4241, 3),
    REF(4244, Projects), REF(4248, EventLog), TEXT(4252, 250, EventLogFile), TEXT(4503, 250, Spare4),
    TEXT(4754, 100, SystemUptime), TEXT(4855, 100, SystemUpSince), FIELD(4956, 4, Int32, YellowTempC),
    FIELD(4960, 4, Int32, RedTempC), FIELD(4964, 4, Int32, YellowHealth), FIELD(4968, 4, Int32, RedHealth),
    PAD(4972, 4), FIELD(4976, 8, DateTime, LastContact), FIELD(4984, 1, Bool, Online), PAD(4985, 3),
    FIELD(4988, 4, Int32, UpdateInterval), FIELD(4992, 1, Bool, Archived), PAD(4993, 3),
    FIELD(4996, 4, Int32, PartitionCount),
    // 5000: Partitions, 30 slots of the partition layout, checked slot by slot below.
};

const std::vector<TFieldRow<TDriveRecord>> kDriveRows = {
    FIELD(0, 4, Int32, Reserved), FIELD(4, 4, Int32, DiskNumber), TEXT(8, 100, Interface),
    TEXT(109, 100, Model), TEXT(210, 50, Firmware), TEXT(261, 50, Serial),
    CHARS(312, 4096, 4000, DescriptionText), TEXT(4408, 250, Tip), PAD(4659, 1),
    FIELD(4660, 4, Int32, Health), FIELD(4664, 4, Int32, Performance), FIELD(4668, 4, Int32, Temperature),
    FIELD(4672, 10, Extended, DailyAverageTemp), PAD(4682, 2), FIELD(4684, 4, Int32, DailyMaximumTemp),
    FIELD(4688, 4, Int32, PrevHealth), FIELD(4692, 4, Int32, PrevPerformance),
    FIELD(4696, 4, Int32, PrevTemperature), TEXT(4700, 50, ActiveUDMAMode), TEXT(4751, 50, MaximumUDMAMode),
    PAD(4802, 2), FIELD(4804, 4, Int32, CRCErrorCount), TEXT(4808, 250, Spare1), TEXT(5059, 250, PowerOnTime),
    TEXT(5310, 250, RemainingLifetime), TEXT(5561, 100, SelfTestStatus),
    TEXT(5662, 100, LastShortSelfTestResult), TEXT(5763, 100, LastShortSelfTestDuration),
    TEXT(5864, 100, LastShortSelfTestDate), TEXT(5965, 100, LastExtendedSelfTestResult),
    TEXT(6066, 100, LastExtendedSelfTestDuration), TEXT(6167, 100, LastExtendedSelfTestDate),
    TEXT(6268, 100, DiskFamily), TEXT(6369, 100, FormFactor), PAD(6470, 2), FIELD(6472, 8, Int64, TotalSize),
    REF(6480, Host), FIELD(6484, 1, Bool, FilterMatch), FIELD(6485, 1, Bool, Online), PAD(6486, 2),
    FIELD(6488, 8, DateTime, OnlineSince), FIELD(6496, 8, DateTime, LastUpdate),
    FIELD(6504, 1, Byte, AcousticLevel), FIELD(6505, 1, Byte, RecommendedAcousticLevel), PAD(6506, 6),
    FIELD(6512, 8, Int64, StartStopCount), FIELD(6520, 8, Int64, LifetimeWrites),
    FIELD(6528, 4, Int32, BadSectorCount), FIELD(6532, 4, Int32, PendingSectorCount),
};

template <typename Record>
void FillRecord(Record &record, const std::vector<TFieldRow<Record>> &rows, int seedBase = 0)
{
    // The seed is seedBase plus the row index, so padding rows also use up an index. CheckRows
    // must be given the same base.
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].Set)
            rows[i].Set(record, seedBase + int(i));
}

// The seeded letters are ASCII, so their Latin-1 bytes are what the encoder writes for them.
QByteArray Latin1Run(int seed, int length) { return SeedText(seed, length).toLatin1(); }

// Checks every row of the table against the bytes at base; returns the end of the last row.
template <typename Record>
int CheckRows(const QByteArray &bytes, int base, const std::vector<TFieldRow<Record>> &rows, int seedBase = 0)
{
    int expectedOffset = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TFieldRow<Record> &row = rows[i];
        SCOPED_TRACE(std::string(row.Name) + " at " + std::to_string(row.Offset));
        // Each row must start where the previous one ended. The end that is returned is then
        // compared with the record's size, so trailing bytes are covered too.
        EXPECT_EQ(row.Offset, expectedOffset) << "rows must follow each other without gaps";
        expectedOffset = row.Offset + row.Size;
        const int seed = seedBase + int(i);
        // base moves the check onto a partition slot, such as 5000 + slot × 344.
        const QByteArray at = bytes.mid(base + row.Offset, row.Size);
        const auto *p = reinterpret_cast<const uchar *>(at.constData());
        switch (row.Type) {
        case Kind::Padding:
        case Kind::Reference:
            EXPECT_EQ(at, QByteArray(row.Size, '\0'));
            break;
        case Kind::Int32: EXPECT_EQ(qFromLittleEndian<qint32>(p), SeedInt32(seed)); break;
        case Kind::Int64: EXPECT_EQ(qFromLittleEndian<qint64>(p), SeedInt64(seed)); break;
        case Kind::Bool: EXPECT_EQ(p[0], 1); break;
        case Kind::Byte: EXPECT_EQ(p[0], SeedByte(seed)); break;
        // A DateTime is the bit pattern of the little-endian double.
        case Kind::DateTime: EXPECT_EQ(std::bit_cast<double>(qFromLittleEndian<quint64>(p)), SeedDouble(seed)); break;
        case Kind::Extended: {
            unsigned char expected[ExtendedSize];
            // EncodeExtended is its own reference here, so this checks only where the bytes sit.
            // Its values are checked in the ExtendedFloat tests.
            EncodeExtended(SeedDouble(seed), expected);
            EXPECT_EQ(at, QByteArray(reinterpret_cast<const char *>(expected), ExtendedSize));
            break;
        }
        case Kind::Text:
            // The seeded text fills its room, so the length byte equals the room.
            EXPECT_EQ(p[0], row.Chars);
            EXPECT_EQ(at.mid(1), Latin1Run(seed, row.Chars));
            break;
        case Kind::Chars:
            EXPECT_EQ(at.left(row.Chars), Latin1Run(seed, row.Chars));
            // After the kept characters, every byte up to the row's size is zero.
            EXPECT_EQ(at.mid(row.Chars), QByteArray(row.Size - row.Chars, '\0'));
            break;
        case Kind::Bytes101:
            for (int n = 0; n < 101; ++n)
                EXPECT_EQ(p[n], quint8(seed + n));
            break;
        case Kind::Bools101:
            for (int n = 0; n < 101; ++n)
                EXPECT_EQ(p[n], n % 3 == 1 ? 1 : 0);
            break;
        }
    }
    return expectedOffset;
}

} // namespace

TEST(RecordCodec, PartitionLayout)
{
    TPartitionInfo partition;
    FillRecord(partition, kPartitionRows);
    const QByteArray bytes = EncodePartitionInfo(partition);
    // 337 bytes of fields plus 7 bytes of padding give 344.
    ASSERT_EQ(bytes.size(), 344);
    EXPECT_EQ(CheckRows(bytes, 0, kPartitionRows), 344);
}

TEST(RecordCodec, HostDataLayout)
{
    THostData host;
    FillRecord(host, kHostRows);
    // The reference members are filled here, and CheckRows still expects their four bytes to be
    // zero.
    host.XMLDoc = std::make_unique<TReportDocument>();
    host.Projects = {QStringLiteral("a=1")};
    host.EventLog = {QStringLiteral("line")};
    // Slot seeds are 10 apart, so a slot written at a neighbour's place fails.
    for (int slot = 0; slot < MaxPartitions; ++slot)
        FillRecord(host.Partitions[size_t(slot)], kPartitionRows, slot * 10);

    const QByteArray bytes = EncodeHostData(host);
    ASSERT_EQ(bytes.size(), 15320);
    EXPECT_EQ(CheckRows(bytes, 0, kHostRows), 5000);
    for (int slot = 0; slot < MaxPartitions; ++slot) {
        SCOPED_TRACE("partition slot " + std::to_string(slot));
        // Each slot starts at 5000 + slot × 344. CheckRows checks the row order by itself, so its
        // returned end is not used here.
        CheckRows(bytes, 5000 + slot * 344, kPartitionRows, slot * 10);
    }
}

TEST(RecordCodec, DriveRecordLayout)
{
    THostData host;
    TDriveRecord drive;
    FillRecord(drive, kDriveRows);
    // Host points at a live record, yet the REF row still expects zeros.
    drive.Host = &host;
    const QByteArray bytes = EncodeDriveRecord(drive);
    ASSERT_EQ(bytes.size(), 6536);
    EXPECT_EQ(CheckRows(bytes, 0, kDriveRows), 6536);
}

TEST(RecordCodec, TextsAreCutToTheirRoomAndTheRestIsZero)
{
    TDriveRecord drive;
    drive.Model = QStringLiteral("ST4000");                                  // room 100
    drive.Firmware = QString(80, QLatin1Char('F'));                         // room 50
    drive.Serial = QString::fromUtf8("\u20ac\u00e9\u0416");                 // euro, e acute, a letter 1252 lacks
    drive.DescriptionText = QString(5000, QLatin1Char('d'));                // 4000 kept, then zeros
    const QByteArray bytes = EncodeDriveRecord(drive);

    // Model sits at 109: a length byte of 6, the text, then 94 zeros up to its room of 100.
    EXPECT_EQ(bytes.at(109), 6);
    EXPECT_EQ(bytes.mid(110, 6), QByteArray("ST4000"));
    EXPECT_EQ(bytes.mid(116, 94), QByteArray(94, '\0'));
    // 80 characters are cut to the room of 50, and the length byte says 50.
    EXPECT_EQ(bytes.at(210), 50);
    EXPECT_EQ(bytes.mid(211, 50), QByteArray(50, 'F'));
    // Three characters give three bytes in the default code page, with '?' for the one it cannot
    // write.
    EXPECT_EQ(bytes.at(261), 3);
    EXPECT_EQ(bytes.mid(262, 3), QByteArray("\x80\xe9?"));
    // 4000 characters are kept at 312. The rest of the 4096 bytes, 4408 − 4312 = 96, are zeros.
    EXPECT_EQ(bytes.mid(312, 4000), QByteArray(4000, 'd'));
    EXPECT_EQ(bytes.mid(4312, 96), QByteArray(96, '\0'));

    // A code page of several bytes per character never splits a character at the room's end.
    TPartitionInfo partition;
    // 199 one-byte characters leave one byte of the room of 200, and the next character needs two
    // in UTF-8, so it is left out whole.
    partition.Drive = QString(199, QLatin1Char('C')) + QString::fromUtf8("\u00e9");
    const QByteArray utf8 = EncodePartitionInfo(partition, "UTF-8");
    EXPECT_EQ(uchar(utf8.at(0)), 199);
    EXPECT_EQ(utf8.at(200), '\0');

    // The record's strings are cut to the limits the encoder uses, and a text that already fits is
    // left unchanged.
    CutTextsToRoom(drive);
    EXPECT_EQ(drive.Firmware.size(), 50);
    EXPECT_EQ(drive.DescriptionText.size(), 4000);
    EXPECT_EQ(drive.Model, QStringLiteral("ST4000"));
}

TEST(RecordCodec, ExtendedFloat)
{
    struct Case { double Value; const char *Hex; };
    // Each expected value is the whole ExtendedSize output in lower-case hex, as toHex gives it.
    // Signed zero, infinity and the smallest denormal stand beside ordinary numbers.
    const Case cases[] = {
        {0.0, "00000000000000000000"},
        {-0.0, "00000000000000000080"},
        {1.0, "0000000000000080ff3f"},
        {-1.0, "0000000000000080ffbf"},
        {37.5, "00000000000000960440"},
        {std::numeric_limits<double>::infinity(), "0000000000000080ff7f"},
        {std::numeric_limits<double>::denorm_min(), "0000000000000080cd3b"},
    };
    for (const Case &c : cases) {
        unsigned char out[ExtendedSize];
        EncodeExtended(c.Value, out);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), ExtendedSize).toHex(), QByteArray(c.Hex)) << c.Value;
    }
}

// Where the compiler's long double is the x87 format, it is the reference for any value.
TEST(RecordCodec, ExtendedFloatMatchesTheHardwareFormat)
{
    // A 64-bit mantissa together with a maximum exponent of 16384 identifies the 80-bit format.
    // Elsewhere the test is skipped.
    if (std::numeric_limits<long double>::digits != 64 || LDBL_MAX_EXP != 16384)
        GTEST_SKIP() << "long double is not the 80-bit format here";
    const double values[] = {-1.0, 0.1, 23.456, -273.15, 1e-310, 1e300, DBL_MAX, DBL_MIN,
                             std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity()};
    for (double value : values) {
        // Widening a double to this long double is exact, so the hardware's bytes are the expected
        // ones, NaN and infinity included.
        const long double wide = value;
        // sizeof(long double) may exceed ExtendedSize, and only the first ExtendedSize bytes are
        // compared; the rest is zero-filled padding.
        unsigned char expected[sizeof(long double)] = {};
        std::memcpy(expected, &wide, sizeof wide);
        unsigned char out[ExtendedSize];
        EncodeExtended(value, out);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(out), ExtendedSize),
                  QByteArray(reinterpret_cast<const char *>(expected), ExtendedSize)) << value;
    }
}
