// Report packages made by the generator tool (a real LZH archiver for -lh5-, an independent
// Blowfish) must read back to their content; damaged ones must fail cleanly.
#include "core/transport/blowfish_cipher.h"
#include "core/transport/lha_decoder.h"
#include "core/transport/vx_streams.h"

#include "support/file_bytes.h"
#include "support/temp_data_folder.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kvl;

namespace {

using TEntryList = std::vector<std::pair<QString, QByteArray>>;

const QString kCorrupt = QString::fromLatin1(kCorruptFileText);

// A report-like text that compresses but not trivially: long enough for several blocks and
// for references across the whole window.
QByteArray ReportText(int lines)
{
    // A fixed seed makes the text identical on every run, so the generated packages and any
    // failure can be reproduced.
    QRandomGenerator rng(4711);
    QByteArray text = "<?xml version=\"1.0\"?>\r\n<Report>\r\n";
    for (int i = 0; i < lines; ++i) {
        // Each line mixes repeating markup with random numbers and a hex serial, so the encoder
        // finds many matches without the text collapsing into one long run.
        text += "  <Drive Index=\"" + QByteArray::number(i) + "\" Temp=\"" + QByteArray::number(rng.bounded(20, 70))
            + "\" Serial=\"" + QByteArray::number(rng.generate(), 16) + "\" Health=\""
            + QByteArray::number(rng.bounded(101)) + "%\"/>\r\n";
    }
    return text + "</Report>\r\n";
}

class VxStreamsTest : public ::testing::Test {
protected:
    // Runs the generator on the entries (written to files first) and returns the package.
    QByteArray Make(const QStringList &options, const TEntryList &entries = {})
    {
        QStringList args{QStringLiteral(KVL_TOOLS_DIR "/report_package.py")};
        args << options;
        // m_count grows with every file the fixture makes, so outputs, entry files and loads
        // within one test never overwrite each other.
        const QString out = m_folder.File(QStringLiteral("out%1.pkg").arg(++m_count));
        args << QStringLiteral("-o") << out;
        for (const auto &[name, data] : entries) {
            const QString file = m_folder.File(QStringLiteral("entry%1").arg(++m_count));
            test::WriteBytes(file, data);
            // Each entry is passed as name=file with the name kept exactly as given, so tests can
            // feed names that differ only in case.
            args << name + QLatin1Char('=') + file;
        }
        QProcess tool;
        tool.start(QStringLiteral(KVL_PYTHON), args);
        // These are EXPECT rather than ASSERT because gtest's ASSERT macros work only in functions
        // returning void; after a failed run the output file is still read.
        EXPECT_TRUE(tool.waitForFinished(60000));
        EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().toStdString();
        return test::ReadBytes(out);
    }

    QByteArray MakeFromContainer(const QStringList &options, const QByteArray &container)
    {
        const QString file = m_folder.File(QStringLiteral("container%1").arg(++m_count));
        test::WriteBytes(file, container);
        // A hand-built container replaces the generated entries, so layouts the generator would
        // never write can still be wrapped with the given flags and cipher.
        return Make(options + QStringList{QStringLiteral("--container"), file});
    }

    // Loads the package through a real file, as a download leaves it.
    Status Load(TVxStreams &streams, const QByteArray &package)
    {
        const QString path = m_folder.File(QStringLiteral("load%1.pkg").arg(++m_count));
        test::WriteBytes(path, package);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        // The package is read from a QFile rather than from bytes, so the device path is
        // exercised, including any check of the device's size.
        return streams.LoadFromStream(f);
    }

    test::TTempDataFolder m_folder;
    int m_count = 0;
};

// The layout is eight magic bytes, the last of which can be changed to test the check, then the
// entry count as a little-endian 32-bit integer at offset 8, then the entries. resize(12) makes
// room for the count.
QByteArray Container(qint32 count, const QByteArray &entries, char lastMagicByte = 8)
{
    QByteArray c("\x01\x02\x03\x04\x05\x06\x07", 7);
    c += lastMagicByte;
    c.resize(12);
    qToLittleEndian<qint32>(count, c.data() + 8);
    return c + entries;
}

// An entry is a little-endian 16-bit name length, the name, a little-endian 32-bit data size and
// the data; the size is a separate argument so a test can state one that does not match the data.
QByteArray Entry(const QByteArray &name, qint32 size, const QByteArray &data)
{
    QByteArray e(2, '\0');
    qToLittleEndian<quint16>(quint16(name.size()), e.data());
    e += name;
    QByteArray s(4, '\0');
    qToLittleEndian<qint32>(size, s.data());
    return e + s + data;
}

} // namespace

