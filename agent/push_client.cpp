#include "agent/push_client.h"

#include "agent/agent_log.h"
#include "agent/name_forms.h"
#include "agent/terminal_message.h"
#include "agent/push_tls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl::agent {

namespace {

// What is kept of the server's answer: its status line, headers and the start of its text.
constexpr qsizetype kMaxAnswerBytes = 65536;

// https goes through TLS (push_tls.h) on the same socket.
bool IsHttps(const QUrl &url)
{
    return url.scheme() == QLatin1String("https");
}

int PortOf(const QUrl &url)
{
    return url.port(IsHttps(url) ? 443 : 80);
}

QString ErrnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// A watcher may be the one whose signal is being handled: it goes when the loop is back.
void DropNotifier(QSocketNotifier **notifier)
{
    if (!*notifier)
        return;
    (*notifier)->setEnabled(false);
    (*notifier)->deleteLater();
    *notifier = nullptr;
}

} // namespace

// A host name is looked up on a thread of its own: the system's resolver blocks, and the
// agent's only thread answers the server's polls. The thread owns its half of this and
// rings the pipe when the addresses are in.
struct TPushClient::TLookup {
    int Pipe[2] = {-1, -1};
    std::mutex Lock;
    QList<TIpAddress> Addresses;
    QString Error;

    ~TLookup()
    {
        for (const int fd : Pipe) {
            if (fd >= 0)
                ::close(fd);
        }
    }
};

QString LoadOrMakeClientId(const QString &path, QString *error)
{
    const QByteArray name = QFile::encodeName(path);
    // Never through a symbolic link, reading or writing: the id is the agent's own file.
    const int in = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (in >= 0) {
        char bytes[128];
        const ssize_t got = ::read(in, bytes, sizeof bytes);
        ::close(in);
        const QString id = QString::fromLatin1(bytes, got > 0 ? got : 0).trimmed();
        if (id.size() <= 64 && IsWordOf(id, "-") && !id.isEmpty())
            return id;
        if (error)
            *error = QStringLiteral("client id file %1 holds no valid id").arg(path);
        return QString();
    }
    if (errno != ENOENT) {
        if (error)
            *error = QStringLiteral("client id file %1 cannot be read: %2")
                         .arg(path, errno == ELOOP ? QStringLiteral("it is a symbolic link") : ErrnoText(errno));
        return QString();
    }
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written aside and renamed into place: a rename replaces a link planted under the
    // name, never writes where it points.
    const QByteArray temporary = name + ".new";
    ::unlink(temporary.constData());
    const int out = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    const QByteArray line = id.toLatin1() + '\n';
    bool written = out >= 0 && ::write(out, line.constData(), size_t(line.size())) == line.size();
    const int writeError = errno;
    if (out >= 0)
        written = ::fsync(out) == 0 && written;
    if (out >= 0)
        ::close(out);
    if (!written || ::rename(temporary.constData(), name.constData()) != 0) {
        const int why = written ? errno : writeError;
        ::unlink(temporary.constData());
        if (error)
            *error = QStringLiteral("client id file %1 cannot be written: %2").arg(path, ErrnoText(why));
        return QString();
    }
    return id;
}

TPushClient::TPushClient(const QString &address, QString clientId, QObject *parent)
    : QObject(parent), m_base(address), m_clientId(std::move(clientId))
{
    QString path = m_base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    m_base.setPath(path);
    m_timeout.setSingleShot(true);
    connect(&m_timeout, &QTimer::timeout, this, [this] {
        Done(false, QStringLiteral("no answer within %1 s").arg(TimeoutMs / 1000.0));
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        Done(false, QStringLiteral("not done within %1 s").arg(DeadlineMs / 1000.0));
    });
}

TPushClient::~TPushClient()
{
    CloseSocket();
}

