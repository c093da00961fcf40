/*
 * Builds, reads and sends the short local-socket messages. EncodeCopyData puts a 12-byte header
 * before NUL-terminated UTF-8, SendCopyData writes one message under a single deadline, and
 * TakeCopyData takes complete messages off the front of a receive buffer and leaves partial bytes
 * for a later call.
 */
#include "foundation/copy_data.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QtEndian>

namespace kvl {

namespace {
// Three 32-bit fields: word parameter, data identifier, byte count.
constexpr int kHeaderBytes = 12;
}

QString TCopyDataMessage::Text() const
{
    const qsizetype end = Data.indexOf('\0');
    return QString::fromUtf8(end < 0 ? Data : Data.left(end));
}

QByteArray EncodeCopyData(quint32 wParam, const QString &text)
{
    // The NUL is counted in the byte count; "ab" gives 3 bytes, so the whole message is 15 bytes.
    const QByteArray data = text.toUtf8() + '\0';
    QByteArray out(kHeaderBytes, Qt::Uninitialized);
    qToLittleEndian<quint32>(wParam, out.data());
    qToLittleEndian<quint32>(0, out.data() + 4);
    qToLittleEndian<quint32>(quint32(data.size()), out.data() + 8);
    return out + data;
}

TCopyDataParse TakeCopyData(QByteArray &buffer, TCopyDataMessage &message)
{
    if (buffer.size() < kHeaderBytes)
        return TCopyDataParse::Incomplete;
    const quint32 length = qFromLittleEndian<quint32>(buffer.constData() + 8);
    // Checked before waiting for the body, so an oversized count is refused at once and never
    // waited for.
    if (length > kCopyDataMaxBytes)
        return TCopyDataParse::Invalid;
    if (buffer.size() < kHeaderBytes + qsizetype(length))
        return TCopyDataParse::Incomplete;
    message.WParam = qFromLittleEndian<quint32>(buffer.constData());
    message.DataId = qFromLittleEndian<quint32>(buffer.constData() + 4);
    message.Data = buffer.mid(kHeaderBytes, length);
    // Only this message's bytes are removed; a following message already in the buffer stays for
    // the next call.
    buffer.remove(0, kHeaderBytes + length);
    return TCopyDataParse::Complete;
}

bool SendCopyData(const QString &serverName, quint32 wParam, const QString &text, int timeoutMs)
{
    if (serverName.isEmpty())
        return false;
    // One deadline is shared by the connect and every flush wait, so they all draw on the same
    // timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    QLocalSocket socket;
    socket.connectToServer(serverName);
    if (!socket.waitForConnected(int(deadline.remainingTime())))
        return false;
    const QByteArray bytes = EncodeCopyData(wParam, text);
    if (socket.write(bytes) != bytes.size())
        return false;
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(int(deadline.remainingTime())))
            return false;
    }
    socket.disconnectFromServer();
    return true;
}

} // namespace kvl
