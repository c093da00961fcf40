/*
 * Serves the agent's TCP protocol on a non-blocking socket driven by Qt socket notifiers.
 * TAgentServer accepts connections, filters peers by the allow-list (and by root ownership of the
 * peer's socket when the list is empty), keeps per-address and overall caps by evicting
 * connections that are still waiting, and limits its own refusal and close lines to one per timed
 * spell. Each accepted socket becomes a TAgentConnection, a QObject child of the server, which
 * reads one command line and then either sends the report or status and closes, or goes on line by
 * line with packet lines that may run smartctl through the server's runner. A connection updates
 * the server's open count and per-address lists itself when it ends.
 */
#include "agent/agent_server.h"

#include "agent/agent_log.h"
#include "agent/collector.h"
#include "agent/ip_address.h"
#include "agent/smartctl_runner.h"
#include "agent/terminal_message.h"
#include "core/jobs/command_packets.h"
#include "core/jobs/host_exchanges.h"
#include "core/transport/agent_protocol.h"
#include "core/transport/tcp_download.h"

#include <QDateTime>
#include <QFile>
#include <QPointer>
#include <QSysInfo>
#include <QTimer>

#include <optional>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kvl::agent {

namespace {

// Every reply line ends with CR LF, the end-of-data marker included.
constexpr char kLineEnd[] = "\r\n";
// The size of the stack buffer Read fills on each wake-up.
constexpr int kReadChunk = 65536;
// How long accepting is paused after the process or system runs out of descriptors or memory.
constexpr int kAcceptPauseMs = 100;

// Reads the first field of /proc/uptime and truncates it to whole seconds; -1 when it cannot be
// read, which makes StatusReply leave out the uptime, host and address lines.
qint64 ProcUptime()
{
    QFile file(QStringLiteral("/proc/uptime"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    bool ok = false;
    const double seconds = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? qint64(seconds) : -1;
}

// "CMDISKTEST0102": hexadecimal fields of exactly `digits` each after the keyword.
std::optional<QList<int>> HexFields(const QByteArray &rest, int count)
{
    // Two hexadecimal characters per field: "0102" with count 2 gives [1, 2], while "012" (wrong
    // length) or "0G" gives nullopt.
    if (rest.size() != count * 2)
        return std::nullopt;
    QList<int> fields;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        const int value = rest.mid(i * 2, 2).toInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        fields.append(value);
    }
    return fields;
}

// A negative exit status also counts as a failed run; an exit status of 4 fails, while 64 (bit 6,
// about the disk) still counts as success.
bool SmartctlSucceeded(const TSmartctlRun &run)
{
    // Bits 0 to 2: the command line, the device or the command itself failed; the
    // higher bits describe the disk, not the run.
    return run.StartError.isEmpty() && !run.TimedOut && run.ExitStatus >= 0 && (run.ExitStatus & 0x7) == 0;
}

// The most basic cause wins: a start error is reported before a time-out, and a time-out before an
// exit status.
QString RunFailure(const TSmartctlRun &run)
{
    if (!run.StartError.isEmpty())
        return run.StartError;
    if (run.TimedOut)
        return QStringLiteral("smartctl timed out");
    return QStringLiteral("smartctl exit status %1").arg(run.ExitStatus);
}

} // namespace

// One connection: reads its command, answers it, and for the per-line packets goes on line
// by line; a command being carried out (a smartctl run) holds the next line back.
class TAgentConnection : public QObject {
public:
    // The server is the QObject parent, so the connection dies with it; the write notifier stays
    // off until a send would block, and two single-shot timers bound the wait for lines and the
    // connection's whole life.
    TAgentConnection(TAgentServer *server, int fd, QString peer, QString address)
        : QObject(server), m_server(server), m_fd(fd), m_peer(std::move(peer)), m_address(std::move(address)),
          m_readable(fd, QSocketNotifier::Read, this), m_writable(fd, QSocketNotifier::Write, this)
    {
        m_writable.setEnabled(false);
        connect(&m_readable, &QSocketNotifier::activated, this, &TAgentConnection::Read);
        connect(&m_writable, &QSocketNotifier::activated, this, &TAgentConnection::Flush);
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { Close(QStringLiteral("no line within the time-out")); });
        // The first line must arrive within FirstLineTimeoutMs; each complete line afterwards
        // restarts this timer with IdleTimeoutMs instead.
        m_idle.start(m_server->m_options.FirstLineTimeoutMs);
        m_life.setSingleShot(true);
        connect(&m_life, &QTimer::timeout, this, [this] { Close(QStringLiteral("open longer than a connection may be")); });
        m_life.start(m_server->m_options.LifetimeMs);
    }

