/*
 * Runs outside programs from a single command-line text without a shell. SplitCommandLine breaks
 * the text into a program and its arguments. RunShellCommand then carries out the five interpreter
 * commands itself or starts the program directly, waiting or not. RunCaptured and RunCapturedLines
 * start the program with its output captured. WaitForEnd and ExitCodeOf serve every waiting path:
 * the first kills a program that outlives its time-out, the second maps crashes and out-of-range
 * codes to 3. GetProcessStats reads a process's memory and thread count from /proc.
 */
#include "foundation/process.h"

#include "foundation/file_copy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <cstdio>

namespace kvl {

namespace {

// Exit codes above this are the system's own failure codes, not the program's.
constexpr qint64 kLargestOwnExitCode = 1000000;
constexpr int kSystemFailureExitCode = 3;

bool IsBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

// The command-interpreter commands a command line may name; carried out here so that no
// shell ever sees the line.
int RunBuiltIn(const QString &command, const QStringList &args)
{
    const QString verb = command.toUpper();
    if (verb == QLatin1String("ECHO")) {
        // ECHO joins its arguments with single blanks and succeeds even with none; the other
        // commands return 1 when given no arguments.
        const QByteArray text = args.join(QLatin1Char(' ')).toLocal8Bit() + '\n';
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (args.isEmpty())
        return 1;
    bool ok = true;
    if (verb == QLatin1String("DEL")) {
        for (const QString &file : args)
            ok = QFile::remove(file) && ok;
    } else if (verb == QLatin1String("MD")) {
        for (const QString &folder : args)
            ok = QDir().mkpath(folder) && ok;
    } else if (verb == QLatin1String("RD")) {
        for (const QString &folder : args)
            ok = QDir().rmdir(folder) && ok;
    } else { // COPY source [target]
        const QFileInfo source(args.at(0));
        QString target = args.size() > 1 ? args.at(1) : source.fileName();
        // A target that is an existing folder receives the file under its own name, e.g. COPY
        // /a/x.txt /b copies to /b/x.txt.
        if (QFileInfo(target).isDir())
            target = QDir(target).filePath(source.fileName());
        // The copy is made beside the target and renamed over it: a copy that fails
        // half-way (full disk) leaves the old target, not none.
        const bool sameFile =
            QFileInfo::exists(target) && QFileInfo(target).canonicalFilePath() == source.canonicalFilePath();
        // A copy onto the same file is refused with 1 rather than attempted.
        ok = !sameFile && CopyFileWithProgress(source.filePath(), target, {}) == kCopyDone;
    }
    return ok ? 0 : 1;
}

bool IsBuiltIn(const QString &program)
{
    static const QStringList kBuiltIns = {QStringLiteral("COPY"), QStringLiteral("DEL"), QStringLiteral("ECHO"),
                                          QStringLiteral("MD"), QStringLiteral("RD")};
    // Only a bare command name counts, in any case; a path such as /bin/echo is started as a
    // program.
    return kBuiltIns.contains(program, Qt::CaseInsensitive);
}

int ExitCodeOf(const QProcess &process)
{
    if (process.exitStatus() == QProcess::CrashExit)
        return kSystemFailureExitCode;
    const qint64 code = process.exitCode();
    // E.g. exit code 255 stays 255, while 1,000,001 gives 3.
    return code > kLargestOwnExitCode ? kSystemFailureExitCode : int(code);
}

// Waits for the end; a process still running after the time-out is killed. True when it ended.
bool WaitForEnd(QProcess &process, int timeoutMs)
{
    // A negative time-out means no limit.
    if (process.waitForFinished(timeoutMs < 0 ? -1 : timeoutMs))
        return true;
    // waitForFinished also returns false for a process that has already ended, so the state is
    // checked before killing.
    if (process.state() == QProcess::NotRunning)
        return true;
    process.kill();
    // Waits after the kill so the process has ended before the QProcess object goes away.
    process.waitForFinished(-1);
    return false;
}

} // namespace

QStringList SplitCommandLine(const QString &commandLine)
{
    QStringList result;
    const QString line = commandLine;
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && IsBlank(line.at(i)))
        ++i;
    if (i >= n)
        return result;

    // The program name: no escapes, quotes only group.
    QString program;
    // A leading quote groups up to the closing quote, blanks included, and text right after it is
    // appended with any further quotes dropped: "C:\Program Files\x"y z gives the program
    // C:\Program Files\xy and the argument z.
    if (line.at(i) == QLatin1Char('"')) {
        ++i;
        while (i < n && line.at(i) != QLatin1Char('"'))
            program += line.at(i++);
        if (i < n)
            ++i;
    }
    while (i < n && !IsBlank(line.at(i))) {
        if (line.at(i) != QLatin1Char('"'))
            program += line.at(i);
        ++i;
    }
    result << program;

