/*
 * Checks that FileCRC32 gives the standard CRC-32 of a file's bytes, and that it reports failure
 * with a zero result for a missing file.
 */
#include "foundation/crc32.h"

#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

void WriteBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

TEST(Crc32, FilesGiveTheStandardCheckSum)
{
    test::TTempDataFolder dir;
    // Larger than one read chunk, so the register must carry across chunks.
    QByteArray big(200000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7 + i / 256);
    // The expected value runs the whole buffer through one UpdateCRC32 call, starting at
    // 0xFFFFFFFF and inverting at the end, so the file's chunked reading must match a single pass.
    const quint32 bigCrc = ~UpdateCRC32(0xFFFFFFFFu, big.constData(), big.size());

    const struct {
        const char *Name;
        QByteArray Data;
        quint32 Crc;
    } cases[] = {
        {"digits.txt", QByteArray("123456789"), 0xCBF43926u},
        {"empty.txt", QByteArray(), 0u},
        {"big.bin", big, bigCrc},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(dir.File(QString::fromLatin1(c.Name)), c.Data);
        // Starts at 1 so that a result which was never written cannot pass as 0 for the empty
        // file.
        quint32 crc = 1;
        EXPECT_TRUE(FileCRC32(dir.File(QString::fromLatin1(c.Name)), crc));
        EXPECT_EQ(crc, c.Crc);
    }
}

TEST(Crc32, MissingFileGivesFalseAndZero)
{
    test::TTempDataFolder dir;
    quint32 crc = 1;
    EXPECT_FALSE(FileCRC32(dir.File(QStringLiteral("absent.bin")), crc));
    EXPECT_EQ(crc, 0u);
}
