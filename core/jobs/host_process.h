#pragma once
// A host job: one operation against one agent (status probe, deployment, fetching the
// configuration or the project log, sending a command packet) on a thread of its own.
// It keeps its results in its own fields, hands its log lines and then itself to the
// creator's thread, and frees itself after the creator's completion handler has returned.
// It never touches records or lists.
#include "core/jobs/host_exchanges.h"
#include "core/server/settings.h"
#include "core/transport/agent_protocol.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

namespace kvl {

class IClock;
class IPinger;

enum THostOp : int {
    OpStatus = 0,             // "CMSTATUS", then an ICMP echo when the agent does not answer
    OpDeployApplication = 1,  // install or update the agent, run as an application
    OpDeployService = 2,      // install or update the agent, run as a service
    OpGetConfig = 3,          // "CMGETCFG"
    OpSendPacket = 4,         // a packet, one reply at its end
    OpSendPacketPerLine = 5,  // a packet, one reply per line
    OpGetProjectLog = 6,      // "CMPROJECTLOG"
    OpSendPacketChecked = 7,  // a packet, one reply per section
};

// Result codes of a job.
inline constexpr int kJobNoResult = -1;   // nothing done, or a fetch failed
inline constexpr int kJobDone = 0;
inline constexpr int kJobHostOnly = 1;    // status: the host answers ping, the agent not;
                                          // deployment: the agent runs after a restart
inline constexpr int kJobNoAnswer = 99;   // status: neither agent nor ping answered
inline constexpr int kJobTransferFailed = kPacketTransferFailed;
inline constexpr int kJobTimedOut = 802;  // has a text for creators; no job gives it
inline constexpr int kJobReplyFailed = kPacketReplyFailed;
inline constexpr int kJobSectionRefused = kPacketSectionRefused;

// The text a creator shows for a failed job's code; empty for a code without one.
QString HostJobResultText(int code);

inline constexpr int kStatusPingTimeoutMs = 1500;
// A job's deadline grows with the replies it waits for, so that each reply may take its
// whole time-out.
inline constexpr int kJobDeadlinePerReplyMs = 60000;

inline constexpr char kEmptyHostText[] = "Empty host name received for command: ";
inline constexpr char kDeployNotAvailableText[] = "Agent deployment is not available on this system";
inline constexpr char kUnexpectedJobErrorText[] = "Unexpected error in the host job";
// The log line of a failed packet: "Error : " and the code.
inline constexpr char kErrorCodeSeparator[] = " : ";
// The line added to a failed packet's replies: "Error " and the code.
inline constexpr char kReplyErrorPrefix[] = "Error ";
inline constexpr char kServiceSuffix[] = " (service)";
inline constexpr char kApplicationSuffix[] = " (application)";

// Operations 1 and 2 come from the agent deployment; a job without a deployer reports
// them as not available.
class IAgentDeployer {
public:
    virtual ~IAgentDeployer() = default;
    using TLog = std::function<void(const QString &text)>;
    // On the job's thread; returns the job's result code. `cancel` is set when the
    // creator's progress window closes (file copies stop then).
    virtual int Deploy(const QString &host, int port, bool asService, const TLog &log,
                       const std::atomic<bool> &cancel) = 0;
};

// What a job needs from the settings and the program, handed in so that jobs read
// nothing shared.
struct THostProcessSettings {
    QByteArray CodePage = QByteArray(DefaultAgentCodePage.latin1()); // the setting AgentCodePage
    TAgentTimeouts StatusTimeouts = kStatusTimeouts;
    TAgentTimeouts TextReplyTimeouts = kTextReplyTimeouts;
    TAgentTimeouts PacketTimeouts = kPacketTimeouts;
    int PingTimeoutMs = kStatusPingTimeoutMs;
    int DeadlineMs = kExchangeDeadlineMs;            // of an exchange, before its replies
    int DeadlinePerReplyMs = kJobDeadlinePerReplyMs; // added for each awaited reply
    qint64 MaxReplyBytes = kMaxReplyBytes;
    // The moment of each log line (nullptr: the system clock). Time-outs are real waits
    // on the socket and measured on the system clock.
    const IClock *Clock = nullptr;
    const IPinger *Pinger = nullptr;          // nullptr: SystemPinger()
    IAgentDeployer *Deployer = nullptr;       // nullptr: operations 1 and 2 are not available
    const std::atomic<bool> *CancelJobs = nullptr;
    // Operation 4 takes the packet's "!!Custom=" line as its custom command only when its
    // creator placed one there; a file's line that looks alike never counts.
    bool TakeCustomCommand = false;
};

// The defaults with the agent code page of the server's settings.
THostProcessSettings HostProcessSettings(const TServerSettings &settings);

// "yy.mm.dd. hh:nn:ss  \\host [port]: text"
QString HostJobLogLine(const QDateTime &moment, const QString &host, int port, const QString &text);

class THostProcess : public QObject {
    Q_OBJECT

public:
    // Called in the creator's thread once the job has ended; the job is freed after it
    // returns, so the handler must not keep the pointer.
    using THandler = std::function<void(THostProcess *sender)>;
    // Called in the creator's thread with each log line, in order, before the completion.
    using TLogHandler = std::function<void(const QString &line)>;