void TPushClient::Push(const QByteArray &report)
{
    if (m_busy) {
        m_waiting = report;
        return;
    }
    m_busy = true;
    m_pushing = report;
    // Straight to the server, as a poll reaches the agent: no proxy.
    QUrl endpoint = m_base;
    endpoint.setPath(m_base.path() + QLatin1String("-SENDDATA"));
    const QByteArray target = endpoint.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
    const QString host = m_base.host();
    const int port = PortOf(m_base);
    // The form encoding of every byte outside the unreserved set; the endpoint decodes it.
    const QByteArray body = "client=" + m_clientId.toLatin1().toPercentEncoding() + "&data=" + report.toPercentEncoding();
    QByteArray hostHeader = host.contains(QLatin1Char(':')) ? '[' + host.toLatin1() + ']' : host.toLatin1();
    if (port != (IsHttps(m_base) ? 443 : 80))
        hostHeader += ':' + QByteArray::number(port);
    m_request = "POST " + (target.isEmpty() ? QByteArray("/") : target) + " HTTP/1.1\r\nHost: " + hostHeader
                + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    m_sent = 0;
    m_answer.clear();
    m_connectError.clear();
    m_timeout.start(TimeoutMs);
    m_deadline.start(DeadlineMs);

    if (const std::optional<TIpAddress> literal = TIpAddress::Parse(host)) {
        m_addresses = {*literal};
        ConnectNext();
        return;
    }
    auto lookup = std::make_shared<TLookup>();
    if (::pipe2(lookup->Pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        Done(false, QStringLiteral("cannot look up %1: %2").arg(host, ErrnoText(errno)));
        return;
    }
    m_lookup = lookup;
    m_lookupDone = new QSocketNotifier(lookup->Pipe[0], QSocketNotifier::Read, this);
    connect(m_lookupDone, &QSocketNotifier::activated, this, &TPushClient::Resolved);
    std::thread([lookup, name = host.toUtf8()] {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_flags = AI_ADDRCONFIG;
        addrinfo *found = nullptr;
        const int result = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
        {
            const std::lock_guard<std::mutex> hold(lookup->Lock);
            if (result != 0) {
                lookup->Error = QString::fromLocal8Bit(::gai_strerror(result));
            } else {
                for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
                    const std::optional<TIpAddress> address = TIpAddress::FromSockaddr(entry->ai_addr);
                    if (address && !lookup->Addresses.contains(*address))
                        lookup->Addresses.append(*address);
                }
                ::freeaddrinfo(found);
            }
        }
        [[maybe_unused]] const ssize_t rung = ::write(lookup->Pipe[1], "x", 1);
    }).detach();
}

void TPushClient::Resolved()
{
    std::shared_ptr<TLookup> lookup = std::move(m_lookup);
    DropNotifier(&m_lookupDone);
    if (!lookup)
        return;
    QString error;
    {
        const std::lock_guard<std::mutex> hold(lookup->Lock);
        m_addresses = lookup->Addresses;
        error = lookup->Error;
    }
    if (m_addresses.isEmpty()) {
        Done(false, QStringLiteral("cannot look up %1: %2").arg(m_base.host(), error.isEmpty() ? QStringLiteral("no address") : error));
        return;
    }
    ConnectNext();
}

// Each address in turn until one takes the connection.
void TPushClient::ConnectNext()
{
    CloseSocket();
    while (!m_addresses.isEmpty()) {
        const TIpAddress address = m_addresses.takeFirst();
        sockaddr_storage remote{};
        const socklen_t length = address.ToSockaddr(quint16(PortOf(m_base)), &remote);
        m_fd = ::socket(remote.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            m_connectError = ErrnoText(errno);
            continue;
        }
        if (::connect(m_fd, reinterpret_cast<const sockaddr *>(&remote), length) != 0 && errno != EINPROGRESS) {
            m_connectError = ErrnoText(errno);
            CloseSocket();
            continue;
        }
        m_connected = false;
        m_writable = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_writable, &QSocketNotifier::activated, this, &TPushClient::Writable);
        m_readable = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        m_readable->setEnabled(false);
        connect(m_readable, &QSocketNotifier::activated, this, &TPushClient::Readable);
        return;
    }
    Done(false, m_connectError.isEmpty() ? QStringLiteral("no address to connect to") : m_connectError);
}

void TPushClient::Writable()
{
    if (!m_connected) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length);
        if (error != 0) {
            m_connectError = ErrnoText(error);
            ConnectNext();
            return;
        }
        m_connected = true;
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        m_readable->setEnabled(true);
        if (IsHttps(m_base)) {
            QString error;
            m_tls = TPushTls::Start(m_fd, m_base.host(), CAFile, &error);
            if (!m_tls) {
                Done(false, error);
                return;
            }
        }
    }
    while (m_sent < m_request.size()) {
        const char *from = m_request.constData() + m_sent;
        const size_t size = size_t(m_request.size() - m_sent);
        const ssize_t put = m_tls ? m_tls->Send(from, size) : ::send(m_fd, from, size, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                // The handshake may wait for the server's bytes: Readable goes on then.
                m_writable->setEnabled(!m_tls || m_tls->WantsWrite());
                return;
            }
            if (m_tls) {
                Done(false, m_tls->Error());
                return;
            }
            // The server may have answered and closed before taking the whole request (a
            // refusal): its answer, when there is one, says more than the broken pipe.
            m_writable->setEnabled(false);
            m_request.clear();
            m_sent = 0;
            return;
        }
        m_sent += put;
        m_timeout.start(TimeoutMs);
    }
    m_writable->setEnabled(false);
    m_request.clear();
    m_sent = 0;
}

