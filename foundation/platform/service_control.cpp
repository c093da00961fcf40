/*
 * Implements service control on Linux by writing systemd unit files and running systemctl as a
 * child process. Names pass IsValidServiceName before they reach a path or a systemctl argument,
 * and each call that names a unit puts "--" before it. InstallService writes the text built by
 * ServiceUnitText through a save file, then reloads and enables the unit; when that fails it puts
 * back the previous unit or removes the new one. UninstallService disables the unit, removes its
 * file and reloads. Status and stop use the same RunSystemctl helper, which turns any failure into
 * a readable reason.
 */
#include "foundation/platform/service_control.h"
#include "foundation/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>

namespace kvl {

namespace {

constexpr int kMaxServiceName = 200;
// Each systemctl call gets 30 seconds; after that it is killed and the run is reported as having
// no answer.
constexpr int kSystemctlDeadlineMs = 30000;
// systemctl's reason is quoted up to this many characters.
constexpr qsizetype kMaxReasonLength = 300;

bool HasControlCharacter(const QString &text)
{
    for (const QChar c : text) {
        // Other_Control covers line breaks, tabs and the other control codes, any of which could
        // break the one-key-per-line unit format.
        if (c.category() == QChar::Other_Control)
            return true;
    }
    return false;
}

// One word of a unit's command line: quoted, with the escapes systemd reads back and
// its "%" and "$" signs doubled so that systemd takes them literally.
QString QuoteUnitWord(QString word)
{
    // Backslashes are doubled first, or the backslash added by the quote escape would be doubled
    // too. Example: 50% $HOME becomes "50%% $$HOME".
    word.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    word.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    word.replace(QLatin1Char('%'), QStringLiteral("%%"));
    word.replace(QLatin1Char('$'), QStringLiteral("$$"));
    return QLatin1Char('"') + word + QLatin1Char('"');
}

QString UnitName(const QString &serviceName)
{
    return serviceName + QStringLiteral(".service");
}

} // namespace

QString ServiceNameOf(const QString &displayName)
{
    QString name = displayName;
    // Only blanks are replaced; any other character passes through, so the result may still fail
    // IsValidServiceName.
    return name.replace(QLatin1Char(' '), QLatin1Char('_'));
}

bool IsValidServiceName(const QString &serviceName)
{
    // Built once; the escaped dash in the class stands for itself.
    static const QRegularExpression allowed(QStringLiteral("^[A-Za-z0-9:_.\\-]+$"));
    // A leading "-" or "." is refused on top of the pattern, and with no "/" allowed the name
    // stays a single file name inside the unit folder.
    return !serviceName.isEmpty() && serviceName.size() <= kMaxServiceName && !serviceName.startsWith(QLatin1Char('-'))
           && !serviceName.startsWith(QLatin1Char('.')) && allowed.match(serviceName).hasMatch();
}

QString ServiceUnitText(const TServiceUnit &unit)
{
    // Each word is quoted, so a program path or an argument with blanks stays one word of
    // ExecStart.
    QStringList command{QuoteUnitWord(unit.Program)};
    for (const QString &argument : unit.Arguments)
        command << QuoteUnitWord(argument);
    QString description = unit.Description;
    // The description is written unquoted, but systemd expands "%" specifiers in it, so those are
    // doubled.
    description.replace(QLatin1Char('%'), QStringLiteral("%%"));
    QString limits;
    // Zero or negative values leave the key out, so systemd's default applies.
    if (unit.OpenFileLimit > 0)
        limits += QStringLiteral("LimitNOFILE=%1\n").arg(unit.OpenFileLimit);
    if (unit.StopTimeoutSeconds > 0)
        limits += QStringLiteral("TimeoutStopSec=%1\n").arg(unit.StopTimeoutSeconds);
    // Extra lines go verbatim into [Service] after the limits; InstallService refuses control
    // characters in them, so each stays one line.
    for (const QString &line : unit.ServiceLines)
        limits += line + QLatin1Char('\n');
    // The unit is ordered after the network is up and enabled for multi-user boot; with
    // Type=simple, systemd counts it as started once the program is launched.
    return QStringLiteral("[Unit]\n"
                          "Description=%1\n"
                          "After=network-online.target\n"
                          "Wants=network-online.target\n"
                          "\n"
                          "[Service]\n"
                          "Type=simple\n"
                          "ExecStart=%2\n"
                          "KillSignal=SIGTERM\n"
                          "%3"
                          "\n"
                          "[Install]\n"
                          "WantedBy=multi-user.target\n")
        .arg(description, command.join(QLatin1Char(' ')), limits);
}

TSystemdServiceControl::TSystemdServiceControl(QString unitFolder, QString systemctl, QString systemdMarker)
    : m_unitFolder(std::move(unitFolder)), m_systemctl(std::move(systemctl)), m_systemdMarker(std::move(systemdMarker))
{
}

QString TSystemdServiceControl::UnitFilePath(const QString &serviceName) const
{
    return QDir(m_unitFolder).filePath(UnitName(serviceName));
}

// ok is true only for a normal exit with code 0; output is read only after the process has
// finished, and reason stays empty when ok.
TSystemdServiceControl::TRun TSystemdServiceControl::RunSystemctl(const QStringList &arguments) const
{
    TRun run;
    QProcess process;
    process.start(m_systemctl, arguments);
    if (!process.waitForStarted()) {
        run.reason = QStringLiteral("%1 cannot be run (%2)").arg(m_systemctl, process.errorString());
        return run;
    }
    // Closing standard input gives systemctl end-of-file at once if it tries to read anything.
    process.closeWriteChannel();
    if (!process.waitForFinished(kSystemctlDeadlineMs)) {
        process.kill();
        // Waiting again after the kill reaps the process before it is destroyed.
        process.waitForFinished();
        run.reason = QStringLiteral("no answer within %1 s").arg(kSystemctlDeadlineMs / 1000);
        return run;
    }
    run.output = QString::fromUtf8(process.readAllStandardOutput());
    run.ok = process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    if (!run.ok) {
        // systemctl says why on its standard error ("Access denied", "System has not been
        // booted with systemd ..."); the exit code alone tells a user nothing.
        QString said = QString::fromUtf8(process.readAllStandardError()).simplified();
        // Example: a 400-character message becomes its first 300 characters followed by "...".
        if (said.size() > kMaxReasonLength)
            said = said.left(kMaxReasonLength) + QStringLiteral("...");
        // systemctl's own words come first, then the exit code, and for an abnormal end a crash.
        run.reason = !said.isEmpty() ? said
                     : process.exitStatus() == QProcess::NormalExit
                         ? QStringLiteral("exit code %1").arg(process.exitCode())
                         : QStringLiteral("it crashed");
    }
    return run;
}

int TSystemdServiceControl::GetServiceStatus(const QString &machineName, const QString &serviceName)
{
    // A remote machine or a name that fails the check never reaches systemctl; both give 0,
    // ServiceStateUnknown.
    if (!machineName.isEmpty() || !IsValidServiceName(serviceName))
        return ServiceStateUnknown;
    // systemctl show prints one Key=value line per property asked for.
    const TRun run = RunSystemctl({QStringLiteral("show"), QStringLiteral("--property=LoadState"),
                                   QStringLiteral("--property=ActiveState"), QStringLiteral("--"), UnitName(serviceName)});
    if (!run.ok)
        return ServiceStateUnknown;
    QString load;
    QString active;
    for (const QString &line : run.output.split(QLatin1Char('\n'))) {
        // mid(10) and mid(12) skip exactly "LoadState=" and "ActiveState="; for example,
        // "ActiveState=failed" gives "failed".
        if (line.startsWith(QLatin1String("LoadState=")))
            load = line.mid(10).trimmed();
        else if (line.startsWith(QLatin1String("ActiveState=")))
            active = line.mid(12).trimmed();
    }
    // A unit the manager does not know is no service at all.
    if (load.isEmpty() || load == QLatin1String("not-found"))
        return ServiceStateUnknown;
    // A reloading unit still serves, so it counts as running; a failed unit is reported as
    // stopped.
    if (active == QLatin1String("active") || active == QLatin1String("reloading"))
        return ServiceStateRunning;
    if (active == QLatin1String("activating"))
        return ServiceStateStartPending;
    if (active == QLatin1String("deactivating"))
        return ServiceStateStopPending;
    if (active == QLatin1String("inactive") || active == QLatin1String("failed"))
        return ServiceStateStopped;
    // Any other ActiveState value gives Unknown.
    return ServiceStateUnknown;
}

bool TSystemdServiceControl::StopServiceByName(const QString &machineName, const QString &serviceName)
{
    // True reports only that systemctl queued the stop job.
    if (!machineName.isEmpty() || !IsValidServiceName(serviceName))
        return false;
    // Like a stop control: the request is handed over and the caller watches the state.
    return RunSystemctl({QStringLiteral("stop"), QStringLiteral("--no-block"), QStringLiteral("--"), UnitName(serviceName)}).ok;
}

bool TSystemdServiceControl::DeleteServiceByName(const QString &machineName, const QString &serviceName)
{
    // Deleting is a full uninstall here, and any failure in it, including one in disable, gives
    // false.
    return machineName.isEmpty() && UninstallService(serviceName).IsOk();
}

QString TSystemdServiceControl::Failure(const QString &command, const TRun &run, const TServiceUnit &unit) const
{
    QString text = QStringLiteral("systemctl %1 failed: %2").arg(command, run.reason);
    // A missing marker folder is taken to mean systemd does not run the system; the message then
    // gives the program's command line, with arguments that contain blanks quoted.
    if (!QFileInfo::exists(m_systemdMarker)) {
        QStringList words{unit.Program};
        for (const QString &argument : unit.Arguments)
            words << (argument.contains(QLatin1Char(' ')) ? QLatin1Char('"') + argument + QLatin1Char('"') : argument);
        text += QStringLiteral("; this system does not run systemd: run \"%1\" in the foreground instead, "
                               "for example from the system's own start scripts")
                    .arg(words.join(QLatin1Char(' ')));
    }
    return text;
}

Status TSystemdServiceControl::InstallService(const TServiceUnit &unit)
{
    // Each check runs before anything is written, so a refused unit leaves the folder as it was.
    if (!IsValidServiceName(unit.ServiceName))
        return Status::Fail(QStringLiteral("invalid service name \"%1\"").arg(unit.ServiceName));
    if (!QDir::isAbsolutePath(unit.Program))
        return Status::Fail(QStringLiteral("the service program must be an absolute path: %1").arg(unit.Program));
    // A line break would let a value add lines of its own to the unit.
    if (HasControlCharacter(unit.Description) || HasControlCharacter(unit.Program)
        || std::any_of(unit.Arguments.begin(), unit.Arguments.end(), HasControlCharacter)
        || std::any_of(unit.ServiceLines.begin(), unit.ServiceLines.end(), HasControlCharacter))
        return Status::Fail(QStringLiteral("control character in the service definition"));

    const QString path = UnitFilePath(unit.ServiceName);
    // A unit installed before comes back when this install fails; without one, a failed
    // install leaves none behind that the manager might still start.
    QFile previous(path);
    // The previous text is kept in memory before it is overwritten; hadUnit later decides whether
    // a failure restores it or removes the file.
    const bool hadUnit = previous.open(QIODevice::ReadOnly);
    const QByteArray previousText = hadUnit ? previous.readAll() : QByteArray();
    previous.close();
    // QSaveFile writes to a temporary file and replaces the unit only when committed, so the
    // manager never reads half a unit; mode 0644 lets it be read by all.
    const auto writeUnit = [&path](const QByteArray &text) {
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return Status::Fail(QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString()));
        file.write(text);
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        return CommitWhole(file);
    };
    if (const Status written = writeUnit(ServiceUnitText(unit).toUtf8()); !written)
        return written;

