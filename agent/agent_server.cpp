#include "agent/agent_server.h"

#include "agent/agent_log.h"
#include "agent/collector.h"
#include "agent/smartctl_runner.h"
#include "agent/terminal_message.h"
#include "core/jobs/command_packets.h"
#include "core/jobs/host_exchanges.h"
#include "core/transport/agent_protocol.h"
#include "core/transport/tcp_download.h"

#include <QDateTime>
#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <optional>

namespace kvl::agent {

namespace {

constexpr qint64 kRefusalLogEveryMs = 60000;
constexpr char kLineEnd[] = "\r\n";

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

bool SmartctlSucceeded(const TSmartctlRun &run)
{
    // Bits 0 to 2: the command line, the device or the command itself failed; the
    // higher bits describe the disk, not the run.
    return run.StartError.isEmpty() && !run.TimedOut && run.ExitStatus >= 0 && (run.ExitStatus & 0x7) == 0;
}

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
    TAgentConnection(TAgentServer *server, QTcpSocket *socket)
        : QObject(server), m_server(server), m_socket(socket), m_peer(socket->peerAddress().toString())
    {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, &TAgentConnection::Read);
        connect(socket, &QTcpSocket::disconnected, this, &TAgentConnection::End);
        connect(socket, &QTcpSocket::errorOccurred, this, [this] { End(); });
        // A reply on its way keeps the connection while the peer takes it.
        connect(socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_mode == TMode::Done)
                m_idle.start(Options().IdleTimeoutMs);
        });
        m_idle.setSingleShot(true);
        connect(&m_idle, &QTimer::timeout, this, [this] { Close(QStringLiteral("no line within the time-out")); });
        m_idle.start(m_server->m_options.FirstLineTimeoutMs);
        m_life.setSingleShot(true);
        connect(&m_life, &QTimer::timeout, this, [this] { Close(QStringLiteral("open longer than a connection may be")); });
        m_life.start(m_server->m_options.LifetimeMs);
    }

