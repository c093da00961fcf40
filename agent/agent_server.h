#pragma once
// The agent's side of the line protocol: one command per connection, lines ended by CR LF,
// replies ended by ":EOD:". Peers outside the allow-list are closed without a byte; every
// connection has a cap on its line length, its lines and its life, so that a silent,
// flooding or garbled peer is closed and the next one is served. The sockets are the
// system's own, watched by the event loop, so that the agent needs no network library.
#include "agent/agent_config.h"
#include "agent/ip_address.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QSet>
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
    // How long the log's quiet spell lasts: within it, refusals and closes after the first
    // are counted and said in one line at its end.
    int LogWindowMs = 60000;
    // Where the owner of a loopback peer's socket is looked up (tests give their own).
    QStringList SocketTables = kTcpSocketTables;
    bool IsService = false;
    // The terminals a message goes to; the logged-in users' by default.
    std::function<QStringList()> Terminals;
    // Called when the last open connection ends (the program gives freed memory back then).
    std::function<void()> Idle;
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
    // A configuration read again (SIGHUP): the allow-list, the caps and the code page take
    // effect for the next connection; a new address or port is listened on before the old
    // one is left. False, with the old configuration kept, when the new port cannot be had.
    bool Reconfigure(const TAgentConfig &config, QString *error);
    quint16 Port() const { return m_port; }
    int OpenConnections() const { return m_open; }
    // Connections refused since the start (outside the allow-list, over a cap).
    qint64 Refused() const { return m_refused; }

private:
    friend class TAgentConnection;
    struct TQuietSpell {
        bool Active = false;
        qint64 Count = 0;
        QSet<QString> Addresses;
    };
    int OpenListener(const TAgentConfig &config, quint16 *port, QString *error) const;
    void Accept();
    // The owner of a loopback peer's socket is root.
    bool PeerIsRoot(int fd, const TIpAddress &peer, quint16 peerPort) const;
    // Room for one more connection from `address`: a connection still waiting for its
    // command is closed for it when a cap is reached, from this address, or else from the
    // address holding the most. False when there is none to close.
    bool MakeRoom(const QString &address);
    void Refuse(const QString &peer, const QString &why);
    // The first line of a kind in a quiet spell is logged; the rest are counted and said
    // in one line when the spell ends, so that no peer can flood the log.
    void LogLimited(const QString &kind, const QString &peer, const QString &line);
    void EndQuietSpell();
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
    int m_maxConnections = 0; // the options' cap, before the configuration's
    qint64 m_refused = 0;
    QHash<QString, QList<class TAgentConnection *>> m_byAddress; // oldest first
    QHash<QString, TQuietSpell> m_quiet;
    QTimer m_quietTimer;
    QByteArray m_reportSource;
    QByteArray m_reportReply;
};

} // namespace kvl::agent