    ~TAgentConnection() override { CloseSocket(); }

    // Still waiting for its command: closing it costs its peer nothing it asked for.
    bool IsWaiting() const { return !m_ended && m_mode == TMode::Command && !m_busy; }
    // Goes through Close with a reason, so the eviction is logged and counted in the "closed"
    // spell.
    void Evict() { Close(QStringLiteral("closed to make room for another connection")); }

private:
    // Command waits for the first line; Packet reads further lines one by one; Drain swallows
    // input after an unsupported command; Done swallows input while a final reply goes out.
    enum class TMode { Command, Packet, Drain, Done };

    const TAgentServerOptions &Options() const { return m_server->m_options; }

    void Read()
    {
        if (m_ended)
            return;
        // One chunk per wake-up: a flooding peer gets no more of the loop than the others.
        char chunk[kReadChunk];
        const ssize_t got = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (got < 0) {
            // EAGAIN, EWOULDBLOCK and EINTR are spurious wake-ups and change nothing; any other
            // error ends the connection without a log line.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                End();
            return;
        }
        if (got == 0) {
            PeerClosed();
            return;
        }
        // In Drain and Done the bytes are only counted, never kept; past MaxDrainBytes the
        // connection closes without a log line, since the reason is empty.
        if (m_mode == TMode::Drain || m_mode == TMode::Done) {
            m_drained += got;
            if (m_drained > Options().MaxDrainBytes)
                Close(QString());
            return;
        }
        m_buffer.append(chunk, got);
        Process();
    }

    // The peer sends no more; what it asked for still reaches it before the socket closes.
    void PeerClosed()
    {
        m_readable.setEnabled(false);
        m_peerClosed = true;
        // Lines that arrived before the peer's end are still processed; End waits while smartctl
        // runs or output is pending, and the run's callback or Flush ends the connection later.
        if (m_mode == TMode::Command || m_mode == TMode::Packet)
            Process();
        if (!m_busy && m_out.isEmpty())
            End();
    }

    void Process()
    {
        // The loop stops while smartctl runs (m_busy), once the connection ended, or when a
        // command moved the mode to Drain or Done.
        while (!m_busy && !m_ended && (m_mode == TMode::Command || m_mode == TMode::Packet)) {
            const qsizetype end = m_buffer.indexOf('\n');
            if (end < 0) {
                // With no newline yet, a partial line already longer than MaxLineBytes closes the
                // connection; otherwise the bytes wait for the rest of the line.
                if (m_buffer.size() > Options().MaxLineBytes)
                    Close(QStringLiteral("a line over %1 bytes").arg(Options().MaxLineBytes));
                return;
            }
            // end is the length of the line before its '\n', a trailing '\r' included, so a line
            // of exactly MaxLineBytes bytes is still accepted.
            if (end > Options().MaxLineBytes) {
                Close(QStringLiteral("a line over %1 bytes").arg(Options().MaxLineBytes));
                return;
            }
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
            // Any complete line counts as activity, replacing the first-line time-out with the
            // idle one.
            m_idle.start(Options().IdleTimeoutMs);
            if (m_mode == TMode::Command)
                Command(line);
            else
                PacketLine(line);
        }
    }

    void Command(const QByteArray &line)
    {
        if (line == kReportCommand) {
            // The report's bytes are kept until Flush has sent the whole reply, and only then
            // passed to Delivered for this peer.
            m_report = m_server->m_collector->LastReport();
            SendAndClose(m_server->ReportReply());
        } else if (line == kStatusCommand) {
            SendAndClose(m_server->StatusReply());
        } else if (IsPacketLine(line)) {
            m_mode = TMode::Packet;
            PacketLine(line);
        } else {
            Log(QStringLiteral("command not supported: %1").arg(Printable(line)));
            // An unknown first command gets the not-supported line and the end-of-data marker, the
            // same ending a report has.
            Send(QByteArray(kNotSupportedText) + kLineEnd + kEndOfData + kLineEnd);
            // The server may still be sending the rest of a packet; it is read and dropped
            // until it closes, so that it meets no reset before it has read the answer.
            m_mode = TMode::Drain;
            // Lines already received after the unknown command are discarded, not processed.
            m_buffer.clear();
        }
    }

    // The message keyword is matched both trimmed, as a bare line, and with whatever follows it.
    static bool IsPacketLine(const QByteArray &line)
    {
        return line.startsWith(kDiskTestCommand) || line.startsWith(kAcousticCommand)
               || line.startsWith(kClearAlertsCommand) || line == QByteArray(kMessageCommand).trimmed()
               || line.startsWith(kMessageCommand);
    }

