#pragma once
// The agent's side of the line protocol: one command per connection, lines ended by CR LF,
// replies ended by ":EOD:". Peers outside the allow-list are closed without a byte; every
// connection has a cap on its line length, its lines and its life, so that a silent,
// flooding or garbled peer is closed and the next one is served. The sockets are the
// system's own, watched by the event loop, so that the agent needs no network library.
#include "agent/agent_config.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <functional>

namespace kvl::agent {

class TCollector;
class TSmartctlRunner;

// What the console shows for a command this agent does not carry out.
inline constexpr char kNotSupportedText[] = "not supported by this agent";
inline constexpr char kReplyOk[] = "OK";
inline constexpr char kRunModeService[] = "SERVICE";
inline constexpr char kRunModeApplication[] = "APPLICATION";

struct TAgentServerOptions {
    int FirstLineTimeoutMs = 10000; // the command must arrive within this
    int IdleTimeoutMs = 60000;      // between the lines of a packet
    int LifetimeMs = 300000;        // a connection's whole life, whatever it does
    int MaxLineBytes = 16384;
    int MaxPacketLines = 1024;
    qint64 MaxDrainBytes = 1024 * 1024; // what is read and dropped after a refusal
    int MaxConnections = 64;
    bool IsService = false;
    // The terminals a message goes to; the logged-in users' by default.
    std::function<QStringList()> Terminals;
    // The computer's uptime in seconds; /proc/uptime by default.
    std::function<qint64()> Uptime;
};

class TAgentServer : public QObject {
    Q_OBJECT
public:
    TAgentServer(const TAgentConfig &config, TAgentServerOptions options, TCollector *collector,
                 TSmartctlRunner *runner, QObject *parent = nullptr);
    ~TAgentServer() override;

    // Listens on the configured address and port (0: any free port).
    bool Listen(QString *error);
    quint16 Port() const { return m_port; }
    int OpenConnections() const { return m_open; }

private:
    friend class TAgentConnection;
    void Accept();
    // Logs at most one line a minute per address and kind, so a scan cannot flood the log.
    void LogRefusal(const QString &peer, const QString &why);
    // The report as it travels: CR LF lines and ":EOD:", made once per report.
    const QByteArray &ReportReply();
    QByteArray StatusReply() const;

    TAgentConfig m_config;
    TAgentServerOptions m_options;
    TCollector *m_collector;
    TSmartctlRunner *m_runner;
    int m_listener = -1;
    quint16 m_port = 0;
    QSocketNotifier *m_accept = nullptr;
    // Out of descriptors: accepting pauses a moment rather than spinning on the listener.
    QTimer m_acceptPause;
    int m_open = 0;
    QByteArray m_reportSource;
    QByteArray m_reportReply;
    QHash<QString, qint64> m_lastRefusalLog;
    QElapsedTimer m_clock;
};

} // namespace kvl::agent
