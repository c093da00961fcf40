/*
 * Runs the deployment job for one host. TAgentDeployer::Deploy checks that the settings carry a
 * remote admin and a remote exec. It then hands the host to a TDeploymentRun that lives only for
 * that call and works through its steps in order: read the installed version and service, look for
 * the running agent, derive the share folder, copy a newer package, then switch or restart the
 * mode. Flags set by earlier steps (agent stopped, service installed, folder usable) steer the
 * later ones, and m_restartNeeded alone decides the job's result. CheckAgentProcess polls the
 * host's process list through WMI and serves every wait for the agent to start or stop.
 */
#include "core/jobs/agent_deployment.h"

#include "core/jobs/host_exchanges.h"
#include "foundation/clock.h"
#include "foundation/fields.h"
#include "foundation/platform/wmi.h"
#include "foundation/system_info.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

namespace kvl {

namespace {

// Service manager looks made after the silent install, one second apart, before the install counts
// as failed.
constexpr int kServiceLooks = 11;
constexpr int kOneSecondMs = 1000;
// Failed process-list looks that end a wait, counted over the whole wait rather than in a row.
constexpr int kMaxProcessLooksFailed = 3;
// A process list with fewer lines than this counts as a failed look (answer 0), not as an agent
// that is absent.
constexpr int kMinProcessLines = 4;
// How much of the joined process list `info` keeps after the line count.
constexpr int kInfoTextLength = 40;
// Longest program files folder taken from the host's registry; a longer one leaves the agent
// folder unknown.
constexpr int kMaxProgramFilesLength = 200;

// What `info` says when the process query returned no lines at all.
constexpr char kNoWMI[] = "<NO WMI>";
constexpr char kExecutablePath[] = "ExecutablePath";
constexpr char kReplyOK[] = "OK";

// Log texts of the job.
constexpr char kRegistryReadFailed[] = "Unable to read installed version from registry";
constexpr char kRegistryReadOK[] = "Registry read OK, installed version: ";
constexpr char kSCMFailed[] = "Unable to access service control manager";
constexpr char kServiceNotInstalled[] = "SCM: service not installed";
constexpr char kServiceInstalledOpen[] = "SCM: service installed (";
constexpr char kFatalNoAccess[] = "Fatal: cannot access host";
constexpr char kStatusNotRunning[] = "Status: client not running ";
constexpr char kErrorWhileChecking[] = "Error while checking ";
constexpr char kClientIsRunning[] = "Client is running ";
constexpr char kNoProgramFiles[] = "Unable to detect Program Files folder location";
constexpr char kProgramFilesFolder[] = "Program Files folder: ";
constexpr char kUpdatingFiles[] = "Updating files. Source: ";
constexpr char kTarget[] = ", Target: ";
constexpr char kNoInstallFolder[] = "Cannot access installation folder, update not possible.";
constexpr char kStoppingClient[] = "Stopping client";
constexpr char kClientNotRunning[] = "Client not running";
constexpr char kErrorClientRunning[] = "Error: Client running ";
constexpr char kNoClientFiles[] = "No client files to update.";
constexpr char kInstallFolderOK[] = "Installation directory OK: ";
constexpr char kInstallFolderFailed[] = "Cannot create installation directory ";
constexpr char kCannotCopy[] = "Cannot copy ";
constexpr char kFilesUpdated[] = " files updated";
constexpr char kNoNewVersion[] = "No new version available. Source: ";
constexpr char kToApplication[] = "Changing service to application mode";
constexpr char kToService[] = "Changing application to service mode";
constexpr char kCommandSentOK[] = "Command sent OK";
constexpr char kNotStartedYet[] = "Error: client did not start yet ";
constexpr char kClientRunning[] = "Client running";
constexpr char kReadingStatus[] = "Reading status";
constexpr char kClientPrefix[] = "Client ";
constexpr char kRunningAsService[] = "Running as service";
constexpr char kRunningAsApplication[] = "Running as application";
constexpr char kOK[] = "OK";
constexpr char kTryControlStopped[] = "Client not running, try control module";
constexpr char kTryControlS2A[] = "S2A Command sent error, try control module";
constexpr char kTryControlA2S[] = "A2S Command sent error, try control module";
constexpr char kFatalControl[] = "FATAL: Cannot execute control module";
constexpr char kStoppingService[] = "Stopping + unintalling service";
constexpr char kClientStopped[] = "Client stopped";
constexpr char kAutorunWritten[] = "Client configured to start automatically from registry";
constexpr char kAutorunFailed[] = "Cannot add client to registry autorun";
constexpr char kStoppingApplication[] = "Stopping application";
constexpr char kInstallingService[] = "Installing service";
constexpr char kServiceInstalledIn[] = "Service installed in ";
constexpr char kSeconds[] = " seconds";
constexpr char kServiceInstallError[] = "Service install error";
constexpr char kAutorunRemoved[] = "Client start removed from registry autorun";
constexpr char kAutorunNotRemoved[] = "Cannot remove client from registry autorun";
constexpr char kRestartingService[] = "Re-starting service";
constexpr char kErrorClientStopped[] = "Error: Client stopped ";
constexpr char kTimeoutElapsed[] = " Timeout, elapsed: ";
constexpr char kErrors[] = " Errors: ";

constexpr char kTerminateSwitch[] = " /TERMINATE";
constexpr char kStartSwitch[] = " /START";
constexpr char kCloseAppSwitch[] = " /CLOSEAPP";
constexpr char kInstallSwitches[] = " /INSTALL /SILENT";

// Turns one of the Latin-1 constants here into a QString for log lines and command lines.
QString L(const char *text)
{
    return QLatin1String(text);
}

// A program path as one item of a command line on the host: quoted, so that a blank in
// "Program Files" never lets the host run a program named by the path's first word.
QString QuotedProgram(const QString &path)
{
    return QuoteField(path);
}

// The program files folder as the host's registry gives it, fit to become part of share
// paths and command lines: a drive, a colon, a backslash and plain folder names.
bool IsPlainDrivePath(const QString &folder)
{
    // A drive letter, a colon and a backslash, then no quote, < > | * ? ; %, control character or
    // forward slash; e.g. "C:\Program Files" matches, while "C:Program Files" and "\\srv\share" do
    // not.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z]:\\\\[^\"<>|*?;%\\x00-\\x1f/]*$"));
    if (folder.size() > kMaxProgramFilesLength || !form.match(folder).hasMatch())
        return false;
    // Past the drive prefix, a "." or ".." part would point the share path outside the named
    // folder, so e.g. "C:\Apps\..\Windows" is refused.
    for (const QString &part : folder.mid(3).split(QLatin1Char('\\'))) {
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

// One deployment to one host. It keeps references to the deployer's settings, the log and the
// cancel flag, so it must not outlive the Deploy call that creates it.
class TDeploymentRun {
public:
    TDeploymentRun(const TDeploySettings &settings, const QString &host, int port, bool asService,
                   const IAgentDeployer::TLog &log, const std::atomic<bool> &cancel)
        : m_s(settings), m_host(host), m_port(port), m_asService(asService), m_log(log), m_cancel(cancel),
          m_clock(settings.Clock ? *settings.Clock : SystemClock())
    {
    }

    int Run()
    {
        Steps();
        // kJobHostOnly tells the caller that the agent takes its new files or mode only after the
        // host restarts; every other ending, failures included, gives kJobDone.
        return m_restartNeeded ? kJobHostOnly : kJobDone;
    }

private:
    void Log(const QString &text) { m_log(text); }

    // Every pause of the job goes through here, so a Sleep in the settings replaces all real
    // waiting, including the waits inside CheckAgentProcess.
    void Sleep(int ms)
    {
        if (m_s.Sleep)
            m_s.Sleep(ms);
        else
            QThread::msleep(ms);
    }

    // waitFor 0 looks once, -1 waits for the agent to end, and 1 waits for it to run; each wait
    // lasts at most kAgentWaitSeconds.
    int Check(int waitFor, QString &info)
    {
        return CheckAgentProcess(*m_s.Exec, m_clock, [this](int ms) { Sleep(ms); }, m_host, kAgentWaitSeconds,
                                 waitFor, info);
    }

    // The agent's folder and programs as paths on the host, e.g. "C:\Program
    // Files\Korvanel\Korvanel.exe".
    QString AgentFolder() const { return m_programFiles + QLatin1Char('\\') + L(kAgentFolderName); }
    QString AgentProgram() const { return AgentFolder() + QLatin1Char('\\') + L(kAgentProgramName); }
    QString ControlProgram() const { return AgentFolder() + QLatin1Char('\\') + L(kControlProgramName); }

    void Steps()
    {
        // The steps below fail one by one without saying why; the reason is known now.
        if (const QString why = m_s.Admin->Unavailable(); !why.isEmpty())
            Log(why);
        // 1 and 2: what is installed, as the registry and the service manager say.
        bool registryFailed = false;
        const QString installed =
            m_s.Admin->ReadRegString(m_host, L(kInstalledVersionKey), L(kInstalledVersionValue), registryFailed);
        Log(registryFailed ? L(kRegistryReadFailed) : L(kRegistryReadOK) + installed);
        bool managerFailed = false;
        const QString display = m_s.Admin->ServiceDisplayName(m_host, L(kAgentServiceName), managerFailed);
        if (managerFailed)
            Log(L(kSCMFailed));
        else if (display.isEmpty())
            Log(L(kServiceNotInstalled));
        else
            Log(L(kServiceInstalledOpen) + display + QLatin1Char(')'));
        // Only a non-empty display name counts as installed; whatever the manager returned on
        // failure is judged the same way.
        m_serviceInstalled = !display.isEmpty();
        // The job goes on with either source alone, and ends here only when neither the registry
        // nor the service manager could be reached.
        if (registryFailed && managerFailed) {
            Log(L(kFatalNoAccess));
            return;
        }

        // 4: where the agent lives and whether it runs.
        bool folderFailed = false;
        const QString programFiles =
            m_s.Admin->ReadRegString(m_host, L(kWindowsVersionKey), L(kProgramFilesValue), folderFailed);
        QString info;
        // One look only, for the log; the answer steers nothing that follows.
        switch (Check(0, info)) {
        case -1:
            Log(L(kStatusNotRunning) + info);
            break;
        case 0:
            Log(L(kErrorWhileChecking) + info);
            break;
        default:
            Log(L(kClientIsRunning) + info);
            break;
        }
        Log(folderFailed ? L(kNoProgramFiles) : L(kProgramFilesFolder) + programFiles);
        // A folder that is not a plain drive path leaves both m_shareFolder and m_programFiles
        // empty, which skips the file copy and the control-module fallbacks of the mode switch.
        m_shareFolder = AgentShareFolder(m_host, programFiles);
        if (!m_shareFolder.isEmpty()) {
            m_programFiles = programFiles;
            // "C:\" becomes "C:" so that AgentFolder adds exactly one backslash.
            if (m_programFiles.endsWith(QLatin1Char('\\')))
                m_programFiles.chop(1);
        }

        // 5: the files, when the package is newer than what the host has.
        m_newFiles = CompareVersionTexts(m_s.Packages.ClientVersion, installed) > 0;
        // Only a package version above the installed one copies files. UpdateFiles ends the job
        // only when the agent would not stop; a missing folder or a failed copy still lets the
        // mode step run.
        if (m_newFiles) {
            if (!UpdateFiles(installed))
                return;
        } else {
            Log(L(kNoNewVersion) + m_s.Packages.ClientVersion + L(kTarget) + installed);
        }

        // 6: the mode.
        if (m_serviceInstalled && !m_asService) {
            // The four cases of installed and wanted mode: service to application; application to
            // service, restarted only when the control module installed it; service kept and
            // restarted; or application kept with its autorun entry rewritten.
            ServiceToApplication();
        } else if (!m_serviceInstalled && m_asService) {
            if (ApplicationToService())
                RestartService();
        } else if (m_serviceInstalled) {
            RestartService();
        } else {
            WriteAutorun();
            // The agent stopped for the copy is not started again here, so the new files wait for
            // the host's restart even when the autorun entry could not be written.
            if (m_newFiles || m_stopped)
                m_restartNeeded = true;
        }
    }

    // False when the job ends here.
    bool UpdateFiles(const QString &installed)
    {
        Log(L(kUpdatingFiles) + m_s.Packages.ClientVersion + L(kTarget) + installed);
        // Without a usable folder the copy is skipped, but the job goes on to the mode step.
        if (m_programFiles.isEmpty()) {
            Log(L(kNoInstallFolder));
            return true;
        }
        Log(L(kStoppingClient));
        // A service is ended through the control module, while an application is asked to close
        // itself; both are command lines run on the host.
        if (m_serviceInstalled)
            m_s.Exec->RunCommand(m_host, QuotedProgram(ControlProgram()) + L(kTerminateSwitch));
        else
            m_s.Exec->RunCommand(m_host, QuotedProgram(AgentProgram()) + L(kCloseAppSwitch));
        // markStopped records the stop, so the mode step knows the agent can no longer be asked
        // over its link.
        if (!WaitStopped(L(kClientNotRunning), true))
            return false;
        const QList<TClientFile> &files = m_s.Packages.ClientFileList;
        // An empty package list still leaves the agent stopped.
        if (files.isEmpty()) {
            Log(L(kNoClientFiles));
            return true;
        }
        // A failed folder creation is logged, yet each copy is still tried.
        const Status created = m_s.Admin->CreateFolder(m_shareFolder);
        Log((created ? L(kInstallFolderOK) : L(kInstallFolderFailed)) + m_shareFolder);
        int updated = 0;
        for (const TClientFile &file : files) {
            // Each file keeps its own name inside the agent folder on the share, e.g.
            // "\\host\C$\Program Files\Korvanel\Korvanel.exe".
            const QString target = m_shareFolder + QLatin1Char('\\') + QFileInfo(file.Path).fileName();
            const int code = m_s.Admin->CopyFile(file.Path, target,
                                                 [this](const QString &, bool &cancel, qint64, qint64) {
                                                     if (m_cancel)
                                                         cancel = true;
                                                 });
            if (code == kCopyDone)
                ++updated;
            else
                Log(L(kCannotCopy) + file.Path);
        }
        // e.g. "4 / 5 files updated" when one copy failed.
        Log(QString::number(updated) + QLatin1String(" / ") + QString::number(files.size()) + L(kFilesUpdated));
        return true;
    }

    // Waits for the agent to end; false when it still runs (the job ends then).
    bool WaitStopped(const QString &stoppedText, bool markStopped)
    {
        QString info;
        // An unknown answer (0) lets the job go on as if the agent had stopped; only an agent
        // still seen running after the wait ends the job.
        switch (Check(-1, info)) {
        case -1:
            Log(stoppedText);
            if (markStopped)
                m_stopped = true;
            return true;
        case 0:
            Log(L(kErrorWhileChecking) + info);
            return true;
        default:
            Log(L(kErrorClientRunning) + info);
            return false;
        }
    }

    // After the agent was asked to start or restart: waits for it and reads its status. An
    // agent still stopped ends the job here when `stoppedEnds`.
    void WaitStartedAndReport(const char *stoppedText, bool stoppedEnds)
    {
        QString info;
        switch (Check(1, info)) {
        case -1:
            Log(L(stoppedText) + info);
            // Only RestartService ends here without reading the status; AskAgent reads it either
            // way.
            if (stoppedEnds)
                return;
            break;
        case 0:
            Log(L(kErrorWhileChecking) + info);
            break;
        default:
            Log(L(kClientRunning));
            break;
        }
        ReportStatus();
    }

    void ReportStatus()
    {
        Log(L(kReadingStatus));
        const Result<TStatusReply> status = GetStatus(m_host, m_port, m_s.StatusOptions);
        // A status that did not come counts as application mode with an empty uptime.
        const bool service = status && status.Value().IsService;
        Log(L(kClientPrefix) + (status ? status.Value().Uptime : QString()));
        if (service) {
            Log(L(kRunningAsService));
            // OK is logged only when the mode seen is the mode asked for.
            if (m_asService)
                Log(L(kOK));
        } else {
            Log(L(kRunningAsApplication));
            if (!m_asService)
                Log(L(kOK));
        }
    }

    // Asks the running agent to switch itself; true when it took the command.
    bool AskAgent(const char *command)
    {
        const Result<QStringList> reply = SendCommandGetReply(m_host, m_port, L(command), m_s.CommandOptions);
        // Any "OK" anywhere in the reply counts as taken; a failed link or a reply without it
        // sends the caller on to the control module.
        if (!reply || !reply.Value().join(QLatin1String("\r\n")).contains(L(kReplyOK)))
            return false;
        Log(L(kCommandSentOK));
        // One second for the agent to act on its own switch before the start wait begins.
        Sleep(kOneSecondMs);
        // false: a still-stopped agent is logged, and its status is read all the same.
        WaitStartedAndReport(kNotStartedYet, false);
        return true;
    }

    void ServiceToApplication()
    {
        Log(L(kToApplication));
        // An agent stopped for the file copy cannot take the command, so the job goes straight to
        // the control module.
        if (!m_stopped && AskAgent(kStartAppCommand))
            return;
        Log(m_stopped ? L(kTryControlStopped) : L(kTryControlS2A));
        if (m_programFiles.isEmpty()) {
            Log(L(kFatalControl));
            return;
        }
        if (!m_stopped) {
            Log(L(kStoppingService));
            // The service is ended through the control module and must be seen gone before the
            // autorun entry is written.
            m_s.Exec->RunCommand(m_host, QuotedProgram(ControlProgram()) + L(kTerminateSwitch));
            Sleep(kOneSecondMs);
            if (!WaitStopped(L(kClientStopped), false))
                return;
        }
        // The application then starts from the autorun entry; writing it also marks the job as
        // needing a host restart.
        WriteAutorun();
    }

    // True when the service was installed by the control module and must be started.
    bool ApplicationToService()
    {
        Log(L(kToService));
        // false when the agent switched itself: AskAgent already waited for its start and reported
        // it, so no restart follows.
        if (!m_stopped && AskAgent(kStartServiceCommand))
            return false;
        Log(m_stopped ? L(kTryControlStopped) : L(kTryControlA2S));
        if (m_programFiles.isEmpty()) {
            Log(L(kFatalControl));
            return false;
        }
        if (!m_stopped) {
            Log(L(kStoppingApplication));
            m_s.Exec->RunCommand(m_host, QuotedProgram(AgentProgram()) + L(kCloseAppSwitch));
            if (!WaitStopped(L(kClientStopped), false))
                return false;
        }
        Log(L(kInstallingService));
        // The agent program installs its own service with these switches.
        m_s.Exec->RunCommand(m_host, QuotedProgram(AgentProgram()) + L(kInstallSwitches));
        int misses = 0;
        bool found = false;
        // Up to 11 looks one second apart, and misses counts the looks that found nothing; e.g. a
        // service found on the third look logs "Service installed in 2 seconds".
        for (int look = 0; look < kServiceLooks && !found; ++look) {
            Sleep(kOneSecondMs);
            bool failed = false;
            found = !m_s.Admin->ServiceDisplayName(m_host, L(kAgentServiceName), failed).isEmpty();
            if (!found)
                ++misses;
        }
        Log(found ? L(kServiceInstalledIn) + QString::number(misses) + L(kSeconds) : L(kServiceInstallError));
        bool failed = false;
        // The autorun entry is removed whether or not the service showed up, and true is returned
        // either way, so the restart is still tried.
        const bool removed = m_s.Admin->DeleteRegValue(m_host, L(kAutorunKey), L(kAutorunValue), failed);
        Log(removed ? L(kAutorunRemoved) : L(kAutorunNotRemoved));
        return true;
    }

    void RestartService()
    {
        Log(L(kRestartingService));
        // The service is started through the program named by kRestartControlProgramName with
        // /START, and then the job waits for the agent to run.
        m_s.Exec->RunCommand(m_host, QuotedProgram(AgentFolder() + QLatin1Char('\\') + L(kRestartControlProgramName))
                                         + L(kStartSwitch));
        WaitStartedAndReport(kErrorClientStopped, true);
    }

    void WriteAutorun()
    {
        bool failed = false;
        // Quoted for the same reason as the command lines: the entry is a command line too.
        if (m_s.Admin->WriteRegString(m_host, L(kAutorunKey), L(kAutorunValue), QuotedProgram(AgentProgram()),
                                      failed)) {
            // A written entry means the agent starts at the host's next start-up, so the job asks
            // for a restart.
            m_restartNeeded = true;
            Log(L(kAutorunWritten));
            Log(L(kOK));
        } else {
            Log(L(kAutorunFailed));
        }
    }

    // The deployer's settings, owned by TAgentDeployer and outliving this run.
    const TDeploySettings &m_s;
    QString m_host;
    int m_port;
    bool m_asService;
    const IAgentDeployer::TLog &m_log;
    const std::atomic<bool> &m_cancel;
    const IClock &m_clock;
    bool m_serviceInstalled = false;
    // Set when UpdateFiles saw the agent stop; the mode step then skips asking the agent and uses
    // the control module.
    bool m_stopped = false;
    // Decides Run's result: kJobHostOnly when set.
    bool m_restartNeeded = false;
    bool m_newFiles = false;
    QString m_programFiles; // empty when unknown or unusable
    // The agent folder on the host's administrative share, e.g. "\\host\C$\Program
    // Files\Korvanel"; empty when the program files folder is unusable.
    QString m_shareFolder;
};

} // namespace

int CheckAgentProcess(IRemoteExec &exec, const IClock &clock, const TSleep &sleep, const QString &host,
                      int timeoutSeconds, int waitFor, QString &info)
{
    // A negative time-out means the default. Zero still allows one look, because the time check
    // comes after it.
    const int timeout = timeoutSeconds < 0 ? kAgentWaitSeconds : timeoutSeconds;
    const qint64 start = clock.MonotonicMs();
    // Compared upper-cased, so the executable path matches in any letter case.
    const QString agentName = L(kAgentProgramName).toUpper();
    int errors = 0;
    int answer = 0;
    for (;;) {
        const QStringList lines = exec.WMIQuery(host, L(kProcessQuery), kProcessQueryTimeoutMs);
        if (lines.isEmpty()) {
            info = L(kNoWMI);
        } else {
            // e.g. 57 lines give "57: " and the first 40 characters of the reply; control
            // characters then become blanks, so info stays on one log line.
            info = QString::number(lines.size()) + QLatin1String(": ")
                + (lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n")).left(kInfoTextLength);
            for (QChar &c : info) {
                if (c.unicode() < 32)
                    c = QLatin1Char(' ');
            }
        }
        // A failed look gives an unknown answer (0) and counts toward kMaxProcessLooksFailed.
        if (lines.size() >= kMinProcessLines) {
            answer = -1;
            for (const QString &line : lines) {
                QString path;
                // Any process whose ExecutablePath contains the agent's program name means
                // running, whatever its folder.
                if (WMIGetValueFromText(line, L(kExecutablePath), path) && path.toUpper().contains(agentName)) {
                    answer = 1;
                    break;
                }
            }
        } else {
            answer = 0;
            ++errors;
        }
        // waitFor 0 stops after one look; otherwise the wait ends on the wanted answer.
        if (waitFor == 0 || answer == waitFor)
            break;
        // Whole seconds since the wait began, by the monotonic clock.
        const qint64 elapsed = (clock.MonotonicMs() - start) / 1000;
        if (elapsed >= timeout) {
            info += L(kTimeoutElapsed) + QString::number(elapsed);
            break;
        }
        sleep(kOneSecondMs);
        // Checked after the pause, so the third failed look still costs one more second; the
        // failures need not be in a row.
        if (errors >= kMaxProcessLooksFailed) {
            info += L(kErrors) + QString::number(errors);
            break;
        }
    }
    return answer;
}

QString AgentShareFolder(const QString &host, const QString &programFilesFolder)
{
    if (!IsPlainDrivePath(programFilesFolder))
        return QString();
    // e.g. "C:\Program Files\" gives the tail "\Program Files" and the share path
    // "\\host\C$\Program Files\Korvanel".
    QString tail = programFilesFolder.mid(2);
    if (tail.endsWith(QLatin1Char('\\')))
        tail.chop(1);
    // The drive letter is upper-cased for the share name; the host name is used as given.
    return QLatin1String("\\\\") + host + QLatin1Char('\\') + programFilesFolder.at(0).toUpper() + QLatin1Char('$')
        + tail + QLatin1Char('\\') + L(kAgentFolderName);
}

TDeploySettings::TDeploySettings()
{
    // The status query and the text commands each get their own time-outs.
    StatusOptions.Timeouts = kStatusTimeouts;
    CommandOptions.Timeouts = kTextReplyTimeouts;
}

int TAgentDeployer::Deploy(const QString &host, int port, bool asService, const TLog &log,
                           const std::atomic<bool> &cancel)
{
    // Without both remote interfaces nothing can be reached, so the job logs its fatal line and
    // ends with kJobDone, asking for no restart.
    if (!m_settings.Admin || !m_settings.Exec) {
        log(L(kFatalNoAccess));
        return kJobDone;
    }
    return TDeploymentRun(m_settings, host, port, asService, log, cancel).Run();
}

} // namespace kvl
