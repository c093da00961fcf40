#include "core/transport/agent_protocol.h"

#include "foundation/clock.h"
#include "foundation/log.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QUrl>

#include <netdb.h>
#include <time.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>

namespace kvl {

namespace {

// The most one read takes from the socket: a report arrives in a few of these, and the
// memory of a fast peer stays bounded between two reads.
constexpr qint64 kReceiveChunk = 64 * 1024;
// Out of descriptors: the pause before the next try, and how often it is logged.
constexpr qint64 kOutOfFilesRetryMs = 100;
constexpr qint64 kOutOfFilesLogEveryMs = 60000;

// The host's addresses for a stream connection; a numeric address without a lookup.
// Null when the host cannot be found.
addrinfo *LookUp(const QString &host, int port)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const QByteArray service = QByteArray::number(port);
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.toLatin1().constData(), service.constData(), &hints, &found) == 0)
        return found;
    const QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        return nullptr;
    // Only addresses of a kind the machine has, as lookups usually ask; by that rule a
    // machine with loopback alone has neither kind, so then every address is asked for.
    for (const int flags : {AI_ADDRCONFIG | AI_NUMERICSERV, AI_NUMERICSERV}) {
        hints.ai_flags = flags;
        if (::getaddrinfo(name.constData(), service.constData(), &hints, &found) == 0)
            return found;
    }
    return nullptr;
}

bool IsSet(const std::atomic_bool *flag)
{
    return flag && flag->load(std::memory_order_relaxed);
}

// Waits until the socket is ready for `events` (or has failed or been closed, which the
// next call on it reports); false when the time ran out, or the cancel flag was set, first.
// `revents`, when given, receives what the socket was found ready for.
bool WaitSocket(int socket, short events, qint64 timeoutMs, const std::atomic_bool *cancel, short *revents = nullptr)
{
    pollfd entry{socket, events, 0};
    qint64 left = std::max<qint64>(timeoutMs, 0);
    for (;;) {
        if (IsSet(cancel))
            return false;
        // With a cancel flag the wait is taken in slices, so that a stop is seen soon.
        const qint64 slice = cancel ? std::min<qint64>(left, kCancelCheckMs) : left;
        const int ready = ::poll(&entry, 1, int(std::min<qint64>(slice, INT_MAX)));
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            if (revents)
                *revents = ready > 0 ? entry.revents : 0;
            return true;
        }
        if (ready == 0) {
            left -= slice;
            if (left <= 0)
                return false;
        }
    }
}

// The outcome of a connect in progress: 0 once connected, EINPROGRESS when the time ran
// out (or the cancel flag was set), otherwise the error that ended it.
int WaitConnected(int socket, qint64 timeoutMs, const std::atomic_bool *cancel)
{
    short ready = 0;
    if (!WaitSocket(socket, POLLOUT, timeoutMs, cancel, &ready))
        return EINPROGRESS;
    // Writable with no error or hang-up: the connection stands, and there is no error
    // to ask the socket for.
    if ((ready & POLLOUT) != 0 && (ready & (POLLERR | POLLHUP)) == 0)
        return 0;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
        return errno;
    return error;
}

// A socket for a connection. When the process has no descriptor left, the connection
// waits for one (others end meanwhile) rather than failing its host at once; that is
// logged once a minute at most.
int OpenSocket(int family, qint64 timeoutMs, const std::atomic_bool *cancel)
{
    static std::atomic<qint64> lastLoggedMs{-kOutOfFilesLogEveryMs};
    const qint64 end = SystemClock().MonotonicMs() + timeoutMs;
    for (;;) {
        const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket >= 0 || (errno != EMFILE && errno != ENFILE))
            return socket;
        const int error = errno;
        const qint64 now = SystemClock().MonotonicMs();
        qint64 last = lastLoggedMs.load();
        if (now - last >= kOutOfFilesLogEveryMs && lastLoggedMs.compare_exchange_strong(last, now))
            WriteLog(QStringLiteral("Out of file descriptors for a connection to an agent: %1; waiting for one")
                         .arg(QString::fromLocal8Bit(std::strerror(error))));
        if (now >= end || IsSet(cancel)) {
            errno = error;
            return -1;
        }
        const timespec pause{0, long(std::min<qint64>(kOutOfFilesRetryMs, end - now)) * 1000000L};
        ::nanosleep(&pause, nullptr);
    }
}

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

