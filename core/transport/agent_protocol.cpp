#include "core/transport/agent_protocol.h"

#include "foundation/clock.h"

#include <QNetworkProxy>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTcpSocket>

#include <algorithm>
#include <climits>

namespace kvl {

namespace {

// What the socket may buffer before we take it: keeps the memory of a fast peer bounded
// between two reads.
constexpr qint64 kSocketBufferBytes = 256 * 1024;

bool IsPlainAscii(const QByteArray &codePage)
{
    return codePage.isEmpty() || codePage.compare(kAgentTextCodePage, Qt::CaseInsensitive) == 0;
}

} // namespace

QString DecodeAgentText(QByteArrayView bytes, const QByteArray &codePage)
{
    if (!IsPlainAscii(codePage)) {
        QStringDecoder decoder(codePage.constData());
        if (decoder.isValid())
            return decoder.decode(bytes);
    }
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes)
        *out++ = QChar(uchar(byte) < 0x80 ? ushort(uchar(byte)) : ushort('?'));
    return text;
}

QByteArray EncodeAgentText(const QString &text, const QByteArray &codePage)
{
    if (!IsPlainAscii(codePage)) {
        QStringEncoder encoder(codePage.constData());
        if (encoder.isValid())
            return encoder.encode(text);
    }
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char *out = bytes.data();
    for (const QChar ch : text)
        *out++ = ch.unicode() < 0x80 ? char(ch.unicode()) : '?';
    return bytes;
}

