/*
 * Administers Windows hosts through Samba's net rpc and smbclient programs, each call running one
 * blocking child process with the account passed through --user and the PASSWD variable. Registry
 * and service calls go through Net, which refuses hosts that are not plain names. Share calls
 * split a "\\host\share\path" path and run a semicolon-joined smbclient command list. Every run
 * first checks Unavailable, so with a program or the account missing each call answers as for an
 * unreachable host. A "not found" answer is told from a failed connection by the error codes in
 * the merged output.
 */
#include "core/jobs/samba_remote_admin.h"

#include "foundation/scramble.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace kvl {

namespace {

constexpr char kHive[] = "HKLM\\";
constexpr char kDisplayNameLabel[] = "Display Name";
// Answers of a reached host that mean "no such key, value or service".
const char *const kNotFoundCodes[] = {"WERR_FILE_NOT_FOUND", "WERR_BADFILE", "NT_STATUS_OBJECT_NAME_NOT_FOUND",
                                      "WERR_SERVICE_DOES_NOT_EXIST", "NT_STATUS_OBJECT_PATH_NOT_FOUND"};

// A host name or address that can only be read as one: no option, separator or blank.
bool IsPlainHost(const QString &host)
{
    // The first character may not be '-' or '.', so a host can never be read as an option; 255
    // characters at most. "-x" and "a b" fail, "srv-1.lan" passes.
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.:-]{0,254}$"));
    return form.match(host).hasMatch();
}

// A name that passes inside double quotes through smbclient's command line: its commands
// are split at ";" even inside quotes.
bool IsQuotableName(const QString &name)
{
    for (const QChar c : name) {
        // Any control character, double quote or semicolon rejects the name: "C$" passes, "a;b"
        // fails.
        if (c.unicode() < 32 || c == QLatin1Char('"') || c == QLatin1Char(';'))
            return false;
    }
    return !name.isEmpty();
}

QString Quoted(const QString &name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

bool SaysNotFound(const QString &output)
{
    for (const char *code : kNotFoundCodes) {
        // The match is a substring search over the whole merged output.
        if (output.contains(QLatin1String(code)))
            return true;
    }
    return false;
}

// "\\host\C$\Program Files\Korvanel" as host, share "C$" and the path inside the share.
struct TSharePath {
    QString Host;
    QString Share;
    QString Path;
};

std::optional<TSharePath> SplitSharePath(const QString &path)
{
    // A path needs the two leading backslashes and at least host, share and one more part.
    // "\\h\C$\A\B" gives host h, share C$ and path "A\B", while "\\h\C$" alone is refused.
    if (!path.startsWith(QLatin1String("\\\\")))
        return std::nullopt;
    const QStringList parts = path.mid(2).split(QLatin1Char('\\'));
    if (parts.size() < 3)
        return std::nullopt;
    TSharePath split{parts.at(0), parts.at(1), parts.mid(2).join(QLatin1Char('\\'))};
    // A ".." part anywhere below the share is refused, so the path cannot climb above the share.
    if (!IsPlainHost(split.Host) || !IsQuotableName(split.Share) || !IsQuotableName(split.Path)
        || parts.mid(2).contains(QStringLiteral("..")))
        return std::nullopt;
    return split;
}

} // namespace

std::optional<TRemoteAdminAccount> ReadRemoteAdminAccount(const IniFile &ini, const QByteArray &codePage, QString *why)
{
    // Fills why, when given, and yields no account; used for both failure cases below.
    const auto none = [&ini, why](const char *problem) {
        if (why)
            *why = QStringLiteral("%1 in section %2 of %3")
                       .arg(QLatin1String(problem), QLatin1String(kRemoteAdminSection), ini.Path());
        return std::nullopt;
    };
    const QString user = ini.ReadString(QLatin1String(kRemoteAdminSection), QLatin1String(kRemoteAdminUserKey)).trimmed();
    if (user.isEmpty())
        return none("no account (key User)");
    const QString stored = ini.ReadString(QLatin1String(kRemoteAdminSection), QLatin1String(kRemoteAdminPassKey));
    // No stored password means the account is used with an empty one.
    if (stored.isEmpty())
        return TRemoteAdminAccount{user, QString()};
    // A password that fails its check yields no account at all, not a wrong password.
    const Result<QString> password = UnscrambleTextChecked(stored, codePage);
    if (!password)
        return none("the stored password fails its check (key Password)");
    return TRemoteAdminAccount{user, password.Value()};
}

TSambaPrograms FindSambaPrograms()
{
    // A path stays empty when the program is not found on PATH; Unavailable reports it.
    return {QStandardPaths::findExecutable(QLatin1String(kSmbClientProgram)),
            QStandardPaths::findExecutable(QLatin1String(kNetProgram))};
}