bool IsAsciiCompatibleCodePage(const QByteArray &codePage)
{
    QByteArray ascii(0x80, Qt::Uninitialized);
    for (int byte = 0; byte < 0x80; ++byte)
        ascii[byte] = char(byte);
    return EncodeAgentText(QString::fromLatin1(ascii), codePage) == ascii;
}

namespace {

// True when the peer has closed its side of the connection (or it failed): all it sent
// has arrived.
bool PeerHasFinished(int socket)
{
    pollfd ready{socket, POLLRDHUP, 0};
    return ::poll(&ready, 1, 0) == 1 && (ready.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace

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

bool TAgentLink::Cancelled() const
{
    return IsSet(m_options.Cancel);
}

bool TAgentLink::WaitReady(short events, qint64 timeoutMs, short *revents) const
{
    return WaitSocket(m_socket, events, timeoutMs, m_options.Cancel, revents);
}

bool TAgentLink::IsConnected() const
{
    return m_socket >= 0 && !m_peerClosed;
}

Status TAgentLink::Connect(const QString &host, int port)
{
    Close();
    const qint64 start = NowMs();
    m_deadlineMs = m_options.DeadlineMs > 0 ? start + m_options.DeadlineMs : 0;
    if (port < 0 || port > 65535)
        return Status::Fail(kConnectionRefusedText);
    if (Cancelled())
        return Status::Fail(kCancelledText);

    const std::unique_ptr<addrinfo, void (*)(addrinfo *)> addresses(LookUp(host, port), &freeaddrinfo);
    if (!addresses)
        return Status::Fail(kHostNotFoundText);
    const qint64 connectEnd = start + m_options.Timeouts.ConnectMs;
    const bool deadlineFirst = m_deadlineMs > 0 && m_deadlineMs < connectEnd;
    int error = 0;
    // Each address of the host in turn, all within the one connect time-out.
    for (const addrinfo *address = addresses.get(); address; address = address->ai_next) {
        const int socket = OpenSocket(address->ai_family, Remaining(connectEnd), m_options.Cancel);
        if (socket < 0) {
            error = errno;
            if (Cancelled())
                return Status::Fail(kCancelledText);
            continue;
        }
        error = ::connect(socket, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS)
            error = WaitConnected(socket, Remaining(connectEnd), m_options.Cancel);
        if (error == 0) {
            m_socket = socket;
            return Status::Ok();
        }
        ::close(socket);
        if (Cancelled())
            return Status::Fail(kCancelledText);
        if (error == EINPROGRESS)
            return Status::Fail(deadlineFirst ? kDeadlinePassedText : kConnectTimedOutText);
    }
    switch (error) {
    case ECONNREFUSED:
        return Status::Fail(kConnectionRefusedText);
    case ETIMEDOUT:
        return Status::Fail(kConnectTimedOutText);
    case ENETUNREACH:
    case EHOSTUNREACH:
        return Status::Fail(kNetworkUnreachableText);
    default:
        return Status::Fail(QString::fromLocal8Bit(std::strerror(error)));
    }
}

Status TAgentLink::SendLines(const QStringList &lines)
{
    if (!IsConnected())
        return Status::Fail(kNotConnectedText);
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += EncodeAgentText(line, m_options.CodePage) + "\r\n";
    const qint64 writeEnd = NowMs() + m_options.Timeouts.LineMs;
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written = ::send(m_socket, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (written >= 0) {
            sent += written;
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Status::Fail(kConnectionClosedText);
        if (!WaitReady(POLLOUT, Remaining(writeEnd))) {
            if (Cancelled())
                return Status::Fail(kCancelledText);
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

TAgentLink::TWait TAgentLink::Receive(qint64 lineEndMs)
{
    if (m_peerClosed)
        return TWait::Closed;
    const bool deadlineFirst = m_deadlineMs > 0 && m_deadlineMs <= lineEndMs;
    // The agent sends slower than it is read: once a wait is over, more of the reply is
    // let arrive before reading, so that a reply sent one line per packet is taken in a
    // few reads. One pause per read at most.
    bool paused = false;
    // `finished`: whether the agent has closed its side, when a wait has just told it.
    const auto settle = [&](std::optional<bool> finished) {
        if (paused || m_options.SettleUs <= 0)
            return;
        paused = true;
        // An agent that has closed its side has sent all it will: there is nothing to
        // wait for, and the pause would cost the thread one more sleep and wake.
        if (finished ? *finished : PeerHasFinished(m_socket))
            return;
        const qint64 pauseUs = std::min<qint64>(m_options.SettleUs, Remaining(lineEndMs) * 1000);
        const timespec pause{0, long(pauseUs) * 1000};
        if (pauseUs > 0)
            ::nanosleep(&pause, nullptr);
    };
    // After a read that emptied the socket and a pause, more has usually arrived: it is
    // read at once, and waited for only when it has not.
    bool readFirst = false;
    if (m_drained) {
        settle(std::nullopt);
        readFirst = paused;
    }
    for (;;) {
        if (!readFirst) {
            // What has arrived is taken even when the time is up. The wait also tells
            // whether the agent has closed its side, which spares the pause a call.
            short ready = 0;
            if (!WaitReady(POLLIN | POLLRDHUP, Remaining(lineEndMs), &ready)) {
                if (Cancelled())
                    return TWait::Cancelled;
                return deadlineFirst ? TWait::Deadline : TWait::TimedOut;
            }
            settle((ready & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
        }
        readFirst = false;
        if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
            m_buffer.remove(0, m_pos);
            m_pos = 0;
        }
        // One byte past the cap is enough to know the reply is over it.
        const qint64 room = std::clamp<qint64>(m_options.MaxReadBytes - m_bytesRead + 1, 1, kReceiveChunk);
        // Read on the stack and kept at the size that arrived: a full budget of downloads,
        // each holding a chunk for a few hundred bytes, would hold that much for nothing,
        // and asking the socket how much has arrived first would cost a call every read.
        char chunk[kReceiveChunk];
        const ssize_t received = ::recv(m_socket, chunk, size_t(room), 0);
        if (received > 0) {
            m_buffer.append(chunk, received);
            m_bytesRead += received;
            m_drained = received < room;
            return TWait::Data;
        }
        if (received < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue;
        m_peerClosed = true;
        return TWait::Closed;
    }
}

Status TAgentLink::WaitFailure(TWait wait) const
{
    switch (wait) {
    case TWait::TimedOut:
        return Status::Fail(kReadTimedOutText);
    case TWait::Deadline:
        return Status::Fail(kDeadlinePassedText);
    case TWait::Cancelled:
        return Status::Fail(kCancelledText);
    case TWait::Closed:
    case TWait::Data:
        break;
    }
    return Status::Fail(kConnectionClosedText);
}

Status TAgentLink::Fill(qint64 lineEndMs)
{
    if (m_socket < 0)
        return Status::Fail(kNotConnectedText);
    const TWait wait = Receive(lineEndMs);
    if (wait != TWait::Data)
        return WaitFailure(wait);
    if (m_bytesRead > m_options.MaxReadBytes)
        return Status::Fail(kReplyTooLargeText);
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
    if (m_socket < 0)
        return Result<QByteArrayView>::Fail(kNotConnectedText);
    // A line already in the buffer, as most lines of a reply are, needs no clock.
    if (m_pos < m_buffer.size()) {
        if (std::optional<Result<QByteArrayView>> line = TakeLine())
            return std::move(*line);
    }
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
    if (m_socket < 0)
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
    if (m_socket < 0)
        return;
    // Everything sent has been flushed by SendLines, so nothing is lost by closing at once.
    ::close(m_socket);
    m_socket = -1;
    m_peerClosed = false;
    m_drained = false;
    m_buffer.clear();
    m_pos = 0;
}

} // namespace kvl