std::optional<TSingleByteText> SingleByteText(const QByteArray &codePage)
{
    TSingleByteText map;
    if (IsPlainAscii(codePage)) {
        for (int byte = 0; byte < 256; ++byte) {
            map.Char[byte] = byte < 0x80 ? char16_t(byte) : u'?';
            map.Byte[byte] = byte < 0x80 ? char(byte) : '?';
        }
        return map;
    }
    // Only pages known to be stateless with one byte per character: a byte alone then
    // decodes as it does inside any text.
    static const QRegularExpression singleByte(QStringLiteral("^(latin-?1|iso-?8859-\\d+|(windows|cp)-?125\\d)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (!singleByte.match(QString::fromLatin1(codePage)).hasMatch())
        return std::nullopt;
    QByteArray bytes(256, Qt::Uninitialized);
    for (int byte = 0; byte < 256; ++byte)
        bytes[byte] = char(byte);
    const QString text = DecodeAgentText(bytes, codePage);
    if (text.size() != 256)
        return std::nullopt;
    const QByteArray back = EncodeAgentText(text, codePage);
    if (back.size() != 256)
        return std::nullopt;
    for (int byte = 0; byte < 256; ++byte) {
        map.Char[byte] = text.at(byte).unicode();
        map.Byte[byte] = back.at(byte);
    }
    return map;
}

QStringList SplitTextLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar ch = text.at(i);
        if (ch != QLatin1Char('\r') && ch != QLatin1Char('\n'))
            continue;
        lines.append(text.mid(start, i - start));
        if (ch == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(text.mid(start));
    return lines;
}

TAgentLink::TAgentLink(TAgentLinkOptions options, const IClock *clock)
    : m_options(std::move(options))
    , m_clock(clock ? clock : &SystemClock())
{
}

TAgentLink::~TAgentLink()
{
    Close();
}

qint64 TAgentLink::NowMs() const
{
    return m_clock->MonotonicMs();
}

qint64 TAgentLink::Remaining(qint64 lineEndMs) const
{
    qint64 end = lineEndMs;
    if (m_deadlineMs > 0)
        end = std::min(end, m_deadlineMs);
    return std::max<qint64>(0, end - NowMs());
}

bool TAgentLink::IsConnected() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

Status TAgentLink::Connect(const QString &host, int port)
{
    Close();
    const qint64 start = NowMs();
    m_deadlineMs = m_options.DeadlineMs > 0 ? start + m_options.DeadlineMs : 0;
    if (port < 0 || port > 65535)
        return Status::Fail(kConnectionRefusedText);

    m_socket = std::make_unique<QTcpSocket>();
    m_socket->setReadBufferSize(kSocketBufferBytes);
    // Agents are reached directly; a proxy of the environment must not carry their traffic.
    m_socket->setProxy(QNetworkProxy::NoProxy);
    m_socket->connectToHost(host, quint16(port));
    const qint64 connectEnd = start + m_options.Timeouts.ConnectMs;
    const bool deadlineFirst = m_deadlineMs > 0 && m_deadlineMs < connectEnd;
    if (m_socket->waitForConnected(int(Remaining(connectEnd))))
        return Status::Ok();

    const QAbstractSocket::SocketError error = m_socket->error();
    const QString message = m_socket->errorString();
    m_socket->abort();
    m_socket.reset();
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return Status::Fail(kConnectionRefusedText);
    case QAbstractSocket::HostNotFoundError:
        return Status::Fail(kHostNotFoundText);
    case QAbstractSocket::SocketTimeoutError:
    case QAbstractSocket::UnknownSocketError:
        return Status::Fail(deadlineFirst ? kDeadlinePassedText : kConnectTimedOutText);
    default:
        return Status::Fail(message);
    }
}

Status TAgentLink::SendLines(const QStringList &lines)
{
    if (!IsConnected())
        return Status::Fail(kNotConnectedText);
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += EncodeAgentText(line, m_options.CodePage) + "\r\n";
    if (m_socket->write(bytes) != bytes.size())
        return Status::Fail(kConnectionClosedText);
    const qint64 writeEnd = NowMs() + m_options.Timeouts.LineMs;
    while (m_socket->bytesToWrite() > 0) {
        const qint64 left = Remaining(writeEnd);
        if (left <= 0 || !m_socket->waitForBytesWritten(int(left))) {
            if (!IsConnected())
                return Status::Fail(kConnectionClosedText);
            if (m_socket->bytesToWrite() > 0)
                return Status::Fail(m_deadlineMs > 0 && NowMs() >= m_deadlineMs ? kDeadlinePassedText
                                                                                : kReadTimedOutText);
        }
    }
    return Status::Ok();
}

Status TAgentLink::SendLine(const QString &line)
{
    return SendLines({line});
}

TAgentLink::TWait TAgentLink::WaitForData(qint64 lineEndMs)
{
    if (m_socket->bytesAvailable() > 0)
        return TWait::Data;
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return TWait::Closed;
    const bool deadlineFirst = m_deadlineMs > 0 && m_deadlineMs <= lineEndMs;
    const qint64 left = Remaining(lineEndMs);
    if (left > 0 && m_socket->waitForReadyRead(int(std::min<qint64>(left, INT_MAX))))
        return TWait::Data;
    if (m_socket->bytesAvailable() > 0)
        return TWait::Data;
    if (m_socket->state() != QAbstractSocket::ConnectedState
        || m_socket->error() == QAbstractSocket::RemoteHostClosedError)
        return TWait::Closed;
    if (left <= 0 || m_socket->error() == QAbstractSocket::SocketTimeoutError)
        return deadlineFirst ? TWait::Deadline : TWait::TimedOut;
    return TWait::Closed;
}

Status TAgentLink::WaitFailure(TWait wait) const
{
    switch (wait) {
    case TWait::TimedOut:
        return Status::Fail(kReadTimedOutText);
    case TWait::Deadline:
        return Status::Fail(kDeadlinePassedText);
    case TWait::Closed:
    case TWait::Data:
        break;
    }
    return Status::Fail(kConnectionClosedText);
}

Status TAgentLink::Fill(qint64 lineEndMs)
{
    if (!m_socket)
        return Status::Fail(kNotConnectedText);
    const TWait wait = WaitForData(lineEndMs);
    if (wait != TWait::Data)
        return WaitFailure(wait);
    // Only what has arrived, straight into the buffer: a reply never costs more memory
    // than its own bytes, and the cap is kept by counting them.
    const qint64 available = m_socket->bytesAvailable();
    m_bytesRead += available;
    if (m_bytesRead > m_options.MaxReadBytes)
        return Status::Fail(kReplyTooLargeText);
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.remove(0, m_pos);
        m_pos = 0;
    }
    const qsizetype kept = m_buffer.size();
    m_buffer.resize(kept + available);
    const qint64 read = m_socket->read(m_buffer.data() + kept, available);
    m_buffer.resize(kept + std::max<qint64>(read, 0));
    return Status::Ok();
}

