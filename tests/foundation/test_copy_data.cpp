/*
 * Checks the framing of copy-data messages. EncodeCopyData turns a number and a text into bytes,
 * and TakeCopyData cuts one whole message off the front of a buffer. TakeCopyData reports
 * Incomplete while bytes are still missing and Invalid for a broken header. The second test sends
 * one message over a local socket with SendCopyData and parses it on the server side.
 */
#include "foundation/copy_data.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

TEST(CopyData, EncodeAndTakeMessages)
{
    QByteArray stream = EncodeCopyData(7, QStringLiteral("SHOW 46036")) + EncodeCopyData(8, QStringLiteral("TERMINATE \u00e4"));
    // Fifteen bytes are not a whole first message, so the parse must wait for more.
    QByteArray partial = stream.left(15);
    TCopyDataMessage message;
    EXPECT_EQ(TakeCopyData(partial, message), TCopyDataParse::Incomplete);

    ASSERT_EQ(TakeCopyData(stream, message), TCopyDataParse::Complete);
    EXPECT_EQ(message.WParam, 7u);
    EXPECT_EQ(message.DataId, 0u);
    EXPECT_EQ(message.Data, QByteArray("SHOW 46036", 11)); // the terminating NUL travels too
    EXPECT_EQ(message.Text(), QStringLiteral("SHOW 46036"));
    // Each Complete take removes its message from the front of the buffer, so this call finds the
    // second message.
    ASSERT_EQ(TakeCopyData(stream, message), TCopyDataParse::Complete);
    EXPECT_EQ(message.Text(), QStringLiteral("TERMINATE \u00e4"));
    EXPECT_TRUE(stream.isEmpty());

    QByteArray oversized = EncodeCopyData(1, QStringLiteral("x"));
    // Setting bytes 8 to 10 to 0xFF must give Invalid rather than Incomplete, so a broken header
    // is rejected instead of waited on.
    oversized[8] = char(0xFF);
    oversized[9] = char(0xFF);
    oversized[10] = char(0xFF);
    EXPECT_EQ(TakeCopyData(oversized, message), TCopyDataParse::Invalid);
}

TEST(CopyData, SendsToARunningServer)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("instance"));
    EXPECT_FALSE(SendCopyData(QString(), 1, QStringLiteral("SHOW 1")));
    // Nothing listens on the name yet, so the send fails within the 500 ms timeout.
    EXPECT_FALSE(SendCopyData(name, 1, QStringLiteral("SHOW 1"), 500));

    QLocalServer server;
    ASSERT_TRUE(server.listen(name));
    // The send returns true before the server has accepted the connection.
    EXPECT_TRUE(SendCopyData(name, 42, QStringLiteral("TERMINATE 46036")));

    ASSERT_TRUE(server.waitForNewConnection(5000));
    QLocalSocket *peer = server.nextPendingConnection();
    ASSERT_NE(peer, nullptr);
    QByteArray buffer;
    TCopyDataMessage message;
    TCopyDataParse state = TCopyDataParse::Incomplete;
    // Bytes may arrive in pieces, so the loop appends whatever is readable and parses again until
    // a whole message is there.
    while (state == TCopyDataParse::Incomplete) {
        buffer += peer->readAll();
        state = TakeCopyData(buffer, message);
        if (state == TCopyDataParse::Incomplete) {
            ASSERT_TRUE(peer->waitForReadyRead(5000));
        }
    }
    ASSERT_EQ(state, TCopyDataParse::Complete);
    EXPECT_EQ(message.WParam, 42u);
    // 15 characters plus the terminating NUL give 16 bytes.
    EXPECT_EQ(message.Data.size(), 16);
    EXPECT_EQ(message.Text(), QStringLiteral("TERMINATE 46036"));
}