private:
    enum class TMode { Command, Packet, Drain, Done };

    const TAgentServerOptions &Options() const { return m_server->m_options; }

    void Read()
    {
        if (m_ended)
            return;
        if (m_mode == TMode::Drain || m_mode == TMode::Done) {
            m_drained += m_socket->skip(m_socket->bytesAvailable());
            if (m_drained > Options().MaxDrainBytes)
                Close(QString());
            return;
        }
        m_buffer += m_socket->readAll();
        Process();
    }

    void Process()
    {
        while (!m_busy && !m_ended && (m_mode == TMode::Command || m_mode == TMode::Packet)) {
            const qsizetype end = m_buffer.indexOf('\n');
            if (end < 0) {
                if (m_buffer.size() > Options().MaxLineBytes)
                    Close(QStringLiteral("a line over %1 bytes").arg(Options().MaxLineBytes));
                return;
            }
            if (end > Options().MaxLineBytes) {
                Close(QStringLiteral("a line over %1 bytes").arg(Options().MaxLineBytes));
                return;
            }
            QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            if (line.endsWith('\r'))
                line.chop(1);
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
            SendAndClose(m_server->ReportReply());
        } else if (line == kStatusCommand) {
            SendAndClose(m_server->StatusReply());
        } else if (IsPacketLine(line)) {
            m_mode = TMode::Packet;
            PacketLine(line);
        } else {
            Log(QStringLiteral("command not supported: %1").arg(Printable(line)));
            Send(QByteArray(kNotSupportedText) + kLineEnd + kEndOfData + kLineEnd);
            // The server may still be sending the rest of a packet; it is read and dropped
            // until it closes, so that it meets no reset before it has read the answer.
            m_mode = TMode::Drain;
            m_buffer.clear();
        }
    }

    static bool IsPacketLine(const QByteArray &line)
    {
        return line.startsWith(kDiskTestCommand) || line.startsWith(kAcousticCommand)
               || line.startsWith(kClearAlertsCommand) || line == QByteArray(kMessageCommand).trimmed()
               || line.startsWith(kMessageCommand);
    }

    void PacketLine(const QByteArray &line)
    {
        if (++m_packetLines > Options().MaxPacketLines) {
            Close(QStringLiteral("more than %1 packet lines").arg(Options().MaxPacketLines));
            return;
        }
        if (line.startsWith(kClearAlertsCommand)) {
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
            if (!device->Protocol.isEmpty() && device->Protocol.compare(QLatin1String("ATA"), Qt::CaseInsensitive) != 0) {
                Reply(QStringLiteral("ERR: disk %1 (%2) has no acoustic management").arg(fields->at(0)).arg(device->Protocol));
                return;
            }
            if (level != 0 && (level < 128 || level > 254)) {
                Reply(QStringLiteral("ERR: acoustic level %1 is outside 128 to 254").arg(level));
                return;
            }
            const QString setting = level == 0 ? QStringLiteral("aam,off") : QStringLiteral("aam,%1").arg(level);
            RunOnDisk(*device, fields->at(0), {QStringLiteral("-s"), setting},
                      QStringLiteral("acoustic level %1 on disk %2").arg(level).arg(fields->at(0)));
        } else if (line.startsWith(QByteArray(kMessageCommand).trimmed())) {
            Message(line.mid(qsizetype(strlen(kMessageCommand))));
        } else {
            Log(QStringLiteral("packet line not supported: %1").arg(Printable(line)));
            Reply(kNotSupportedText);
        }
    }

    QString NoDisk(const QByteArray &line, int number)
    {
        if (number < 0)
            return QStringLiteral("ERR: not a command this agent reads: %1").arg(Printable(line));
        return QStringLiteral("ERR: this host has no disk %1").arg(number);
    }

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
        m_busy = true;
        m_idle.stop();
        QPointer<TAgentConnection> self(this);
        m_server->m_runner->Run(args, [self, what](const TSmartctlRun &run) {
            if (!self)
                return;
            self->m_busy = false;
            if (SmartctlSucceeded(run)) {
                self->Log(what + QStringLiteral(": started"));
                self->Reply(kReplyOk);
            } else {
                self->Log(what + QStringLiteral(": failed (") + RunFailure(run) + QLatin1Char(')'));
                self->Reply(QStringLiteral("ERR: %1 failed (%2)").arg(what, RunFailure(run)));
            }
            self->m_idle.start(self->Options().IdleTimeoutMs);
            self->Process();
        });
    }

    void Message(const QByteArray &raw)
    {
        const QString text = SanitizeTerminalText(DecodeAgentText(raw));
        const QStringList terminals = Options().Terminals ? Options().Terminals() : LoggedInTerminals();
        const QString banner = QStringLiteral("\r\n*** Message from the Korvanel server %1 at %2 ***\r\n")
                                   .arg(m_peer, QDateTime::currentDateTime().toString(QStringLiteral("HH:mm")));
        const int reached = WriteToTerminals(terminals, (banner + text + QStringLiteral("\r\n")).toUtf8());
        Log(QStringLiteral("message to %1 of %2 terminals: %3").arg(reached).arg(terminals.size()).arg(text));
        Reply(kReplyOk);
    }

    void Reply(const QString &text) { Send(text.toLatin1() + kLineEnd); }
    void Reply(const char *text) { Send(QByteArray(text) + kLineEnd); }

    void Send(const QByteArray &bytes)
    {
        if (!m_ended)
            m_socket->write(bytes);
    }

    void SendAndClose(const QByteArray &bytes)
    {
        m_mode = TMode::Done;
        m_idle.start(Options().IdleTimeoutMs);
        Send(bytes);
        m_socket->disconnectFromHost();
    }

    void Close(const QString &why)
    {
        if (m_ended)
            return;
        if (!why.isEmpty())
            Log(QStringLiteral("connection closed: ") + why);
        m_socket->abort();
        End();
    }

    void End()
    {
        if (m_ended)
            return;
        m_ended = true;
        m_idle.stop();
        m_life.stop();
        --m_server->m_open;
        deleteLater();
    }

    void Log(const QString &text) { AgentLog(m_peer + QStringLiteral(": ") + text); }

    static QString Printable(const QByteArray &line)
    {
        return SanitizeTerminalText(QString::fromLatin1(line.left(80)));
    }

    TAgentServer *m_server;
    QTcpSocket *m_socket;
    QString m_peer;
    QByteArray m_buffer;
    TMode m_mode = TMode::Command;
    QTimer m_idle;
    QTimer m_life;
    bool m_busy = false;
    bool m_ended = false;
    int m_packetLines = 0;
    qint64 m_drained = 0;
};