    void PacketLine(const QByteArray &line)
    {
        // The first packet line, which arrived as the command, counts too; the line past
        // MaxPacketLines closes the connection instead of being answered.
        if (++m_packetLines > Options().MaxPacketLines) {
            Close(QStringLiteral("more than %1 packet lines").arg(Options().MaxPacketLines));
            return;
        }
        if (line.startsWith(kClearAlertsCommand)) {
            // One field, the disk number; a malformed field is passed to NoDisk as -1, so the
            // reply says the line is not a command instead of naming a disk.
            const auto fields = HexFields(line.mid(qsizetype(strlen(kClearAlertsCommand))), 1);
            const auto device = fields ? m_server->m_collector->DeviceOfDisk(fields->at(0)) : std::nullopt;
            if (!device) {
                Reply(NoDisk(line, fields ? fields->at(0) : -1));
                return;
            }
            // The agent raises no alerts of its own to clear; the server's are cleared by the server.
            Log(QStringLiteral("alerts of disk %1 cleared").arg(fields->at(0)));
            Reply(kReplyOk);
        } else if (line.startsWith(kDiskTestCommand)) {
            const auto fields = HexFields(line.mid(qsizetype(strlen(kDiskTestCommand))), 2);
            // Type 1 is short and 2 is long; a bad type is refused before the disk lookup, so it
            // is reported even for a disk this host lacks.
            if (fields && fields->at(1) != 1 && fields->at(1) != 2) {
                Reply(QStringLiteral("ERR: unknown self-test type %1").arg(fields->at(1)));
                return;
            }
            const auto device = fields ? m_server->m_collector->DeviceOfDisk(fields->at(0)) : std::nullopt;
            if (!device) {
                Reply(NoDisk(line, fields ? fields->at(0) : -1));
                return;
            }
            const QString test = fields->at(1) == 1 ? QStringLiteral("short") : QStringLiteral("long");
            RunOnDisk(*device, fields->at(0), {QStringLiteral("-t"), test},
                      QStringLiteral("%1 self-test of disk %2").arg(test).arg(fields->at(0)));
        } else if (line.startsWith(kAcousticCommand)) {
            const auto fields = HexFields(line.mid(qsizetype(strlen(kAcousticCommand))), 2);
            const auto device = fields ? m_server->m_collector->DeviceOfDisk(fields->at(0)) : std::nullopt;
            if (!device) {
                Reply(NoDisk(line, fields ? fields->at(0) : -1));
                return;
            }
            const int level = fields->at(1);
            // A disk with an empty Protocol is treated as ATA; any other protocol is refused.
            if (!device->Protocol.isEmpty() && device->Protocol.compare(QLatin1String("ATA"), Qt::CaseInsensitive) != 0) {
                Reply(QStringLiteral("ERR: disk %1 (%2) has no acoustic management").arg(fields->at(0)).arg(device->Protocol));
                return;
            }
            // Level 0 turns acoustic management off; otherwise the field "80" gives 128 and "FE"
            // gives 254, both accepted, while "FF" (255) or "7F" (127) is refused.
            if (level != 0 && (level < 128 || level > 254)) {
                Reply(QStringLiteral("ERR: acoustic level %1 is outside 128 to 254").arg(level));
                return;
            }
            // Becomes smartctl's "-s aam,off" or, for example, "-s aam,200".
            const QString setting = level == 0 ? QStringLiteral("aam,off") : QStringLiteral("aam,%1").arg(level);
            RunOnDisk(*device, fields->at(0), {QStringLiteral("-s"), setting},
                      QStringLiteral("acoustic level %1 on disk %2").arg(level).arg(fields->at(0)));
        } else if (line.startsWith(QByteArray(kMessageCommand).trimmed())) {
            // The message text is whatever follows the full keyword; a bare keyword line gives an
            // empty message that still goes to the terminals.
            Message(line.mid(qsizetype(strlen(kMessageCommand))));
        } else {
            Log(QStringLiteral("packet line not supported: %1").arg(Printable(line)));
            // An unsupported packet line is answered and the connection stays in Packet mode,
            // unlike an unknown first command, which ends in Drain.
            Reply(kNotSupportedText);
        }
    }

    QString NoDisk(const QByteArray &line, int number)
    {
        // A number below zero marks a line whose fields did not read, so the line itself is
        // quoted, cut to 80 bytes and made printable.
        if (number < 0)
            return QStringLiteral("ERR: not a command this agent reads: %1").arg(Printable(line));
        return QStringLiteral("ERR: this host has no disk %1").arg(number);
    }