    QString failure;
    // enable runs only after a successful reload, so the manager knows the new unit before its
    // links are made.
    if (const TRun reload = RunSystemctl({QStringLiteral("daemon-reload")}); !reload.ok)
        failure = Failure(QStringLiteral("daemon-reload"), reload, unit);
    else if (const TRun enable = RunSystemctl({QStringLiteral("enable"), QStringLiteral("--"), UnitName(unit.ServiceName)});
             !enable.ok)
        failure = Failure(QStringLiteral("enable ") + UnitName(unit.ServiceName), enable, unit);
    if (failure.isEmpty())
        return Status::Ok();
    // With a previous unit, its text is written back; without one, the new file is deleted.
    Status undone = hadUnit ? writeUnit(previousText) : Status::Ok();
    if (!hadUnit && !QFile::remove(path))
        undone = Status::Fail(QStringLiteral("cannot remove %1").arg(path));
    // If undoing fails too, both errors are returned and no reload is run.
    if (!undone)
        return Status::Fail(failure + QStringLiteral("; ") + undone.Error());
    // This reload lets the manager reread the restored unit or forget the removed one; its result
    // is not checked.
    RunSystemctl({QStringLiteral("daemon-reload")});
    return Status::Fail(failure + (hadUnit ? QStringLiteral("; the unit installed before was put back")
                                           : QStringLiteral("; the unit written was removed")));
}