TAgentServer::TAgentServer(const TAgentConfig &config, TAgentServerOptions options, TCollector *collector,
                           TSmartctlRunner *runner, QObject *parent)
    : QObject(parent), m_config(config), m_options(std::move(options)), m_collector(collector), m_runner(runner)
{
    m_clock.start();
    if (!m_options.Uptime)
        m_options.Uptime = ProcUptime;
    m_options.MaxConnections = qMin(m_options.MaxConnections, m_config.MaxConnections);
    connect(&m_server, &QTcpServer::pendingConnectionAvailable, this, &TAgentServer::Accept);
}

TAgentServer::~TAgentServer() = default;

bool TAgentServer::Listen(QString *error)
{
    m_server.setListenBacklogSize(256);
    m_server.setMaxPendingConnections(1024);
    if (m_server.listen(QHostAddress(m_config.ListenAddress), quint16(m_config.Port)))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on %1 port %2: %3")
                     .arg(m_config.ListenAddress)
                     .arg(m_config.Port)
                     .arg(m_server.errorString());
    return false;
}

void TAgentServer::Accept()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        const QHostAddress peer = socket->peerAddress();
        if (!m_config.IsAllowed(peer)) {
            // Not a byte: an unknown peer learns nothing of what listens here.
            socket->abort();
            socket->deleteLater();
            LogRefusal(peer, QStringLiteral("not among the allowed servers"));
            continue;
        }
        if (m_open >= m_options.MaxConnections) {
            socket->abort();
            socket->deleteLater();
            LogRefusal(peer, QStringLiteral("%1 connections open already").arg(m_open));
            continue;
        }
        ++m_open;
        new TAgentConnection(this, socket);
    }
}

void TAgentServer::LogRefusal(const QHostAddress &peer, const QString &why)
{
    const QString key = peer.toString() + QLatin1Char('|') + why.section(QLatin1Char(' '), -2);
    const qint64 now = m_clock.elapsed();
    const auto last = m_lastRefusalLog.constFind(key);
    if (last != m_lastRefusalLog.constEnd() && now - *last < kRefusalLogEveryMs)
        return;
    if (m_lastRefusalLog.size() > 10000)
        m_lastRefusalLog.clear();
    m_lastRefusalLog.insert(key, now);
    AgentLog(QStringLiteral("%1: connection refused: %2").arg(peer.toString(), why));
}

const QByteArray &TAgentServer::ReportReply()
{
    const QByteArray &report = m_collector->LastReport();
    if (m_reportReply.isEmpty() || !m_reportSource.isSharedWith(report)) {
        m_reportSource = report;
        m_reportReply.clear();
        m_reportReply.reserve(report.size() + report.count('\n') + 16);
        const QByteArrayView all(report);
        qsizetype start = 0;
        while (start < all.size()) {
            qsizetype end = all.indexOf('\n', start);
            if (end < 0)
                end = all.size();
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

QByteArray TAgentServer::StatusReply() const
{
    QByteArray reply;
    const auto line = [&reply](const QString &text) { reply += SanitizeTerminalText(text).toLatin1() + kLineEnd; };
    line(QLatin1String(kAgentProductName));
    line(QStringLiteral(KVL_VERSION));
    line(QLatin1String(m_options.IsService ? kRunModeService : kRunModeApplication));
    const qint64 uptime = m_options.Uptime();
    if (uptime >= 0) {
        line(QString::number(uptime));
        line(QStringLiteral("PC=") + QHostInfo::localHostName());
        QString address;
        for (const QHostAddress &candidate : QNetworkInterface::allAddresses()) {
            if (!candidate.isLoopback() && candidate.protocol() == QAbstractSocket::IPv4Protocol) {
                address = candidate.toString();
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