TEST_F(VxStreamsTest, GeneratedPackagesReadBackToTheirContent)
{
    const QByteArray report = ReportText(6000); // some 400 KB: many blocks, full window
    // Each step appends byte i % 251 and then i % 7 copies of char(i); for i = 8 that is char(8)
    // followed by one more char(8), giving short runs among varied bytes.
    const QByteArray binary = [] {
        QByteArray b;
        for (int i = 0; i < 20000; ++i)
            b += char(i % 251) + QByteArray(i % 7, char(i));
        return b;
    }();
    // 70000 equal bytes and then 16000 bytes of a 16-byte pattern, so both very long matches and a
    // short period are decoded.
    const QByteArray runs = QByteArray(70000, 'x') + QByteArray("0123456789abcdef").repeated(1000);
    struct Case {
        const char *what;
        QStringList options;
        TEntryList entries;
        bool compressed;
        bool encrypted;
    };
    // In the first enciphered case two bytes fill 30 to 32, the last being a padding count of 1;
    // the count covers the bytes before it, not itself.
    const std::vector<Case> cases = {
        {"plain, five bytes", {}, {{"Report", "abcde"}}, false, false},
        // 8 + 4 + (2 + 6 + 4 + 6) = 30 bytes: two padding bytes.
        {"enciphered", {"-e"}, {{"Report", "abcdef"}}, false, true},
        // 8 + 4 + (2 + 6 + 4 + 8) = 32 bytes: a whole padding block, last byte 7.
        {"enciphered, whole padding block", {"-e"}, {{"Report", "abcdefgh"}}, false, true},
        {"compressed", {"-c"}, {{"Report", report}, {"Extra", binary}, {"Empty", ""}, {"Runs", runs}}, true, false},
        {"compressed and enciphered", {"-c", "-e"}, {{"Report", report}}, true, true},
        {"own key", {"-c", "-e", "-k", "another key"}, {{"Report", report}}, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray package = Make(c.options, c.entries);
        TVxStreams streams;
        // Only the "own key" case sets a key before loading; the others rely on the built-in
        // default.
        if (c.options.contains(QStringLiteral("-k")))
            streams.SetKey("another key");
        ASSERT_TRUE(Load(streams, package)) << c.what;
        EXPECT_EQ(streams.Compressed(), c.compressed);
        EXPECT_EQ(streams.Encrypted(), c.encrypted);
        EXPECT_EQ(streams.Names().size(), qsizetype(c.entries.size()));
        for (const auto &[name, data] : c.entries)
            EXPECT_EQ(streams.GetStream(name.toLower()), data) << name.toStdString();
    }
}

TEST_F(VxStreamsTest, EntriesAreSortedWithoutCaseAndTheFirstOfANameStays)
{
    TVxStreams streams;
    // "REPORT" comes after "Report" and differs only in case, so it is dropped and "Report" keeps
    // its own spelling.
    ASSERT_TRUE(Load(streams, Make({}, {{"b", "1"}, {"Report", "first"}, {"REPORT", "second"}, {"a", "3"}})));
    EXPECT_EQ(streams.Names(), (QStringList{"a", "b", "Report"}));
    EXPECT_EQ(streams.Text(), QStringLiteral("a\nb\nReport\n"));
    EXPECT_EQ(streams.GetStream(QStringLiteral("report")), QByteArray("first"));

    QBuffer dest;
    dest.open(QIODevice::ReadWrite);
    // The two bytes already written show that the stream is copied at the current position rather
    // than over the start.
    dest.write("xy");
    EXPECT_TRUE(streams.GetStream(QString::fromLatin1(kReportEntryName), dest));
    EXPECT_EQ(dest.pos(), 0);
    EXPECT_EQ(dest.data(), QByteArray("xyfirst"));
    dest.seek(2);
    // seek(2) moves away from 0, so the later check shows that lookups of a missing or empty name
    // also leave the device at position 0.
    EXPECT_FALSE(streams.GetStream(QStringLiteral("missing"), dest));
    EXPECT_FALSE(streams.GetStream(QString(), dest));
    EXPECT_EQ(dest.pos(), 0);

    streams.ClearStreams();
    EXPECT_TRUE(streams.Names().isEmpty());
    EXPECT_TRUE(streams.GetStream(QStringLiteral("report")).isEmpty());
}

// Many entries of few names, each name in several spellings: whatever the order they come
// in, the first entry of a name is the one kept.
TEST(VxStreamsEntries, TheFirstOfANameStaysAmongMany)
{
    constexpr int kNames = 500;
    constexpr int kEntries = 4000;
    QByteArray entries;
    for (int i = 0; i < kEntries; ++i) {
        // Entries i and i + 500 get the same name, so each of the 500 names occurs eight times; i
        // = 1 gives 7919 % 500 = 419, and so do i = 501 and i = 1001.
        const int name = i * 7919 % kNames;
        const QByteArray spelled = i % 2 ? "Name" + QByteArray::number(name) : "NAME" + QByteArray::number(name);
        // Each entry's data is its index plus 1000, so the content read back shows which entry of
        // a name was kept.
        entries += Entry(spelled, 4, QByteArray::number(1000 + i));
    }
    TVxStreams streams;
    // The two leading spaces are the flag bytes of a plain package; the damaged cases below put
    // '&' in the first or '*' in the second to claim compression or encipherment.
    ASSERT_TRUE(streams.LoadFromBytes("  " + Container(kEntries, entries)));
    ASSERT_EQ(streams.Names().size(), kNames);
    for (int i = 0; i < kNames; ++i) // entry i is the first of name i * 7919 % kNames
        EXPECT_EQ(streams.GetStream("name" + QString::number(i * 7919 % kNames)), QByteArray::number(1000 + i));
    QStringList sorted = streams.Names();
    // A copy sorted without case comes out equal to Names(), which shows that Names() already has
    // that order.
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    EXPECT_EQ(streams.Names(), sorted);
}

TEST_F(VxStreamsTest, KeyComesFromTheSettingOrTheAskingHandler)
{
    const QByteArray package = Make({"-e", "-k", "site key"}, {{"Report", "data"}});
    TVxStreams streams;
    EXPECT_EQ(streams.Key(), QByteArray(kBuiltInPackageKey));
    QByteArray offered;
    // The handler receives the current key, which is the built-in one here, and may overwrite it;
    // the key it supplies stays on the object after the load.
    streams.SetOnAskForKey([&](TVxStreams &, QByteArray &key) {
        offered = key;
        key = "site key";
    });
    ASSERT_TRUE(Load(streams, package));
    EXPECT_EQ(offered, QByteArray(kBuiltInPackageKey));
    EXPECT_EQ(streams.Key(), QByteArray("site key"));
    EXPECT_EQ(streams.GetStream(QStringLiteral("Report")), QByteArray("data"));
}

TEST_F(VxStreamsTest, DamagedPackagesFailAndKeepTheLastGoodLoad)
{
    const QByteArray report = ReportText(300);
    const QByteArray plain = Make({}, {{"Report", "abcde"}});
    const QByteArray compressed = Make({"-c"}, {{"Report", report}});
    const QByteArray enciphered = Make({"-e"}, {{"Report", report}});
    QByteArray badStream = compressed;
    // Offset 2, just after the two flag bytes, holds the 32-bit unpacked size, so bytes 6 to 9 are
    // the first of the compressed stream.
    badStream.replace(6, 4, QByteArray(4, '\xff')); // block size, then too many length codes
    QByteArray zeroSize = compressed;
    qToLittleEndian<qint32>(0, zeroSize.data() + 2);
    QByteArray lhaRunsShort = compressed;
    // A size 5000 bytes larger than the report makes the decoder run out of stream before it
    // reaches the stated size.
    qToLittleEndian<qint32>(report.size() + 5000, lhaRunsShort.data() + 2);

    struct Case {
        const char *what;
        QByteArray package;
        QByteArray key = kBuiltInPackageKey;
        QString error = kCorrupt;
    };
    const QString tooLarge = QString::fromLatin1(kUnpackedTooLargeText);
    // Every case must fail; those expecting kCorrupt must fire OnCorrupt exactly once, and the
    // too-large one must not fire it.
    const std::vector<Case> cases = {
        {"empty", QByteArray()},
        {"flags only, half", QByteArray("  ").left(1)},
        {"magic ends in 09", MakeFromContainer({}, Container(1, Entry("Report", 5, "abcde"), 9))},
        {"truncated container", plain.chopped(2)},
        {"count past the entries", MakeFromContainer({}, Container(2, Entry("Report", 5, "abcde")))},
        {"name past the end", MakeFromContainer({}, Container(1, Entry("Report", 5, "abcde").left(5)))},
        {"negative data size", MakeFromContainer({}, Container(1, Entry("Report", -1, "abcde")))},
        // The magic read as a size is past the cap.
        {"compressed flag on a plain body", "& " + plain.sliced(2), kBuiltInPackageKey, tooLarge},
        {"plain flag on a compressed body", "  " + compressed.sliced(2)},
        {"enciphered flag on a plain body", " *" + plain.sliced(2)},
        {"wrong key", enciphered, "*QRX*"},
        {"empty key", enciphered, ""},
        {"weak key (equal S-box entries)", Make({"-e", "-k", "key2031"}, {{"Report", report}}), "key2031"},
        {"enciphered body not whole blocks", enciphered.chopped(3)},
        {"padding count past the data", MakeFromContainer({"-e", "--no-pad"}, QByteArray(7, '\0') + '\x20')},
        {"corrupt code tables", badStream},
        {"compressed stream cut short", compressed.left(compressed.size() / 2)},
        {"stream shorter than its size", lhaRunsShort},
        {"compressed size 0", zeroSize},
        {"compressed body without its size", QByteArray("& \x01\x00", 4)},
    };

    const QByteArray good = QByteArray("good report, ").repeated(20);
    TVxStreams streams;
    // A good compressed and enciphered load comes first, so each failure can be shown to leave
    // both flags and the content unchanged.
    ASSERT_TRUE(Load(streams, Make({"-e", "-c"}, {{"Report", good}})));
    int corruptCalls = 0;
    streams.SetOnCorrupt([&](TVxStreams &) { ++corruptCalls; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        corruptCalls = 0;
        // The key is set on every pass, so a wrong or empty key from one case does not carry into
        // the next.
        streams.SetKey(c.key);
        const Status s = Load(streams, c.package);
        EXPECT_FALSE(s);
        EXPECT_EQ(s.Error(), c.error);
        EXPECT_EQ(corruptCalls, c.error == kCorrupt ? 1 : 0);
        EXPECT_TRUE(streams.Compressed());
        EXPECT_TRUE(streams.Encrypted());
        EXPECT_EQ(streams.GetStream(QStringLiteral("Report")), good);
    }
}

TEST_F(VxStreamsTest, PackagesAndContentPastTheCapAreRefused)
{
    TVxStreams streams;
    int corruptCalls = 0;
    streams.SetOnCorrupt([&](TVxStreams &) { ++corruptCalls; });

    QByteArray huge = Make({"-c"}, {{"Report", ReportText(50)}});
    // kMaxPackageSize + 1 written over the unpacked size claims content just past the cap, which
    // is refused with its own error.
    qToLittleEndian<qint32>(qint32(kMaxPackageSize + 1), huge.data() + 2);
    Status s = Load(streams, huge);
    EXPECT_EQ(s.Error(), QString::fromLatin1(kUnpackedTooLargeText));

    // A sparse file one byte over the cap.
    const QString path = m_folder.File(QStringLiteral("huge.pkg"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // resize lengthens the empty file without writing its bytes, so the cap on the package's
        // own size is reached cheaply.
        ASSERT_TRUE(f.resize(kMaxPackageSize + 1));
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    s = streams.LoadFromStream(f);
    EXPECT_EQ(s.Error(), QString::fromLatin1(kPackageTooLargeText));
    // Neither too-large refusal counts as corruption, so OnCorrupt is never called.
    EXPECT_EQ(corruptCalls, 0);
}

TEST_F(VxStreamsTest, PackagesOpenOnSeveralThreadsAtOnce)
{
    const QByteArray report = ReportText(3000);
    const QByteArray package = Make({"-c", "-e"}, {{"Report", report}});
    // Each thread has its own TVxStreams and writes only its own slot while all of them share the
    // package read-only; the slots are compared only after every join, and a failed load leaves
    // its slot empty.
    std::vector<QByteArray> results(4);
    std::vector<std::thread> threads;
    for (auto &result : results) {
        threads.emplace_back([&package, &result] {
            TVxStreams streams;
            if (streams.LoadFromBytes(package))
                result = streams.GetStream(QStringLiteral("Report"));
        });
    }
    for (auto &t : threads)
        t.join();
    for (const auto &result : results)
        EXPECT_EQ(result, report);
}

// The cipher's published test vector (all-zero key and block give 4EF997456198DD78), with
// each half in the package's byte order: the plain block is seven zero bytes and a padding
// count of 0.
TEST(BlowfishDecryptStream, MatchesThePublishedCipherInThePackageByteOrder)
{
    QByteArray body = QByteArray::fromHex("4597f94e78dd9861");
    // Decryption works in place; the padding count 0 removes only the count byte itself, leaving
    // seven bytes.
    ASSERT_TRUE(BlowfishDecryptStream(body, QByteArray(8, '\0')));
    EXPECT_EQ(body, QByteArray(7, '\0'));

    QByteArray empty;
    // An empty body is a whole number of blocks, so it decrypts with any key and stays empty.
    EXPECT_TRUE(BlowfishDecryptStream(empty, "*QRW*"));
    EXPECT_TRUE(empty.isEmpty());
}

TEST(DecodeLh5, SizeZeroOrLessIsEmptyAndNothingIsRead)
{
    for (qint64 size : {0, -1}) {
        const Result<QByteArray> r = DecodeLh5(QByteArrayView(), size);
        ASSERT_TRUE(r);
        EXPECT_TRUE(r.Value().isEmpty());
    }
}
