// Copies of one file: the codes of the failures, a cancel that leaves nothing behind, and
// sizes around the block size copied whole with their time and permissions.
#include "foundation/file_copy.h"

#include "support/file_bytes.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// Each byte depends on its position, with a shift every 1000 bytes, so a block written twice or in
// the wrong place does not compare equal.
QByteArray Pattern(qint64 size)
{
    QByteArray bytes(size, '\0');
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char(i * 13 + i / 1000);
    return bytes;
}

TEST(FileCopy, SizesAroundTheBlockArriveWhole)
{
    TTempDataFolder dir;
    // Empty, one byte, exactly one block, one byte over a block, and several blocks.
    for (const qint64 size : {qint64(0), qint64(1), qint64(kCopyBlockSize), qint64(kCopyBlockSize) + 1, qint64(100000)}) {
        SCOPED_TRACE(size);
        const QString source = dir.File(QStringLiteral("source.bin"));
        const QString target = dir.File(QStringLiteral("target.bin"));
        WriteBytes(source, Pattern(size));
        // The target starts longer than the small sources, so any leftover tail from copying in
        // place would show.
        WriteBytes(target, "an older, longer file that must be replaced whole");
        const QDateTime stamp(QDate(2025, 3, 4), QTime(5, 6, 7));
        {
            QFile f(source);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
        }
        // The owner's execute bit must reach the target along with the time stamp.
        ASSERT_TRUE(QFile::setPermissions(source, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QList<qint64> progress;
        const int code = CopyFileWithProgress(source, target, [&](const QString &name, bool &, qint64 copied, qint64 total) {
            EXPECT_EQ(name, target);
            EXPECT_EQ(total, size);
            progress.append(copied);
        });
        EXPECT_EQ(code, kCopyDone);
        EXPECT_EQ(ReadBytes(target), Pattern(size));
        EXPECT_EQ(progress.isEmpty() ? 0 : progress.last(), size);
        // One progress call per block begun: 0 bytes give none, and kCopyBlockSize + 1 bytes give
        // 2.
        EXPECT_EQ(progress.size(), (size + kCopyBlockSize - 1) / kCopyBlockSize);
        EXPECT_EQ(QFileInfo(target).lastModified(), stamp);
        EXPECT_TRUE(QFileInfo(target).permissions().testFlag(QFileDevice::ExeOwner));
        // No file with the part suffix may remain after a successful copy.
        EXPECT_FALSE(QFile::exists(target + QLatin1String(kCopyPartSuffix)));
    }
}

TEST(FileCopy, FailuresAndCancelLeaveNoPartialTarget)
{
    TTempDataFolder dir;
    const QString source = dir.File(QStringLiteral("source.bin"));
    WriteBytes(source, Pattern(3 * kCopyBlockSize + 5));
    const QString target = dir.File(QStringLiteral("target.bin"));

    EXPECT_EQ(CopyFileWithProgress(dir.File(QStringLiteral("none")), target, {}), kCopySourceMissing);
    // A folder given as the source counts as a missing source too.
    EXPECT_EQ(CopyFileWithProgress(dir.Path(), target, {}), kCopySourceMissing);
    // Copying into a folder that does not exist fails with its own code.
    EXPECT_EQ(CopyFileWithProgress(source, dir.File(QStringLiteral("no/such/folder/t.bin")), {}), kCopyTargetUncreatable);

    // Cancelled after the first block: its own code, and neither the target nor a part.
    WriteBytes(target, "old");
    int calls = 0;
    // The callback asks to cancel at its first call, so the copy stops after one block.
    EXPECT_EQ(CopyFileWithProgress(source, target, [&](const QString &, bool &cancel, qint64, qint64) {
                  ++calls;
                  cancel = true;
              }),
              kCopyCancelled);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(ReadBytes(target), QByteArray("old"));
    EXPECT_FALSE(QFile::exists(target + QLatin1String(kCopyPartSuffix)));
    // Only the source and the old target remain in the folder.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files).size(), 2);
}

// Sources that cannot be read, whoever runs the copy: a FIFO (whose open would wait for a
// writer without end), a socket (which has no open at all), and for other users than root
// a file without read permission.
TEST(FileCopy, UnreadableSource)
{
    TTempDataFolder dir;
    const QString target = dir.File(QStringLiteral("t"));

    const QString fifo = dir.File(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Runs the copy on another thread so that an open which blocks on the FIFO cannot hang the
    // test; ten seconds are allowed.
    auto copy = std::async(std::launch::async, [&] { return CopyFileWithProgress(fifo, target, {}); });
    if (copy.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the copy waits on the FIFO's open";
        // A writer that comes and goes lets the open and the read return.
        ::close(::open(QFile::encodeName(fifo).constData(), O_WRONLY));
    }
    EXPECT_EQ(copy.get(), kCopySourceUnreadable);

    const QString socketPath = dir.File(QStringLiteral("socket"));
    const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(socket, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(socketPath);
    // The encoded path must fit in sun_path with room for its terminating zero, which the zeroed
    // address supplies.
    ASSERT_LT(size_t(encoded.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    // Binding creates the socket file at the path.
    ASSERT_EQ(::bind(socket, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
    EXPECT_EQ(CopyFileWithProgress(socketPath, target, {}), kCopySourceUnreadable);
    ::close(socket);

    // Root reads files regardless of permission, so this case only runs for other users.
    if (geteuid() != 0) {
        const QString locked = dir.File(QStringLiteral("locked.bin"));
        WriteBytes(locked, "x");
        ASSERT_TRUE(QFile::setPermissions(locked, QFileDevice::WriteOwner));
        EXPECT_EQ(CopyFileWithProgress(locked, target, {}), kCopySourceUnreadable);
    }
    // No failed source may create the target or leave a part file.
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_FALSE(QFile::exists(target + QLatin1String(kCopyPartSuffix)));
}

} // namespace