Status TSystemdServiceControl::UninstallService(const QString &serviceName)
{
    if (!IsValidServiceName(serviceName))
        return Status::Fail(QStringLiteral("invalid service name \"%1\"").arg(serviceName));
    const QString path = UnitFilePath(serviceName);
    // A missing unit file is a failure, so a second uninstall reports an error.
    if (!QFile::exists(path))
        return Status::Fail(QStringLiteral("no unit file %1").arg(path));
    // Disabling removes the links that start it; a failure there must not keep the unit,
    // but it is said: links may be left behind.
    const TRun disable = RunSystemctl({QStringLiteral("disable"), QStringLiteral("--"), UnitName(serviceName)});
    const QString disableFailed =
        disable.ok ? QString() : QStringLiteral("systemctl disable %1 failed: %2").arg(UnitName(serviceName), disable.reason);
    QFile unitFile(path);
    // The file is removed even when disable failed; if removal fails too, both messages are
    // joined.
    if (!unitFile.remove()) {
        const QString removal = QStringLiteral("cannot remove %1: %2").arg(path, unitFile.errorString());
        return Status::Fail(disableFailed.isEmpty() ? removal : disableFailed + QStringLiteral("; ") + removal);
    }
    // The reload runs before a disable failure is reported, so the manager forgets the removed
    // unit either way.
    const TRun reload = RunSystemctl({QStringLiteral("daemon-reload")});
    if (!disableFailed.isEmpty())
        return Status::Fail(disableFailed + QStringLiteral("; the unit file %1 was removed").arg(path));
    if (!reload.ok)
        return Status::Fail(QStringLiteral("the unit file %1 was removed, but systemctl daemon-reload failed: %2")
                                .arg(path, reload.reason));
    return Status::Ok();
}

} // namespace kvl