void TPushClient::Readable()
{
    if (m_tls && !m_request.isEmpty()) {
        Writable();
        return;
    }
    char chunk[16384];
    const ssize_t got = m_tls ? m_tls->Receive(chunk, sizeof chunk) : ::recv(m_fd, chunk, sizeof chunk, 0);
    if (got < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return;
        if (m_answer.isEmpty()) {
            Done(false, m_tls ? m_tls->Error() : ErrnoText(errno));
            return;
        }
    } else if (got > 0) {
        m_timeout.start(TimeoutMs);
        if (m_answer.size() < kMaxAnswerBytes)
            m_answer.append(chunk, qMin<qsizetype>(got, kMaxAnswerBytes - m_answer.size()));
        if (!AnswerComplete() && m_answer.size() < kMaxAnswerBytes)
            return;
    }
    // The whole answer, the server's close, or as much as is kept.
    const qsizetype headEnd = m_answer.indexOf("\r\n\r\n");
    const QByteArray statusLine = m_answer.left(m_answer.indexOf("\r\n"));
    const QList<QByteArray> statusParts = statusLine.split(' ');
    bool numeric = false;
    const int status = statusParts.value(1).toInt(&numeric);
    if (!statusLine.startsWith("HTTP/1.") || !numeric) {
        Done(false, m_answer.isEmpty() ? QStringLiteral("the server closed the connection without an answer")
                                       : QStringLiteral("not an HTTP answer"));
        return;
    }
    if (status != 200) {
        Done(false, QStringLiteral("HTTP status %1").arg(status));
        return;
    }
    const QByteArray answer = headEnd < 0 ? QByteArray() : m_answer.mid(headEnd + 4, 256).trimmed();
    // The server's words reach the log and the journal: no control character nor escape
    // sequence of theirs gets there, and a line stays one line.
    Done(true, SanitizeTerminalText(QString::fromLatin1(answer)).left(200));
}

// An answer with a length is whole when its text is in; any other ends with the close.
bool TPushClient::AnswerComplete() const
{
    const qsizetype headEnd = m_answer.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return false;
    for (const QByteArray &line : m_answer.left(headEnd).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().compare("Content-Length", Qt::CaseInsensitive) == 0) {
            bool ok = false;
            const qint64 length = line.mid(colon + 1).trimmed().toLongLong(&ok);
            return ok && m_answer.size() - (headEnd + 4) >= length;
        }
    }
    return false;
}

void TPushClient::Done(bool ok, const QString &detail)
{
    CloseSocket();
    m_timeout.stop();
    m_deadline.stop();
    m_request.clear();
    m_answer.clear();
    m_addresses.clear();
    if (!ok) {
        ++m_failed;
        ++m_failedInARow;
        AgentLog(QStringLiteral("push to %1 failed (%2); the next interval's report is pushed again")
                     .arg(m_base.toString(QUrl::RemoveUserInfo), detail));
    } else {
        ++m_succeeded;
        if (m_failedInARow > 0)
            AgentLog(QStringLiteral("push to %1 works again (after %2 failed push%3)")
                         .arg(m_base.toString(QUrl::RemoveUserInfo))
                         .arg(m_failedInARow)
                         .arg(m_failedInARow == 1 ? QString() : QStringLiteral("es")));
        m_failedInARow = 0;
        // "OK - Ignored": the server has this host on its exclusion list or filters it out.
        if (detail.contains(QLatin1String("Ignored")))
            AgentLog(QStringLiteral("push accepted but ignored by the server (%1)").arg(detail));
    }
    m_busy = false;
    const QByteArray pushed = std::exchange(m_pushing, QByteArray());
    if (ok)
        Q_EMIT Delivered(pushed);
    Q_EMIT Finished(ok, detail);
    if (!m_waiting.isEmpty())
        Push(std::exchange(m_waiting, QByteArray()));
}

void TPushClient::CloseSocket()
{
    // A lookup still running ends on its own; its answer is no longer wanted.
    DropNotifier(&m_lookupDone);
    m_lookup.reset();
    DropNotifier(&m_readable);
    DropNotifier(&m_writable);
    m_tls.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_connected = false;
}

} // namespace kvl::agent