    // Builds the smartctl arguments, for example {"-t", "short", "-d", "sat", "/dev/sdb"}, and
    // answers once the run reports back.
    void RunOnDisk(const TScannedDevice &device, int number, QStringList args, const QString &what)
    {
        // The device always comes from the agent's own disk list, never from the network.
        if (!device.Name.startsWith(QLatin1String("/dev/"))) {
            Reply(QStringLiteral("ERR: disk %1 cannot be addressed").arg(number));
            return;
        }
        if (!device.Type.isEmpty())
            args << QStringLiteral("-d") << device.Type;
        args << device.Name;
        // m_busy stops Process; the idle timer is stopped so a long run does not close the
        // connection, though the lifetime timer keeps running.
        m_busy = true;
        m_idle.stop();
        // The next lines wait in the kernel, held back by TCP, until this one is answered.
        m_readable.setEnabled(false);
        // The callback may come after the connection was closed and deleted, for example by its
        // lifetime timer; the QPointer turns it into a no-op then.
        QPointer<TAgentConnection> self(this);
        m_server->m_runner->Run(args, [self, what](const TSmartctlRun &run) {
            if (!self)
                return;
            self->m_busy = false;
            // Reading resumes only while the peer may still send and the connection has not ended.
            if (!self->m_peerClosed && !self->m_ended)
                self->m_readable.setEnabled(true);
            if (SmartctlSucceeded(run)) {
                self->Log(what + QStringLiteral(": started"));
                self->Reply(kReplyOk);
            } else {
                self->Log(what + QStringLiteral(": failed (") + RunFailure(run) + QLatin1Char(')'));
                self->Reply(QStringLiteral("ERR: %1 failed (%2)").arg(what, RunFailure(run)));
            }
            self->m_idle.start(self->Options().IdleTimeoutMs);
            // Lines that were already buffered while smartctl ran are handled now, in order.
            self->Process();
            if (self->m_peerClosed && !self->m_busy && self->m_out.isEmpty())
                self->End();
        });
    }

    void Message(const QByteArray &raw)
    {
        // The server writes its texts in its agent code page; US-ASCII would make "é" a "?".
        const QString text = SanitizeTerminalText(DecodeAgentText(raw, m_server->m_config.CodePage.toLatin1()));
        // The Terminals option, when set, replaces the list of logged-in terminals.
        const QStringList terminals = Options().Terminals ? Options().Terminals() : LoggedInTerminals();
        const QString banner = QStringLiteral("\r\n*** Message from the Korvanel server %1 at %2 ***\r\n")
                                   .arg(m_peer, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")));
        // reached counts the terminals the write succeeded on, which the log line sets against the
        // number tried.
        const int reached = WriteToTerminals(terminals, (banner + text + QStringLiteral("\r\n")).toUtf8());
        Log(QStringLiteral("message to %1 of %2 terminals: %3").arg(reached).arg(terminals.size()).arg(text));
        Reply(kReplyOk);
    }

    // Converted to Latin-1, so a character outside it is sent as '?'.
    void Reply(const QString &text) { Send(text.toLatin1() + kLineEnd); }
    void Reply(const char *text) { Send(QByteArray(text) + kLineEnd); }

    // Output queues behind any bytes not yet sent and is pushed at once; nothing is queued after
    // the connection ended.
    void Send(const QByteArray &bytes)
    {
        if (m_ended)
            return;
        if (m_out.isEmpty()) {
            m_out = bytes; // shared, not copied: the report goes out from the server's own bytes
            m_sent = 0;
        } else {
            m_out.append(bytes);
        }
        Flush();
    }

    // Sends until everything is out or the socket would block; then the write notifier, enabled
    // here, calls Flush again when the socket drains.
    void Flush()
    {
        while (!m_ended && m_sent < m_out.size()) {
            const ssize_t put = ::send(m_fd, m_out.constData() + m_sent, size_t(m_out.size() - m_sent), MSG_NOSIGNAL);
            if (put < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    m_writable.setEnabled(true);
                    return;
                }
                End();
                return;
            }
            // A partial send only advances m_sent; the loop goes on with the remainder.
            m_sent += put;
            // A reply on its way keeps the connection while the peer takes it.
            if (m_mode == TMode::Done)
                m_idle.start(Options().IdleTimeoutMs);
        }
        if (m_ended)
            return;
        // The report answered to its end: its drive events have reached this server.
        if (m_mode == TMode::Done && !m_report.isEmpty())
            m_server->m_collector->Delivered(m_peer, std::exchange(m_report, QByteArray()));
        // Only after everything has been sent is the buffer dropped and the write notifier turned
        // off.
        m_out.clear();
        m_sent = 0;
        m_writable.setEnabled(false);
        // A final reply fully sent, or a peer that has gone with nothing left to do, ends the
        // connection here.
        if (m_mode == TMode::Done || (m_peerClosed && !m_busy))
            End();
    }

