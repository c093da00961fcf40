/*
 * Runs the configured alert program for events, either blocking for one test run or asynchronously
 * through TAlertProgram's queue. Both paths use PrepareProcess for the argument list, the
 * KORVANEL_ environment and a new session. Both also use KeepOutput and FirstLines to cap what
 * reaches the log. Asynchronous runs move from m_waiting to m_running in StartNext, and each run
 * owns its process and two timers. Done removes a run, logs and signals its result, and then
 * starts the next waiting event, while a time-out sends SIGTERM and later SIGKILL to the whole
 * process group.
 */
#include "core/alerts/program_alert.h"

#include "core/alerts/net_log.h"
#include "foundation/text_routines.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTimer>

#include <csignal>
#include <sys/types.h>
#include <unistd.h>

namespace kvl {

namespace {

// Prefix of every variable set here, and also the test for which inherited variables are stripped.
const QString kPrefix = QStringLiteral("KORVANEL_");

// Maps the sentinel (by default -1) to an empty value, so an unknown drive or threshold becomes an
// empty variable rather than "-1".
QString NumberOrEmpty(int value, int unknown = -1)
{
    return value == unknown ? QString() : QString::number(value);
}

// The program's own process group: the time-out ends the script and whatever it started.
void PrepareProcess(QProcess &process, const TAlertProgramSettings &settings, const TAlertEvent &event)
{
    // value(0) gives an empty string, not an out-of-range access, when the argument list is empty.
    const QStringList argv = settings.Argv();
    process.setProgram(argv.value(0));
    process.setArguments(argv.mid(1));
    // Starts from the server's own environment so that PATH and the like stay available to the
    // program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // What the server itself inherited under these names says nothing about this event.
    for (const QString &name : environment.keys())
        if (name.startsWith(kPrefix))
            environment.remove(name);
    // Inserted after the removal loop, so each KORVANEL_ name holds only this event's value.
    for (const auto &variable : AlertProgramVariables(event))
        environment.insert(variable.first, variable.second);
    process.setProcessEnvironment(environment);
    // Merged channels put standard output and error into one buffer in arrival order, which
    // KeepOutput drains with readAll.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // With the null device as input, a program that reads standard input gets end-of-file instead
    // of reading the server's input.
    process.setStandardInputFile(QProcess::nullDevice());
    // setsid runs in the child before exec and makes it the leader of a new session and process
    // group whose id equals its pid, which SignalGroup relies on.
    process.setChildProcessModifier([] { ::setsid(); });
}

// A negative pid signals every process in the group; the pid > 0 check skips a process with no pid
// (not started or already ended), where kill(0) would hit the server's own group.
void SignalGroup(const QProcess &process, int signal)
{
    const qint64 pid = process.processId();
    if (pid > 0)
        ::kill(-pid_t(pid), signal);
}

// Drains everything buffered on each call, so the pipe does not fill, but keeps at most
// KeptOutputBytes in total: with 4000 kept and 500 more read, 96 bytes are added and the rest
// discarded.
void KeepOutput(QByteArray &kept, QProcess &process)
{
    const QByteArray more = process.readAll();
    if (kept.size() < KeptOutputBytes)
        kept += more.left(KeptOutputBytes - kept.size());
}

// Trims each line (which also drops the \r of CRLF output) before TextForLogLine, skips lines left
// empty, and stops once KeptOutputLines lines are collected.
QStringList FirstLines(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &line : output.split('\n')) {
        const QString text = TextForLogLine(QString::fromUtf8(line).trimmed());
        if (text.isEmpty())
            continue;
        lines.append(text);
        if (lines.size() == KeptOutputLines)
            break;
    }
    return lines;
}

// Names an event in log lines as its kind name, " of ", and the computer.
QString EventLabel(const TAlertEvent &event)
{
    return AlertKindName(event.Code) + QStringLiteral(" of ") + TextForLogLine(event.Computer);
}

} // namespace

// Cuts first, then blanks C0 controls, DEL and C1 controls (0x80 to 0x9F) in place, so tabs and
// line breaks become spaces and the length stays at most MaxEnvValueChars.
QString SafeEnvValue(const QString &value)
{
    QString safe = value.left(MaxEnvValueChars);
    for (QChar &c : safe)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || (c.unicode() >= 0x80 && c.unicode() < 0xA0))
            c = QLatin1Char(' ');
    return safe;
}

