/*
 * Starts the remote-execution program found beside the server and collects what it leaves behind.
 * FindDetectProgram picks the executable. RunAndEnd starts it with null standard streams and ends
 * it at its time-out. RunDetectWMIQuery then reads the result file it named through
 * LoadResultLines, which caps the size, drops a partial last line and decodes with the options'
 * code page. Each step writes to the log chosen by TDetectOptions, and the result file sits in a
 * temporary folder that goes away when the call returns.
 */
#include "foundation/platform/detect_program.h"

#include "foundation/data_folder.h"
#include "foundation/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTemporaryDir>

namespace kvl {

namespace {

constexpr int kLogTailLimit = 100;
// A longer result line is shortened for the log: 97 characters kept plus three dots is 100
// characters again.
constexpr int kLogTailKept = 97;
// Exclusive bound of the random part of a result file name, so that part has at most eight digits.
constexpr quint32 kResultRandomLimit = 100000000;

QString ProgramFolderOf(const TDetectOptions &options)
{
    return options.ProgramFolder.isEmpty() ? GetProgramFolder() : options.ProgramFolder;
}

void LogHostLine(const TDetectOptions &options, const QString &host, const QString &text)
{
    WriteLog(QLatin1String("    Host: ") + host + QLatin1String(" - ") + text, options.LogFile);
}

// Starts the program, waits up to the time-out and ends it whatever it is doing then.
bool RunAndEnd(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QProcess process;
    // Nobody reads its output: a full pipe must never hold the program up.
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.setStandardInputFile(QProcess::nullDevice());
    // The arguments go to the program as a list, so no shell splits or interprets a host or a
    // query.
    process.start(program, arguments);
    if (!process.waitForStarted())
        return false;
    // After the time-out the program is killed and reaped, yet true is still returned: the caller
    // reads whatever result file was written by then.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    return true;
}

// The result file's lines, read up to the cap; false when there is no file.
bool LoadResultLines(const QString &path, const TDetectOptions &options, QStringList &lines, bool &cut)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Reading one byte past the cap tells a file of exactly the cap from a longer one without
    // loading it all: with a cap of 10, getting 11 bytes means cut.
    QByteArray bytes = file.read(options.MaxResultBytes + 1);
    cut = bytes.size() > options.MaxResultBytes;
    // When cut, the bytes end at the cap and then at the last newline before it; with no newline
    // at all, lastIndexOf gives -1, so nothing is kept and one over-long line yields an empty
    // list.
    if (cut) {
        bytes.truncate(options.MaxResultBytes);
        // A line cut in two is no line of the program.
        bytes.truncate(bytes.lastIndexOf('\n') + 1);
    }
    // An unknown code page name leaves the decoder invalid, and the bytes are then read as
    // Latin-1, where every byte maps to a character.
    QStringDecoder decoder(options.CodePage.constData());
    const QString text = decoder.isValid() ? QString(decoder(bytes)) : QString::fromLatin1(bytes);
    QStringList split = text.split(QLatin1Char('\n'));
    // The final newline leaves an empty last piece, which is no line; an empty file gives an empty
    // list.
    if (!split.isEmpty() && split.last().isEmpty())
        split.removeLast();
    for (QString &line : split) {
        // CRLF line ends leave a carriage return on each piece after splitting on LF.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    lines = split;
    return true;
}

} // namespace

QString FindDetectProgram(const QString &programFolder)
{
    // The first name that is an executable file wins; a file that exists but cannot be executed is
    // passed over so the fallback is tried.
    for (const char *name : {kDetectProgramName, kDetectProgramFallbackName}) {
        const QFileInfo info(QDir(programFolder).filePath(QLatin1String(name)));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

QString DetectResultFileName(const QDateTime &moment, quint32 random)
{
    // The time part has fifteen digits, two each from year to second plus three for milliseconds,
    // so the random part keeps two calls in the same millisecond apart.
    return moment.toString(QStringLiteral("yyMMddhhmmsszzz")) + QLatin1Char('.') + QString::number(random)
        + QLatin1String(".tmp");
}

QString DetectLogTail(const QString &line)
{
    return line.size() > kLogTailLimit ? line.left(kLogTailKept) + QLatin1String("...") : line;
}

void RunDetectWMIQuery(const QString &host, const QString &query, QStringList &list, int timeoutMs,
                       const TDetectOptions &options)
{
    // The list is emptied before anything can fail, so a failed call never leaves an earlier
    // answer in it.
    list.clear();
    LogHostLine(options, host, QLatin1String("Function: ") + query);
    // The result file lives in a folder of this process only, so no other user can plant
    // or read it.
    QTemporaryDir resultFolder;
    const QString program = FindDetectProgram(ProgramFolderOf(options));
    if (resultFolder.isValid() && !program.isEmpty()) {
        const QString resultFile = resultFolder.filePath(DetectResultFileName(
            QDateTime::currentDateTime(), QRandomGenerator::global()->bounded(kResultRandomLimit)));
        RunAndEnd(program, {QLatin1String(kDetectWMIFunction), host, QDir::toNativeSeparators(resultFile), query},
                  timeoutMs);
        bool cut = false;
        // A result file is read even when the program was killed at its time-out; only a missing
        // file counts as no response.
        if (LoadResultLines(resultFile, options, list, cut)) {
            if (cut)
                LogHostLine(options, host, QLatin1String(kDetectResultCutText));
            if (!list.isEmpty())
                LogHostLine(options, host, QLatin1String("Return: ") + DetectLogTail(list.last()));
            QFile::remove(resultFile);
            return;
        }
    }
    LogHostLine(options, host, QLatin1String("Return: ") + QLatin1String(kDetectNoResponse));
}

bool RunDetectHelper(const QStringList &arguments, const TDetectOptions &options, int timeoutMs)
{
    const QString program = FindDetectProgram(ProgramFolderOf(options));
    // False when no program is found or it did not start; a program killed at the time-out still
    // gives true.
    return !program.isEmpty() && RunAndEnd(program, arguments, timeoutMs);
}

} // namespace kvl