    // Stores the arguments, attaches the handlers (context: a receiver living in the
    // creator's thread) and only then starts the work, so that no job ends unseen.
    // `lines`: the packet of operations 4, 5 and 7; the others ignore it.
    static THostProcess *Create(int tag, const QString &host, int port, int op, const QStringList &lines, int extra,
                                const THostProcessSettings &settings, QObject *context, THandler onComplete,
                                TLogHandler onLog = {});

    const QString &LastLine() const { return m_lastLine; }
    int Port() const { return m_port; }
    int Op() const { return m_op; }
    const QString &CustomCommand() const { return m_customCommand; }
    const QString &Host() const { return m_host; }
    const QString &AgentVersion() const { return m_agentVersion; }
    // Every log line of the job, each preceded by CR LF.
    const QString &LogText() const { return m_logText; }
    // The status reply's lines joined by CR LF (operation 0).
    const QString &StatusText() const { return m_statusText; }
    int Tag() const { return m_tag; }
    int Result() const { return m_result; }
    bool IsService() const { return m_isService; }
    const QString &Uptime() const { return m_uptime; }
    // The packet before the job; afterwards the reply lines (operations 3 to 7).
    const QStringList &Lines() const { return m_lines; }
    int Extra() const { return m_extra; }
    // Why the exchange failed, for the creator's log; empty when it did not.
    const QString &ErrorText() const { return m_errorText; }

signals:
    void LogLine(const QString &line);
    void Completed(kvl::THostProcess *sender);

private:
    THostProcess(int tag, const QString &host, int port, int op, const QStringList &lines, int extra,
                 const THostProcessSettings &settings);

    // On the pool's thread; ends by queueing Finish into the creator's thread.
    void Run();
    void Finish();
    void Execute();
    void Log(const QString &text);
    TAgentLinkOptions LinkOptions(const TAgentTimeouts &timeouts, int awaitedReplies) const;

    void ProbeStatus();
    void Deploy(bool asService);
    void Fetch(const QString &command);
    void SendPacketOp(TPacketReplies style);

    QString m_lastLine;
    int m_port = 0;
    int m_op = 0;
    QString m_customCommand;
    QString m_host;
    QString m_agentVersion;
    QString m_logText;
    QString m_statusText;
    int m_tag = 0;
    int m_result = kJobNoResult;
    bool m_isService = false;
    QString m_uptime;
    QStringList m_lines;
    int m_extra = 0;
    QString m_errorText;
    THostProcessSettings m_settings;
};

} // namespace kvl