QList<QPair<QString, QString>> AlertProgramVariables(const TAlertEvent &event)
{
    // Converting to the time's own offset keeps the instant but fixes the offset, so the ISO
    // string carries the offset the event had.
    const QDateTime time = event.Time.toOffsetFromUtc(event.Time.offsetFromUtc());
    // Names are listed without the prefix; the loop below adds KORVANEL_ and passes every value,
    // the free text included, through SafeEnvValue. A missing temperature or an unknown number
    // becomes an empty string, and TEST is "1" or "0".
    const QList<QPair<QString, QString>> raw{
        {QStringLiteral("EVENT"), AlertKindName(event.Code)},
        {QStringLiteral("SEVERITY"), EventSeverity(event.Code)},
        {QStringLiteral("ID"), event.Id},
        {QStringLiteral("TIME"), time.toString(Qt::ISODate)},
        {QStringLiteral("HOST"), event.HostKey},
        {QStringLiteral("COMPUTER"), event.Computer},
        {QStringLiteral("DRIVE"), NumberOrEmpty(event.Drive)},
        {QStringLiteral("MODEL"), event.Model},
        {QStringLiteral("SERIAL"), event.Serial},
        {QStringLiteral("HEALTH"), NumberOrEmpty(event.Health)},
        {QStringLiteral("TEMPERATURE"), event.HasTemperature ? QString::number(event.Temperature) : QString()},
        {QStringLiteral("TEMPERATURE_UNIT"), event.HasTemperature ? event.TemperatureUnit : QString()},
        {QStringLiteral("HEALTH_WARNING"), NumberOrEmpty(event.HealthWarning)},
        {QStringLiteral("HEALTH_CRITICAL"), NumberOrEmpty(event.HealthCritical)},
        {QStringLiteral("TEMPERATURE_WARNING"), NumberOrEmpty(event.TemperatureWarning)},
        {QStringLiteral("TEMPERATURE_CRITICAL"), NumberOrEmpty(event.TemperatureCritical)},
        {QStringLiteral("TEXT"), event.Text},
        {QStringLiteral("TEST"), event.Test ? QStringLiteral("1") : QStringLiteral("0")},
    };
    QList<QPair<QString, QString>> variables;
    for (const auto &variable : raw)
        variables.append({kPrefix + variable.first, SafeEnvValue(variable.second)});
    return variables;
}

// Builds text such as "exit code 2: disk full | retry later". A timed-out run reports the time-out
// instead of its exit code, and a run that never started shows its reason as the only output line.
QString TProgramRun::Summary() const
{
    QString text;
    if (!Started)
        text = QStringLiteral("not started");
    else if (TimedOut)
        text = QStringLiteral("ended after its time-out");
    else
        text = QStringLiteral("exit code %1").arg(ExitCode);
    if (!Output.isEmpty())
        text += QStringLiteral(": ") + Output.join(QStringLiteral(" | "));
    return text;
}

TProgramRun RunAlertProgramAndWait(const TAlertProgramSettings &settings, const TAlertEvent &event)
{
    TProgramRun run;
    // A refusal or an unset command ends before any process exists: Started stays false and the
    // reason is the only output line.
    if (const QString refusal = settings.Refusal(); !refusal.isEmpty() || !settings.IsSet()) {
        run.Output = {refusal.isEmpty() ? QStringLiteral("no command is set") : refusal};
        return run;
    }
    QProcess process;
    PrepareProcess(process, settings, event);
    process.start();
    // On a start failure Started stays false and Qt's error text becomes the output.
    if (!process.waitForStarted()) {
        run.Output = {process.errorString()};
        return run;
    }
    run.Started = true;
    QByteArray output;
    // TimeoutSeconds is widened before multiplying, so a large setting does not overflow int.
    QDeadlineTimer deadline(qint64(settings.TimeoutSeconds) * 1000);
    while (process.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        // Waits in slices of 1 ms to 1 s, bounded by the time left, so the loop rechecks state and
        // deadline at least once a second while it keeps draining output.
        process.waitForReadyRead(int(qBound(qint64(1), deadline.remainingTime(), qint64(1000))));
        KeepOutput(output, process);
    }
    // Still running at the deadline: the group gets SIGTERM and then KillGraceMs to end, and
    // SIGKILL follows with an unlimited wait until the process is reaped.
    if (process.state() != QProcess::NotRunning) {
        run.TimedOut = true;
        SignalGroup(process, SIGTERM);
        if (!process.waitForFinished(TAlertProgram::KillGraceMs)) {
            SignalGroup(process, SIGKILL);
            process.waitForFinished(-1);
        }
    }
    // A last read collects output written between the final wait and the exit.
    KeepOutput(output, process);
    // A crash or a signal death (including the time-out's SIGTERM) reports -1 instead of Qt's exit
    // code.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.Output = FirstLines(output);
    return run;
}

// One asynchronous run: its event, process, time-out and kill timers, and capped output. m_running
// holds it until Done hands it to a deferred delete.
struct TAlertProgram::TRun {
    TAlertEvent Event;
    QProcess Process;
    QTimer Timeout;
    QTimer Kill;
    QByteArray Output;
    bool TimedOut = false;
};