    // The mode is set before sending, so Flush ends the connection as soon as the last byte is
    // out, and Read swallows anything the peer still sends.
    void SendAndClose(const QByteArray &bytes)
    {
        m_mode = TMode::Done;
        m_idle.start(Options().IdleTimeoutMs);
        Send(bytes);
    }

    // An empty reason closes silently; any other goes through the server's rate-limited log.
    void Close(const QString &why)
    {
        if (m_ended)
            return;
        if (!why.isEmpty())
            m_server->LogLimited(QStringLiteral("closed"), m_address, m_peer + QStringLiteral(": connection closed: ") + why);
        End();
    }

    // Runs at most once: it undoes the server's bookkeeping from Accept and erases an emptied
    // address list, so m_byAddress holds only addresses with open connections.
    void End()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_idle.stop();
        m_life.stop();
        --m_server->m_open;
        auto found = m_server->m_byAddress.find(m_address);
        if (found != m_server->m_byAddress.end()) {
            found->removeOne(this);
            if (found->isEmpty())
                m_server->m_byAddress.erase(found);
        }
        // Before the close: the peer, once it sees the end, finds the agent as it stays.
        if (m_server->m_open == 0 && m_server->m_options.Idle)
            m_server->m_options.Idle();
        CloseSocket();
        // Deletion waits for the event loop, since End is often reached from this object's own
        // slots and timers.
        deleteLater();
    }

    // Shared by End and the destructor; setting m_fd to -1 makes the second call do nothing.
    void CloseSocket()
    {
        if (m_fd < 0)
            return;
        m_readable.setEnabled(false);
        m_writable.setEnabled(false);
        // What the peer sent and nobody read would turn the close into a reset, which may
        // cost the peer the end of its answer: it is taken off first.
        char chunk[4096];
        // At most 16 non-blocking reads of 4096 bytes, so a peer that keeps sending cannot hold
        // the close up.
        for (int i = 0; i < 16 && ::recv(m_fd, chunk, sizeof chunk, MSG_DONTWAIT) > 0; ++i) {
        }
        ::close(m_fd);
        m_fd = -1;
    }

    void Log(const QString &text) { AgentLog(m_peer + QStringLiteral(": ") + text); }

    // The first 80 bytes, read as Latin-1 and passed through SanitizeTerminalText before they are
    // logged or replied.
    static QString Printable(const QByteArray &line)
    {
        return SanitizeTerminalText(QString::fromLatin1(line.left(80)));
    }

    TAgentServer *m_server;
    int m_fd;
    QString m_peer;
    QString m_address; // the peer's address in its IPv4 form where it has one
    QSocketNotifier m_readable;
    QSocketNotifier m_writable;
    // Bytes received but not yet cut into lines.
    QByteArray m_buffer;
    // The bytes waiting to be sent; m_sent is how far into them the socket has taken.
    QByteArray m_out;
    QByteArray m_report; // the report being answered, until it is sent whole
    qsizetype m_sent = 0;
    TMode m_mode = TMode::Command;
    QTimer m_idle;
    QTimer m_life;
    bool m_busy = false;
    bool m_ended = false;
    bool m_peerClosed = false;
    // Lines handled in Packet mode, checked against MaxPacketLines.
    int m_packetLines = 0;
    // Bytes swallowed in Drain or Done, checked against MaxDrainBytes.
    qint64 m_drained = 0;
};

TAgentServer::TAgentServer(const TAgentConfig &config, TAgentServerOptions options, TCollector *collector,
                           TSmartctlRunner *runner, QObject *parent)
    : QObject(parent), m_config(config), m_options(std::move(options)), m_collector(collector), m_runner(runner)
{
    // Tests may supply their own uptime; otherwise /proc/uptime is read.
    if (!m_options.Uptime)
        m_options.Uptime = ProcUptime;
    // The cap from the options is kept so that Reconfigure can take the lower of it and the new
    // configuration's: options 100 with configuration 64 gives 64.
    m_maxConnections = m_options.MaxConnections;
    m_options.MaxConnections = qMin(m_maxConnections, m_config.MaxConnections);
    m_quietTimer.setSingleShot(true);
    connect(&m_quietTimer, &QTimer::timeout, this, &TAgentServer::EndQuietSpell);
    m_acceptPause.setSingleShot(true);
    // After the pause the notifier is switched back on and the queue is tried at once, without
    // waiting for a new readable event.
    connect(&m_acceptPause, &QTimer::timeout, this, [this] {
        if (m_accept)
            m_accept->setEnabled(true);
        Accept();
    });
}