TSambaRemoteAdmin::TSambaRemoteAdmin(std::optional<TRemoteAdminAccount> account, TSambaPrograms programs,
                                     int timeoutMs, QString accountProblem)
    : m_account(std::move(account)), m_programs(std::move(programs)), m_timeoutMs(timeoutMs),
      m_accountProblem(std::move(accountProblem))
{
}

QString TSambaRemoteAdmin::Unavailable() const
{
    QStringList missing;
    // Every missing piece is collected and joined by "; " after the common prefix.
    if (m_programs.SmbClient.isEmpty())
        missing << QStringLiteral("the program %1 is not installed").arg(QLatin1String(kSmbClientProgram));
    if (m_programs.Net.isEmpty())
        missing << QStringLiteral("the program %1 is not installed").arg(QLatin1String(kNetProgram));
    if (!m_account)
        missing << (m_accountProblem.isEmpty() ? QStringLiteral("no account in section %1").arg(QLatin1String(kRemoteAdminSection))
                                               : m_accountProblem);
    if (missing.isEmpty())
        return QString();
    return QLatin1String(kRemoteAdminNotAvailable) + QStringLiteral(": ") + missing.join(QStringLiteral("; "));
}

TSambaRemoteAdmin::TRun TSambaRemoteAdmin::RunProgram(const QString &program, const QStringList &arguments) const
{
    TRun run;
    // An unavailable admin returns the default TRun without starting a process; this check also
    // ensures that m_account holds a value before it is used below.
    if (!Unavailable().isEmpty())
        return run;
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The password travels in the environment, which other users cannot read.
    environment.insert(QStringLiteral("PASSWD"), m_account->Password);
    // Answers are told apart by their English texts.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    // Merged channels bring the error texts into Output, where SaysNotFound looks for their codes.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Standard input is the null device, so a program that prompts gets end-of-file instead of
    // waiting out the time-out.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, QStringList{QLatin1String("--user=") + m_account->User} + arguments);
    if (!process.waitForStarted())
        return run;
    run.Started = true;
    // On time-out the process is killed and waited for; ExitCode is not set, and Output holds
    // whatever it wrote.
    if (!process.waitForFinished(m_timeoutMs)) {
        process.kill();
        process.waitForFinished();
        run.Output = QString::fromLocal8Bit(process.readAll());
        return run;
    }
    run.Output = QString::fromLocal8Bit(process.readAll());
    // A crash gives -1, so it is never read as success.
    run.ExitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return run;
}

TSambaRemoteAdmin::TRun TSambaRemoteAdmin::Net(const QString &host, const QStringList &arguments) const
{
    if (!IsPlainHost(host))
        return {};
    // Arguments run as "rpc", then the call's own, then "-S host".
    return RunProgram(m_programs.Net, QStringList{QStringLiteral("rpc")} + arguments + QStringList{QStringLiteral("-S"), host});
}

TSambaRemoteAdmin::TRun TSambaRemoteAdmin::SmbCommands(const QString &host, const QString &share,
                                                       const QStringList &commands) const
{
    // The commands are joined into one -c argument and run in one session: {"mkdir a", "cd a"}
    // becomes "mkdir a; cd a". Hosts reach this function only from SplitSharePath, which has
    // checked them.
    return RunProgram(m_programs.SmbClient, {QLatin1String("//") + host + QLatin1Char('/') + share, QStringLiteral("-c"),
                                             commands.join(QLatin1String("; "))});
}

QString TSambaRemoteAdmin::ReadRegString(const QString &host, const QString &key, const QString &valueName,
                                         bool &connectFailed)
{
    const TRun run = Net(host, {QStringLiteral("registry"), QStringLiteral("getvalueraw"), QLatin1String(kHive) + key, valueName});
    // connectFailed covers only failures that are not a "not found" answer, so a missing value
    // gives empty text with connectFailed false.
    connectFailed = run.ExitCode != 0 && !SaysNotFound(run.Output);
    if (run.ExitCode != 0)
        return QString();
    QString value = run.Output;
    // Only trailing line ends are stripped; other whitespace in the value is kept.
    while (value.endsWith(QLatin1Char('\n')) || value.endsWith(QLatin1Char('\r')))
        value.chop(1);
    return value;
}

bool TSambaRemoteAdmin::WriteRegString(const QString &host, const QString &key, const QString &valueName,
                                       const QString &value, bool &connectFailed)
{
    const QStringList set{QStringLiteral("registry"), QStringLiteral("setvalue"), QLatin1String(kHive) + key,
                          valueName, QStringLiteral("sz"), value};
    TRun run = Net(host, set);
    // A "not found" answer to the first write is taken as a missing key. The key is created and
    // the write tried once more, and only the retry's result counts.
    if (run.ExitCode != 0 && SaysNotFound(run.Output)) {
        Net(host, {QStringLiteral("registry"), QStringLiteral("createkey"), QLatin1String(kHive) + key});
        run = Net(host, set);
    }
    connectFailed = run.ExitCode != 0 && !SaysNotFound(run.Output);
    return run.ExitCode == 0;
}

