/*
 * Reads and writes event log text files and reads the event code out of a line. LoadEventLogFile
 * decodes the whole file as UTF-8 and splits it on LF, trimming a CR from each line.
 * WriteEventLogFile gathers every line, each ended by EventLogLineBytes, into one buffer and
 * replaces the file through QSaveFile and CommitWhole.
 */
#include "core/model/event_log_file.h"
#include "foundation/save_file.h"
#include "foundation/text_routines.h"

#include <QFile>
#include <QSaveFile>

namespace kvl {

int EventCodeOfLine(QStringView line)
{
    // A line too short to hold both code characters has no code.
    if (line.size() < EventLineCodePos + 2)
        return -1;
    const int high = HexDigitValue(line.at(EventLineCodePos).unicode());
    const int low = HexDigitValue(line.at(EventLineCodePos + 1).unicode());
    // A negative value from either character makes the code -1; for example "1F" gives 1 * 16 + 15
    // = 31.
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool IsDriveChangeLine(QStringView line)
{
    const int code = EventCodeOfLine(line);
    return code == 3 || code == 4;
}

QByteArray EventLogLineBytes(const QString &line)
{
    return line.toUtf8() + "\r\n";
}

Result<QStringList> LoadEventLogFile(const QString &path)
{
    QFile file(path);
    // A missing file is an empty log, not a failure.
    if (!file.exists())
        return Result<QStringList>::Ok({});
    if (!file.open(QIODevice::ReadOnly))
        return Result<QStringList>::Fail(file.errorString() + QStringLiteral(": ") + path);
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    // Splitting "a\nb\n" leaves an empty last piece; only that one is dropped, so "a\n\n" still
    // gives "a" and an empty line.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return Result<QStringList>::Ok(std::move(lines));
}

Status WriteEventLogFile(const QString &path, const QStringList &lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return Status::Fail(file.errorString() + QStringLiteral(": ") + path);
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += EventLogLineBytes(line);
    // On a short write the QSaveFile is never committed, so the file on disk is left as it was.
    if (file.write(bytes) != bytes.size())
        return Status::Fail(file.errorString() + QStringLiteral(": ") + path);
    return CommitWhole(file);
}

} // namespace kvl