TAgentServer::~TAgentServer()
{
    // Any counts still held back are logged before the server goes.
    EndQuietSpell();
    // The connections close their sockets as children; the listener goes with its watcher.
    delete m_accept;
    if (m_listener >= 0)
        ::close(m_listener);
}

// Touches no member: it returns a bound, listening descriptor with the port actually bound, or -1
// with the reason, closing any half-made socket.
int TAgentServer::OpenListener(const TAgentConfig &config, quint16 *port, QString *error) const
{
    int fd = -1;
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("cannot listen on %1 port %2: %3").arg(config.ListenAddress).arg(config.Port).arg(why);
        if (fd >= 0)
            ::close(fd);
        return -1;
    };
    const std::optional<TIpAddress> address = TIpAddress::Parse(config.ListenAddress);
    if (!address)
        return fail(QStringLiteral("not an IP address"));
    sockaddr_storage local{};
    const socklen_t length = address->ToSockaddr(quint16(config.Port), &local);
    fd = ::socket(local.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    const int on = 1;
    // A restarted agent takes its port back at once, past the old connections' TIME_WAIT.
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // "::" means IPv6 only, as an address names one family; "0.0.0.0" is the IPv4 one.
    if (address->IsV6)
        ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // A queue of 256 connections not yet accepted.
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), length) != 0 || ::listen(fd, 256) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    sockaddr_storage bound{};
    socklen_t boundLength = sizeof bound;
    // The bound port is read back, so a configured port of 0 reports the one the kernel chose.
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&bound), &boundLength) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    *port = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&bound)->sin6_port
                                              : reinterpret_cast<const sockaddr_in *>(&bound)->sin_port);
    return fd;
}

bool TAgentServer::Listen(QString *error)
{
    // Listen works once; changing the address or port later goes through Reconfigure.
    if (m_listener >= 0) {
        if (error)
            *error = QStringLiteral("listening already");
        return false;
    }
    m_listener = OpenListener(m_config, &m_port, error);
    if (m_listener < 0)
        return false;
    m_accept = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
    connect(m_accept, &QSocketNotifier::activated, this, &TAgentServer::Accept);
    return true;
}

bool TAgentServer::Reconfigure(const TAgentConfig &config, QString *error)
{
    // The new listener is opened before the old one closes, so a failed bind leaves both the old
    // listener and the old configuration in place; open connections are kept either way.
    if (m_listener >= 0 && (config.ListenAddress != m_config.ListenAddress || config.Port != m_config.Port)) {
        quint16 port = 0;
        const int fd = OpenListener(config, &port, error);
        if (fd < 0)
            return false;
        delete m_accept;
        ::close(m_listener);
        m_listener = fd;
        m_port = port;
        m_accept = new QSocketNotifier(m_listener, QSocketNotifier::Read, this);
        connect(m_accept, &QSocketNotifier::activated, this, &TAgentServer::Accept);
    }
    m_config = config;
    // The per-address cap and the allow-list take effect from the next Accept on; open connections
    // are left as they are.
    m_options.MaxConnections = qMin(m_maxConnections, m_config.MaxConnections);
    return true;
}