bool TSambaRemoteAdmin::DeleteRegValue(const QString &host, const QString &key, const QString &valueName,
                                       bool &connectFailed)
{
    const TRun run = Net(host, {QStringLiteral("registry"), QStringLiteral("deletevalue"), QLatin1String(kHive) + key, valueName});
    const bool missing = run.ExitCode != 0 && SaysNotFound(run.Output);
    connectFailed = run.ExitCode != 0 && !missing;
    // A value that was not there counts as deleted.
    return run.ExitCode == 0 || missing;
}

QString TSambaRemoteAdmin::ServiceDisplayName(const QString &host, const QString &serviceName, bool &connectFailed)
{
    const TRun run = Net(host, {QStringLiteral("service"), QStringLiteral("status"), serviceName});
    connectFailed = run.ExitCode != 0 && !SaysNotFound(run.Output);
    if (run.ExitCode != 0)
        return QString();
    for (const QString &line : run.Output.split(QLatin1Char('\n'))) {
        // The value is the text after the first '=' on the "Display Name" line, trimmed and capped
        // at 255 characters. A matching line without '=' is skipped.
        const QString trimmed = line.trimmed();
        if (!trimmed.startsWith(QLatin1String(kDisplayNameLabel)))
            continue;
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (equals > 0)
            return trimmed.mid(equals + 1).trimmed().left(255);
    }
    return QString();
}

Status TSambaRemoteAdmin::CreateFolder(const QString &folder)
{
    if (const QString why = Unavailable(); !why.isEmpty())
        return Status::Fail(why);
    const std::optional<TSharePath> share = SplitSharePath(folder);
    if (!share)
        return Status::Fail(QStringLiteral("Not a share path: ") + folder);
    // One level at a time: smbclient makes no parents. A level that exists already fails
    // its own command only; the last command tells whether the folder is there.
    QStringList commands;
    QString path;
    // Path "A\B\C" gives mkdir "A", mkdir "A\B" and mkdir "A\B\C", then cd "A\B\C".
    for (const QString &part : share->Path.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        path += (path.isEmpty() ? QString() : QStringLiteral("\\")) + part;
        commands << QStringLiteral("mkdir ") + Quoted(path);
    }
    commands << QStringLiteral("cd ") + Quoted(path);
    const TRun run = SmbCommands(share->Host, share->Share, commands);
    if (run.ExitCode != 0)
        return Status::Fail(run.Output.trimmed());
    return Status::Ok();
}

int TSambaRemoteAdmin::CopyFile(const QString &source, const QString &target, const TCopyCallback &callback)
{
    const std::optional<TSharePath> share = SplitSharePath(target);
    if (!Unavailable().isEmpty() || !share)
        return kCopyTargetUncreatable;
    // The file is read whole into a private copy first: the host gets exactly the bytes
    // that were read, and the copy's codes and cancel tell what happened to the source.
    QTemporaryDir stage;
    // The staging folder and the copy in it go away when this function returns.
    if (!stage.isValid())
        return kCopyTargetUncreatable;
    const QString staged = stage.filePath(QStringLiteral("file"));
    // Progress and cancel act on the local copy; any code other than kCopyDone is returned as it
    // is.
    if (const int code = CopyFileWithProgress(source, staged, callback); code != kCopyDone)
        return code;
    // The temporary path appears inside the put command, so it must pass the same quoting rule.
    if (!IsQuotableName(staged))
        return kCopyTargetUncreatable;
    // The upload goes to the part name first, so an interrupted put leaves a part file and never a
    // truncated target.
    const QString part = share->Path + QLatin1String(kCopyPartSuffix);
    if (SmbCommands(share->Host, share->Share, {QStringLiteral("put ") + Quoted(staged) + QLatin1Char(' ') + Quoted(part)})
            .ExitCode != 0)
        return kCopyTargetUncreatable;
    // The old target is deleted and the part renamed in one session. A missing target fails only
    // its own del, and, as in CreateFolder, the last command decides.
    const TRun renamed = SmbCommands(share->Host, share->Share,
                                     {QStringLiteral("del ") + Quoted(share->Path),
                                      QStringLiteral("rename ") + Quoted(part) + QLatin1Char(' ') + Quoted(share->Path)});
    if (renamed.ExitCode != 0) {
        // On a failed rename the part file is removed; that removal's result is not checked.
        SmbCommands(share->Host, share->Share, {QStringLiteral("del ") + Quoted(part)});
        return kCopyWriteError;
    }
    return kCopyDone;
}

} // namespace kvl