std::optional<Result<QByteArrayView>> TAgentLink::TakeLine()
{
    const qsizetype limit = m_options.MaxLineLength;
    const qsizetype lf = m_buffer.indexOf('\n', m_pos);
    if (lf >= 0) {
        qsizetype end = lf;
        if (end > m_pos && m_buffer.at(end - 1) == '\r')
            --end;
        if (end - m_pos <= limit) {
            const QByteArrayView line(m_buffer.constData() + m_pos, end - m_pos);
            m_pos = lf + 1;
            return Result<QByteArrayView>::Ok(line);
        }
    } else {
        qsizetype pending = m_buffer.size() - m_pos;
        // A CR at the end may yet be followed by the LF that ends a line of full length.
        if (pending > 0 && m_buffer.endsWith('\r'))
            --pending;
        if (pending <= limit)
            return std::nullopt;
    }
    if (m_options.LongLines == TLongLines::Fail)
        return Result<QByteArrayView>::Fail(kLineTooLongText);
    const QByteArrayView piece(m_buffer.constData() + m_pos, limit);
    m_pos += limit;
    return Result<QByteArrayView>::Ok(piece);
}

Result<QString> TAgentLink::ReadLine()
{
    const Result<QByteArrayView> line = ReadLineBytes();
    if (!line)
        return Result<QString>::Fail(line.Error());
    return Result<QString>::Ok(DecodeAgentText(line.Value(), m_options.CodePage));
}

Result<QByteArrayView> TAgentLink::ReadLineBytes()
{
    if (!m_socket)
        return Result<QByteArrayView>::Fail(kNotConnectedText);
    const qint64 start = NowMs();
    const qint64 lineEnd = start + m_options.Timeouts.LineMs;
    if (m_options.Timeouts.FirstCharMs > 0 && m_pos >= m_buffer.size()) {
        const Status first = Fill(std::min(lineEnd, start + m_options.Timeouts.FirstCharMs));
        if (!first)
            return Result<QByteArrayView>::Fail(first.Error());
    }
    for (;;) {
        if (std::optional<Result<QByteArrayView>> line = TakeLine())
            return std::move(*line);
        const Status filled = Fill(lineEnd);
        if (!filled)
            return Result<QByteArrayView>::Fail(filled.Error());
    }
}

Result<QByteArray> TAgentLink::ReadBytes(qint64 count)
{
    if (!m_socket)
        return Result<QByteArray>::Fail(kNotConnectedText);
    if (count < 0 || count - (m_buffer.size() - m_pos) > m_options.MaxReadBytes - m_bytesRead)
        return Result<QByteArray>::Fail(kReplyTooLargeText);
    const qint64 end = NowMs() + m_options.Timeouts.LineMs;
    while (m_buffer.size() - m_pos < count) {
        const Status filled = Fill(end);
        if (!filled)
            return Result<QByteArray>::Fail(filled.Error());
    }
    const QByteArray bytes = m_buffer.mid(m_pos, count);
    m_pos += count;
    return Result<QByteArray>::Ok(bytes);
}

Result<QStringList> TAgentLink::ReadUntilEndOfData(QStringList *partial)
{
    QStringList lines;
    for (;;) {
        Result<QString> line = ReadLine();
        if (!line) {
            if (partial)
                *partial = std::move(lines);
            return Result<QStringList>::Fail(line.Error());
        }
        if (line.Value() == QLatin1String(kEndOfData))
            return Result<QStringList>::Ok(std::move(lines));
        lines.append(std::move(line.Value()));
    }
}

void TAgentLink::Close()
{
    if (!m_socket)
        return;
    // Everything sent has been flushed by SendLines, so nothing is lost by closing at once.
    m_socket->abort();
    m_socket.reset();
    m_buffer.clear();
    m_pos = 0;
}

} // namespace kvl
