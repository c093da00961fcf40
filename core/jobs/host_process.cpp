/*
 * Runs one host job. Create attaches the log and completion handlers to a receiver in the
 * creator's thread, then hands Run to the peer worker pool. Run calls Execute, which dispatches on
 * the operation code to the status probe, deployment, fetch or packet routine. Each routine fills
 * the job's fields and writes through Log, which emits LogLine across threads. Run finally queues
 * Finish on the object's thread. Finish emits Completed and schedules deletion, so handlers see
 * every log line before completion and may read the fields until they return.
 */
#include "core/jobs/host_process.h"

#include "core/jobs/pinger.h"
#include "foundation/clock.h"
#include "foundation/lang_text.h"
#include "foundation/worker_pool.h"

#include <climits>
#include <exception>

namespace kvl {

namespace {

constexpr int kTextQueryingStatus = 200220;
constexpr int kTextAgentVersion = 200221;
constexpr int kTextNoAgentAnswer = 200222;
constexpr int kTextPingAnswered = 200223;
constexpr int kTextPingNotAnswered = 200224;
constexpr int kTextError = 1;

} // namespace

// Only failure codes get a text. Codes such as kJobDone, kJobHostOnly, kJobNoAnswer and
// kJobNoResult return an empty string, and the creator words those itself.
QString HostJobResultText(int code)
{
    switch (code) {
    case kJobTransferFailed:
        return QStringLiteral("Connect error");
    case kJobTimedOut:
        return QStringLiteral("Timeout");
    case kJobReplyFailed:
        return QStringLiteral("Invalid data");
    case kJobSectionRefused:
        return QStringLiteral("Refused by the agent");
    default:
        return QString();
    }
}

THostProcessSettings HostProcessSettings(const TServerSettings &settings)
{
    THostProcessSettings job;
    job.CodePage = settings.AgentCodePageName();
    return job;
}

QString HostJobLogLine(const QDateTime &moment, const QString &host, int port, const QString &text)
{
    return moment.toString(QStringLiteral("yy.MM.dd. hh:mm:ss")) + QLatin1String("  \\\\") + host
        + QLatin1String(" [") + QString::number(port) + QLatin1String("]: ") + text;
}

THostProcess *THostProcess::Create(int tag, const QString &host, int port, int op, const QStringList &lines,
                                   int extra, const THostProcessSettings &settings, QObject *context,
                                   THandler onComplete, TLogHandler onLog)
{
    auto *job = new THostProcess(tag, host, port, op, lines, extra, settings);
    // Without a context the job itself is the receiver, so the handlers run in the thread that
    // called Create.
    QObject *receiver = context ? context : job;
    if (onLog)
        connect(job, &THostProcess::LogLine, receiver, std::move(onLog));
    connect(job, &THostProcess::Completed, receiver, std::move(onComplete));
    // The lambda holds the raw pointer. The object stays alive because only Finish schedules its
    // deletion.
    PeerWorkerPool().Start([job] { job->Run(); });
    return job;
}

THostProcess::THostProcess(int tag, const QString &host, int port, int op, const QStringList &lines, int extra,
                           const THostProcessSettings &settings)
    : m_port(port)
    , m_op(op)
    , m_host(host)
    , m_tag(tag)
    , m_lines(lines)
    , m_extra(extra)
    , m_settings(settings)
{
}

void THostProcess::Finish()
{
    // Completed is emitted before deleteLater, so the handler can still read every field. The
    // object is deleted only once control returns to the event loop.
    emit Completed(this);
    deleteLater();
}

void THostProcess::Run()
{
    // Nothing may leave the job's thread: an error ends the operation with the result
    // reached so far.
    try {
        Execute();
    } catch (const std::exception &error) {
        // m_result keeps whatever the operation had set before the exception, kJobNoResult if it
        // set nothing.
        m_errorText = QLatin1String(kUnexpectedJobErrorText) + QLatin1String(": ") + QString::fromLocal8Bit(error.what());
    } catch (...) {
        m_errorText = QLatin1String(kUnexpectedJobErrorText);
    }
    // This object lives in the creator's thread, so the hand-over is queued behind the
    // log lines into the creator's event loop; from here on the job no longer touches it.
    QMetaObject::invokeMethod(this, &THostProcess::Finish, Qt::QueuedConnection);
}

void THostProcess::Log(const QString &text)
{
    const IClock &clock = m_settings.Clock ? *m_settings.Clock : SystemClock();
    m_lastLine = HostJobLogLine(clock.Now(), m_host, m_port, text);
    // Each line is prefixed with CR LF, so LogText begins with a line break rather than ending
    // with one.
    m_logText += QLatin1String("\r\n") + m_lastLine;
    emit LogLine(m_lastLine);
}

TAgentLinkOptions THostProcess::LinkOptions(const TAgentTimeouts &timeouts, int awaitedReplies) const
{
    TAgentLinkOptions options;
    options.Timeouts = timeouts;
    options.MaxLineLength = kCommandLineLimit;
    options.LongLines = TLongLines::Fail;
    options.MaxReadBytes = m_settings.MaxReplyBytes;
    options.CodePage = m_settings.CodePage;
    options.DeadlineMs = 0;
    // Without a positive base deadline, DeadlineMs stays 0 whatever the reply count. For a base of
    // 30000 with three awaited replies at 60000 each, the deadline is 210000. The sum is computed
    // in 64 bits and capped at INT_MAX, so a large reply count cannot overflow.
    if (m_settings.DeadlineMs > 0) {
        const qint64 deadline = qint64(m_settings.DeadlineMs) + qint64(m_settings.DeadlinePerReplyMs) * awaitedReplies;
        options.DeadlineMs = int(std::min<qint64>(deadline, INT_MAX));
    }
    return options;
}

void THostProcess::Execute()
{
    // This reset makes every early return, and every unknown operation, report that nothing was
    // done.
    m_result = kJobNoResult;
    // A job has no window of its own: the creator's handler reports the empty name.
    if (m_host.trimmed().isEmpty()) {
        // With no host to name, the error names the operation code instead.
        m_errorText = QLatin1String(kEmptyHostText) + QString::number(m_op);
        Log(m_errorText);
        return;
    }
    m_agentVersion.clear();
    switch (m_op) {
    case OpStatus:
        ProbeStatus();
        break;
    case OpDeployApplication:
    case OpDeployService:
        Deploy(m_op == OpDeployService);
        break;
    case OpGetConfig:
        Fetch(QLatin1String(kGetConfigCommand));
        break;
    case OpGetProjectLog:
        Fetch(QLatin1String(kProjectLogCommand));
        break;
    case OpSendPacket:
        // The custom command is read from the packet before sending, because SendPacketOp replaces
        // m_lines with the replies.
        if (m_settings.TakeCustomCommand)
            m_customCommand = ExtractCustomCommand(m_lines);
        SendPacketOp(TPacketReplies::AtEnd);
        break;
    case OpSendPacketPerLine:
        SendPacketOp(TPacketReplies::PerLine);
        break;
    case OpSendPacketChecked:
        SendPacketOp(TPacketReplies::PerSection);
        break;
    default:
        break;
    }
}

void THostProcess::ProbeStatus()
{
    Log(LangText(kTextQueryingStatus));
    // A status exchange waits for one reply, so its deadline grows by one per-reply share.
    const kvl::Result<TStatusReply> status = GetStatus(m_host, m_port, LinkOptions(m_settings.StatusTimeouts, 1));
    if (status) {
        const TStatusReply &reply = status.Value();
        m_statusText = reply.Lines.join(QLatin1String("\r\n"));
        if (reply.Recognised) {
            m_agentVersion = reply.AgentVersion;
            m_isService = reply.IsService;
            m_uptime = reply.Uptime;
        }
        m_result = kJobDone;
        // For an unrecognised reply the version is empty and m_isService stays false, so the line
        // reads as an application.
        Log(LangText(kTextAgentVersion) + QLatin1Char(' ') + m_agentVersion
            + QLatin1String(m_isService ? kServiceSuffix : kApplicationSuffix));
        // The raw seconds come first, then the formatted text. For example, "3600" logs "3600: 0
        // days, 1 hours, 0 minutes, 0 seconds".
        Log(m_uptime + FormatUptime(m_uptime));
        return;
    }
    m_errorText = status.Error();
    Log(LangText(kTextNoAgentAnswer));
    const IPinger &pinger = m_settings.Pinger ? *m_settings.Pinger : SystemPinger();
    // The agent's error is kept unless the ping itself fails. In that case the ping error replaces
    // it and m_result stays kJobNoResult.
    const kvl::Result<bool> ping = pinger.PingAgentHost(m_host, m_port, m_settings.PingTimeoutMs);
    if (!ping) {
        // A name that does not resolve leaves the probe without a result.
        m_errorText = ping.Error();
        Log(m_errorText);
        return;
    }
    Log(LangText(ping.Value() ? kTextPingAnswered : kTextPingNotAnswered));
    m_result = ping.Value() ? kJobHostOnly : kJobNoAnswer;
}

void THostProcess::Deploy(bool asService)
{
    if (!m_settings.Deployer) {
        m_errorText = QLatin1String(kDeployNotAvailableText);
        Log(m_errorText);
        return;
    }
    // When the settings carry no cancel flag, this static false flag is passed instead, so the
    // deployer always gets a valid reference.
    static const std::atomic<bool> neverCancelled{false};
    m_result = m_settings.Deployer->Deploy(m_host, m_port, asService, [this](const QString &text) { Log(text); },
                                           m_settings.CancelJobs ? *m_settings.CancelJobs : neverCancelled);
}

void THostProcess::Fetch(const QString &command)
{
    const kvl::Result<QStringList> reply =
        SendCommandGetReply(m_host, m_port, command, LinkOptions(m_settings.TextReplyTimeouts, 1));
    // A failed fetch writes no log line and leaves m_lines as Create gave them. ErrorText alone
    // carries the reason.
    if (!reply) {
        m_errorText = reply.Error();
        return;
    }
    m_lines = reply.Value();
    m_result = kJobDone;
}

void THostProcess::SendPacketOp(TPacketReplies style)
{
    // The deadline is sized to the awaited replies. For example, a 20-line PerLine packet gets 20
    // per-reply shares.
    const TAgentLinkOptions options = LinkOptions(m_settings.PacketTimeouts, AwaitedReplies(m_lines, style));
    const TPacketOutcome outcome =
        SendPacketLines(m_host, m_port, m_lines, style, options, [this](const QString &reply) { Log(reply); });
    m_result = outcome.Code;
    m_errorText = outcome.ErrorText;
    if (m_result != kJobDone)
        Log(LangText(kTextError) + QLatin1String(kErrorCodeSeparator) + QString::number(m_result));
    // The replies received before a failure are kept, followed by an "Error " line with the code.
    // An exception while building that list turns the result into kJobReplyFailed.
    try {
        m_lines = outcome.Replies;
        if (m_result != kJobDone)
            m_lines.append(QLatin1String(kReplyErrorPrefix) + QString::number(m_result));
    } catch (const std::exception &error) {
        m_result = kJobReplyFailed;
        m_errorText = QString::fromLocal8Bit(error.what());
    }
}

} // namespace kvl