void TAgentServer::Accept()
{
    // Accepts until the queue is empty (EAGAIN ends the loop), so one wake-up takes every waiting
    // connection.
    while (m_listener >= 0) {
        sockaddr_storage remote{};
        socklen_t length = sizeof remote;
        const int fd = ::accept4(m_listener, reinterpret_cast<sockaddr *>(&remote), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // An interrupted call or a connection reset while queued just moves on to the next
            // one.
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // The listener stays readable while the queue is full: without a pause the
                // loop would spin until a descriptor is free.
                AgentLog(QStringLiteral("cannot accept a connection: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
                m_accept->setEnabled(false);
                m_acceptPause.start(kAcceptPauseMs);
            }
            return;
        }
        const std::optional<TIpAddress> peer = TIpAddress::FromSockaddr(reinterpret_cast<const sockaddr *>(&remote));
        const QString peerText = peer ? peer->ToString() : QStringLiteral("(unknown peer)");
        // The per-address key uses the IPv4 form, so one host seen as IPv4 and as a mapped IPv6
        // address shares one cap.
        const QString address = peer ? peer->Unmapped().ToString() : peerText;
        if (!peer || !m_config.IsAllowed(*peer)) {
            // Not a byte: an unknown peer learns nothing of what listens here.
            ::close(fd);
            Refuse(peerText, QStringLiteral("not among the allowed servers"));
            continue;
        }
        const quint16 peerPort = ntohs(remote.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&remote)->sin6_port
                                                                    : reinterpret_cast<const sockaddr_in *>(&remote)->sin_port);
        // Without an allow-list "this host" is its administrator: any local user could
        // otherwise start self-tests or write to every terminal through a root agent.
        if (m_config.AllowedServers.isEmpty() && !PeerIsRoot(fd, *peer, peerPort)) {
            ::close(fd);
            Refuse(peerText, QStringLiteral("a local user other than root (set AllowedServers to let others ask)"));
            continue;
        }
        // The per-address cap is checked first; MakeRoom evicts the oldest waiting connection of
        // this address, and with none waiting the new one is refused.
        if (m_byAddress.value(address).size() >= m_config.MaxConnectionsPerAddress && !MakeRoom(address)) {
            ::close(fd);
            Refuse(peerText, QStringLiteral("%1 connections from this address open already").arg(m_byAddress.value(address).size()));
            continue;
        }
        // Evict runs End at once, so m_open and the lists have shrunk before the new connection is
        // added below.
        if (m_open >= m_options.MaxConnections && !MakeRoom(address)) {
            ::close(fd);
            Refuse(peerText, QStringLiteral("%1 connections open already").arg(m_open));
            continue;
        }
        // The report leaves in one go: no waiting for an acknowledgement between its pieces.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // These two updates are undone by the connection's End.
        ++m_open;
        m_byAddress[address].append(new TAgentConnection(this, fd, peerText, address));
    }
}

// Looks up through TcpSocketOwner who owns the peer's end of this connection; only an owner of 0
// passes, and any failed lookup refuses.
bool TAgentServer::PeerIsRoot(int fd, const TIpAddress &peer, quint16 peerPort) const
{
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0)
        return false;
    const std::optional<TIpAddress> localAddress = TIpAddress::FromSockaddr(reinterpret_cast<const sockaddr *>(&local));
    if (!localAddress)
        return false;
    const quint16 localPort = ntohs(local.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6 *>(&local)->sin6_port
                                                                : reinterpret_cast<const sockaddr_in *>(&local)->sin_port);
    // The peer's socket: bound where this one's far end is, connected to this one.
    const std::optional<uint> owner = TcpSocketOwner(peer, peerPort, *localAddress, localPort, m_options.SocketTables);
    return owner && *owner == 0;
}

// Connections sit in their lists in the order they were accepted, so the first waiting one found
// is the oldest; one busy or replying is never evicted.
bool TAgentServer::MakeRoom(const QString &address)
{
    const auto evictOldestWaiting = [](const QList<TAgentConnection *> &connections) {
        for (TAgentConnection *connection : connections) {
            if (connection->IsWaiting()) {
                connection->Evict();
                return true;
            }
        }
        return false;
    };
    // A copy, so the list End edits while evicting is not the one being walked.
    const QList<TAgentConnection *> own = m_byAddress.value(address);
    if (own.size() >= m_config.MaxConnectionsPerAddress)
        return evictOldestWaiting(own);
    // The overall cap: the address holding the most gives way, so that one peer's idle
    // connections never keep another's out.
    QString largest;
    qsizetype most = 0;
    for (auto it = m_byAddress.cbegin(); it != m_byAddress.cend(); ++it) {
        if (it.value().size() > most) {
            most = it.value().size();
            largest = it.key();
        }
    }
    // When this address holds at least as many as the largest, it gives way itself: with A holding
    // 5 and B 3, a new connection from B evicts one of A's, while a new one from A evicts one of
    // its own.
    if (most <= own.size() && !own.isEmpty())
        return evictOldestWaiting(own);
    // With no connections at all, most stays 0 and nothing can be evicted.
    return most > 0 && evictOldestWaiting(m_byAddress.value(largest));
}

void TAgentServer::Refuse(const QString &peer, const QString &why)
{
    // Counts every refusal, including those the log leaves out.
    ++m_refused;
    LogLimited(QStringLiteral("refused"), peer, QStringLiteral("%1: connection refused: %2").arg(peer, why));
}