    while (true) {
        while (i < n && IsBlank(line.at(i)))
            ++i;
        if (i >= n)
            break;
        QString arg;
        bool quoted = false;
        // A blank ends an argument only outside quotes; quotes may open and close anywhere inside
        // one argument.
        while (i < n && (quoted || !IsBlank(line.at(i)))) {
            const QChar c = line.at(i);
            if (c == QLatin1Char('\\')) {
                qsizetype count = 0;
                while (i < n && line.at(i) == QLatin1Char('\\')) {
                    ++count;
                    ++i;
                }
                if (i < n && line.at(i) == QLatin1Char('"')) {
                    arg += QString(count / 2, QLatin1Char('\\'));
                    if (count % 2 == 1) {
                        arg += QLatin1Char('"');
                        ++i;
                    }
                } else {
                    arg += QString(count, QLatin1Char('\\'));
                }
            } else if (c == QLatin1Char('"')) {
                // "a""b" gives a"b: the inner pair is one literal quote and quoting stays on; a
                // bare "" just toggles twice.
                if (quoted && i + 1 < n && line.at(i + 1) == QLatin1Char('"')) {
                    arg += QLatin1Char('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += c;
                ++i;
            }
        }
        // An argument made only of quotes, such as "", is kept as an empty string.
        result << arg;
    }
    return result;
}

int RunShellCommand(const QString &commandLine, bool hide, bool wait, bool noFeedback, int timeoutMs)
{
    QStringList args = SplitCommandLine(commandLine);
    // No program, or an empty program name as from a leading "", gives -1 without starting
    // anything.
    if (args.isEmpty() || args.first().isEmpty())
        return -1;
    const QString program = args.takeFirst();
    if (IsBuiltIn(program)) {
        const int code = RunBuiltIn(program, args);
        // Built-ins always run to their end here; without wait their result is dropped and 0
        // returned.
        return wait ? code : 0;
    }
    if (!wait)
        return QProcess::startDetached(program, args) ? 0 : -1;

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(program, args);
    if (!process.waitForStarted(-1))
        return -1;
    if (!WaitForEnd(process, timeoutMs))
        return -1;
    return ExitCodeOf(process);
}

bool RunCaptured(const QString &commandLine, bool processMessages, const QString &workingFolder,
                 QString &output, int timeoutMs)
{
    output.clear();
    if (processMessages)
        QCoreApplication::processEvents();
    QStringList args = SplitCommandLine(commandLine);
    if (args.isEmpty() || args.first().isEmpty())
        return false;
    const QString program = args.takeFirst();

    QProcess process;
    // Standard error is merged into standard output, so `output` holds both in the order they were
    // read.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.start(program, args);
    if (!process.waitForStarted(-1))
        return false;
    const bool ended = WaitForEnd(process, timeoutMs);
    // Decoded as a whole: a character split across two reads must stay one character.
    const QByteArray bytes = process.readAll();
    // On a time-out the bytes read so far are discarded and output stays empty.
    if (!ended)
        return false;
    output = QString::fromLocal8Bit(bytes);
    return true;
}

bool RunCapturedLines(const QString &commandLine, QStringList &lines, int timeoutMs)
{
    lines.clear();
    QString output;
    const bool ok = RunCaptured(commandLine, true, QString(), output, timeoutMs);
    static const QRegularExpression kLineEnd(QStringLiteral("[\r\n]"));
    // CRLF endings and blank lines add no empty items. When RunCaptured fails, its output is
    // empty, so the list stays empty.
    for (const QString &line : output.split(kLineEnd, Qt::SkipEmptyParts))
        lines << line;
    return ok;
}

bool GetProcessStats(qint64 pid, qint64 &workingSetSize, int &threadCount)
{
    workingSetSize = 0;
    threadCount = 0;
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status")
                          : QStringLiteral("/proc/%1/status").arg(pid));
    // A negative pid fails before any file is opened.
    if (pid < 0 || !status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        if (parts.at(0) == "VmRSS:")
            workingSetSize = parts.at(1).toLongLong() * 1024; // reported in kB
        else if (parts.at(0) == "Threads:")
            threadCount = parts.at(1).toInt();
    }
    // True once the file opened, even if neither key was found; both values then stay 0.
    return true;
}

} // namespace kvl
