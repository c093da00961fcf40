/*
 * Sends one framed message over a local socket and waits for one framed reply. Each blocking wait
 * is cut into slices of at most 100 ms, so the deadline and a stop request are checked between
 * slices.
 */
#include "core/server/pipe_client.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>

namespace kvl {

namespace {

// Blocking waits are cut into slices so that a stopping thread is not held up.
constexpr int kWaitSliceMs = 100;

bool Interrupted()
{
    return QThread::currentThread()->isInterruptionRequested();
}

int Slice(const QDeadlineTimer &deadline)
{
    // Example: 250 ms left gives 100, 40 ms left gives 40, and an expired deadline gives 0.
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, kWaitSliceMs));
}

} // namespace

Status TPipeClient::SendMessage(const TPipeMessage &request, TPipeMessage &reply) const
{
    QLocalSocket socket;
    socket.connectToServer(m_pipeName);
    const QDeadlineTimer connectDeadline(ConnectWaitMs);
    while (socket.state() != QLocalSocket::ConnectedState) {
        // An unconnected socket (no server at that path), the connect deadline or a stop request
        // all report the pipe as missing.
        if (socket.state() == QLocalSocket::UnconnectedState || connectDeadline.hasExpired() || Interrupted())
            return Status::Fail(QString::fromLatin1(kPipeMissingError));
        socket.waitForConnected(Slice(connectDeadline));
    }

    const Status noResponse = Status::Fail(QString::fromLatin1(kPipeNoResponseError));
    // One deadline covers both writing the request and reading the reply.
    const QDeadlineTimer deadline(CallWaitMs);
    TPipeMessage sent = request;
    UpdateMessageSize(sent);
    const QByteArray bytes = EncodePipeMessage(sent);
    // A write that does not take every byte is treated as no response.
    if (socket.write(bytes) != bytes.size())
        return noResponse;
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || Interrupted() || socket.state() != QLocalSocket::ConnectedState)
            return noResponse;
        socket.waitForBytesWritten(Slice(deadline));
    }
    TPipeMessageReader reader;
    // Only the bytes the reader still wants are read, so nothing past one message is taken off the
    // socket. While bytes are already buffered, the loop feeds them without waiting.
    while (reader.Feed(socket.read(reader.Wanted())) == TPipeMessageReader::TState::NeedMore) {
        if (socket.bytesAvailable() > 0)
            continue;
        if (deadline.hasExpired() || Interrupted() || socket.state() != QLocalSocket::ConnectedState)
            return noResponse;
        socket.waitForReadyRead(Slice(deadline));
    }
    // A head out of range ends the loop as Invalid, and this is reported as no response.
    if (reader.State() != TPipeMessageReader::TState::Complete)
        return noResponse;
    reply = reader.Message();
    return Status::Ok();
}

Result<QByteArray> TPipeClient::SendString(const QByteArray &text) const
{
    TPipeMessage reply;
    const Status sent = SendMessage(MakeTextMessage(TPipeMessage::CommandText, text), reply);
    if (!sent)
        return Result<QByteArray>::Fail(sent.Error());
    // The reply's command is not checked; only its text is returned.
    return Result<QByteArray>::Ok(ReplyText(reply));
}

} // namespace kvl