// The first line of each kind is logged at once; later ones within the spell are only counted,
// with their addresses, and all kinds share one timer.
void TAgentServer::LogLimited(const QString &kind, const QString &peer, const QString &line)
{
    TQuietSpell &spell = m_quiet[kind];
    if (!spell.Active) {
        spell.Active = true;
        AgentLog(line);
        if (!m_quietTimer.isActive())
            m_quietTimer.start(m_options.LogWindowMs);
        return;
    }
    ++spell.Count;
    // A bounded set: past it the count of addresses reads "at least".
    if (spell.Addresses.size() < 10000)
        spell.Addresses.insert(peer);
}

// A kind with nothing held back goes inactive, so its next line is logged at once; one that had
// more logs a summary and stays quiet for another window.
void TAgentServer::EndQuietSpell()
{
    bool again = false;
    for (auto it = m_quiet.begin(); it != m_quiet.end(); ++it) {
        TQuietSpell &spell = it.value();
        if (spell.Count == 0) {
            spell.Active = false;
            continue;
        }
        // A 60000 ms window reads "minute"; 5000 ms reads "5 s".
        const QString minutes = m_options.LogWindowMs == 60000 ? QStringLiteral("minute")
                                                               : QStringLiteral("%1 s").arg(m_options.LogWindowMs / 1000.0);
        const QString what = it.key() == QLatin1String("refused") ? QStringLiteral("refused") : QStringLiteral("closed by the agent");
        // For example: "3 more connections refused from 2 addresses in the last minute".
        AgentLog(QStringLiteral("%1 more connection%2 %3 from %4 address%5 in the last %6")
                     .arg(spell.Count)
                     .arg(spell.Count == 1 ? QString() : QStringLiteral("s"), what)
                     .arg(spell.Addresses.size())
                     .arg(spell.Addresses.size() == 1 ? QString() : QStringLiteral("es"), minutes));
        // A flood that goes on stays quiet: one line per spell while it lasts.
        spell.Count = 0;
        spell.Addresses.clear();
        again = true;
    }
    if (again)
        m_quietTimer.start(m_options.LogWindowMs);
}

// The reply is cached and rebuilt only when the collector's report no longer shares its data with
// the cached source, so every peer asking for the same report is sent the same bytes.
const QByteArray &TAgentServer::ReportReply()
{
    const QByteArray &report = m_collector->LastReport();
    if (m_reportReply.isEmpty() || !m_reportSource.isSharedWith(report)) {
        m_reportSource = report;
        m_reportReply.clear();
        // One extra byte per line for the '\r', plus room for the end marker.
        m_reportReply.reserve(report.size() + report.count('\n') + 16);
        const QByteArrayView all(report);
        qsizetype start = 0;
        while (start < all.size()) {
            qsizetype end = all.indexOf('\n', start);
            if (end < 0)
                end = all.size();
            // Each line is cut out with a trailing '\r' removed, so "a\n\r\nb" becomes
            // "a\r\nb\r\n" followed by the end marker.
            QByteArrayView text = all.sliced(start, end - start);
            start = end + 1;
            if (text.endsWith('\r'))
                text.chop(1);
            // A blank line is dropped by the server and would only cost bytes.
            if (text.trimmed().isEmpty())
                continue;
            m_reportReply += text;
            m_reportReply += kLineEnd;
        }
        m_reportReply += kEndOfData;
        m_reportReply += kLineEnd;
    }
    return m_reportReply;
}

// Always product, version and run mode; uptime, host name and address only when the uptime could
// be read.
QByteArray TAgentServer::StatusReply() const
{
    QByteArray reply;
    // Each line passes through SanitizeTerminalText and goes out as Latin-1 with CR LF.
    const auto line = [&reply](const QString &text) { reply += SanitizeTerminalText(text).toLatin1() + kLineEnd; };
    line(QLatin1String(kAgentProductName));
    line(QStringLiteral(KVL_VERSION));
    line(QLatin1String(m_options.IsService ? kRunModeService : kRunModeApplication));
    const qint64 uptime = m_options.Uptime();
    if (uptime >= 0) {
        line(QString::number(uptime));
        line(QStringLiteral("PC=") + QSysInfo::machineHostName());
        QString address;
        // The first IPv4 address of the host is reported; with none, the line reads just "IP=".
        for (const TIpAddress &candidate : HostAddresses()) {
            if (!candidate.IsV6) {
                address = candidate.ToString();
                break;
            }
        }
        line(QStringLiteral("IP=") + address);
    }
    reply += kEndOfData;
    reply += kLineEnd;
    return reply;
}

} // namespace kvl::agent