// Only a reference to the settings is kept, so they must outlive this object, and later changes to
// them apply to later runs.
TAlertProgram::TAlertProgram(const TAlertProgramSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{
}

TAlertProgram::~TAlertProgram()
{
    for (TRun *run : std::as_const(m_running)) {
        // Disconnecting first keeps finished and errorOccurred from reaching Done while the object
        // is being destroyed; each run then gets at most KillGraceMs to be reaped.
        run->Process.disconnect(this);
        SignalGroup(run->Process, SIGKILL);
        run->Process.waitForFinished(KillGraceMs);
        delete run;
    }
}

void TAlertProgram::Enqueue(const TAlertEvent &event)
{
    // An unset command or an event kind not chosen in Events is dropped without a log line; a
    // refusal is logged for each event, and nothing is queued.
    if (!m_settings.IsSet() || !HasEventKind(m_settings.Events, event.Code))
        return;
    if (const QString refusal = m_settings.Refusal(); !refusal.isEmpty()) {
        WriteNetLog(QStringLiteral("Alert program for %1 not run: %2").arg(EventLabel(event), refusal));
        return;
    }
    m_waiting.append(event);
    // The new event is appended before trimming, so it is never the one dropped; with 101 waiting,
    // the single oldest leaves and the log reports 1 dropped.
    if (m_waiting.size() > MaxWaiting) {
        const qsizetype dropped = m_waiting.size() - MaxWaiting;
        m_waiting.remove(0, dropped);
        WriteNetLog(QStringLiteral("Alert program: %1 waiting event(s) dropped, %2 wait already").arg(dropped).arg(MaxWaiting));
    }
    // StartNext may launch this event at once when fewer than MaxRunning runs are going.
    StartNext();
}

void TAlertProgram::StartNext()
{
    // Fills free slots from the head of m_waiting, so events start in arrival order.
    while (m_running.size() < MaxRunning && !m_waiting.isEmpty()) {
        auto *run = new TRun;
        run->Event = m_waiting.takeFirst();
        PrepareProcess(run->Process, m_settings, run->Event);
        // Draining on readyRead keeps a talkative program from blocking on a full pipe.
        connect(&run->Process, &QProcess::readyRead, this, [run] { KeepOutput(run->Output, run->Process); });
        connect(&run->Process, &QProcess::finished, this, [this, run] { Done(run); });
        // Only FailedToStart ends the run here; for other errors the ending is left to finished.
        connect(&run->Process, &QProcess::errorOccurred, this, [this, run](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                Done(run);
        });
        run->Timeout.setSingleShot(true);
        run->Timeout.setInterval(m_settings.TimeoutSeconds * 1000);
        // On time-out the run is marked, the group gets SIGTERM and the kill timer starts; if the
        // process finishes in the meantime, Done stops both timers.
        connect(&run->Timeout, &QTimer::timeout, this, [run] {
            run->TimedOut = true;
            SignalGroup(run->Process, SIGTERM);
            run->Kill.start();
        });
        run->Kill.setSingleShot(true);
        run->Kill.setInterval(KillGraceMs);
        connect(&run->Kill, &QTimer::timeout, this, [run] { SignalGroup(run->Process, SIGKILL); });
        // The run joins m_running before start, so Done finds it there whenever the error or the
        // finish arrives.
        m_running.append(run);
        run->Process.start();
        run->Timeout.start();
    }
}

void TAlertProgram::Done(TRun *run)
{
    // removeOne fails for a run that is already done, so a second signal for the same run does
    // nothing.
    if (!m_running.removeOne(run))
        return;
    run->Timeout.stop();
    run->Kill.stop();
    TProgramRun result;
    // Started depends on the error code alone, so a timed-out or crashed run still reports its
    // exit and output.
    result.Started = run->Process.error() != QProcess::FailedToStart;
    result.TimedOut = run->TimedOut;
    if (result.Started) {
        KeepOutput(run->Output, run->Process);
        result.ExitCode = run->Process.exitStatus() == QProcess::NormalExit ? run->Process.exitCode() : -1;
        result.Output = FirstLines(run->Output);
    } else {
        result.Output = {run->Process.errorString()};
    }
    // Every run, started or not, leaves one net-log line with the program, the event and the
    // summary.
    WriteNetLog(QStringLiteral("Alert program %1 for %2: %3")
                    .arg(TextForLogLine(run->Process.program()), EventLabel(run->Event), result.Summary()));
    // The result goes out before the disconnect and the deferred delete, so the event and result
    // are valid while receivers run.
    emit RunFinished(run->Event, result);
    // Disconnecting now keeps late process signals from reaching the run once it is queued for
    // deletion.
    run->Process.disconnect(this);
    // The process object may still be inside its own signal: it goes once that returned.
    QTimer::singleShot(0, [run] { delete run; });
    // A slot has freed up, so the next waiting event may start.
    StartNext();
}

} // namespace kvl
