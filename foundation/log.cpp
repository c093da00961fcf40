#include "foundation/log.h"

#include "foundation/clock.h"
#include "foundation/data_folder.h"
#include "foundation/save_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLocale>
#include <QMutex>
#include <QSaveFile>
#include <atomic>

namespace kvl {

namespace {

// One lock for every log file: the size test, the trimming and the append of one call
// must not interleave with any other writer.
Q_CONSTINIT QMutex g_logLock;
std::atomic<const IClock *> g_logClock{nullptr};

const QByteArray kLineEnd = QByteArrayLiteral("\r\n");

// Logs that were trimmed keep at least this many lines untouched.
constexpr int kMinLinesToTrim = 100;
// Large logs keep their first lines (the start of a run) and drop the ones after them.
constexpr int kKeptHeadLines = 500;
constexpr int kKeepHeadFromKB = 1000;

// The first character of a format that is neither a letter nor a quote: the locale's
// separator between the fields of a date or a time.
QChar FormatSeparator(const QString &format, QChar fallback)
{
    for (const QChar c : format)
        if (!c.isLetter() && c != QLatin1Char('\'') && !c.isSpace())
            return c;
    return fallback;
}

QByteArray BuildLine(const QString &text)
{
    if (text.startsWith(QLatin1Char(':')))
        return text.mid(1).toUtf8();
    const QString stamp = LogTimeStamp(g_logClock.load() ? g_logClock.load()->Now() : SystemClock().Now());
    if (text.startsWith(QLatin1Char(',')))
        return (stamp + text).toUtf8();
    return (stamp + QStringLiteral("  ") + text).toUtf8();
}

QList<QByteArray> SplitLines(const QByteArray &data)
{
    QList<QByteArray> lines = data.split('\n');
    if (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    for (QByteArray &line : lines)
        if (line.endsWith('\r'))
            line.chop(1);
    return lines;
}

// The inner step of WriteLog for a file at or over its limit; runs under the log lock.
bool TrimLogAndAppend(const QString &path, const QByteArray &line, int limitKB)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QList<QByteArray> lines = SplitLines(in.readAll());
    in.close();

    if (lines.size() >= kMinLinesToTrim) {
        const qint64 limit = qint64(limitKB) * 1024;
        qint64 size = 0;
        for (const QByteArray &l : lines)
            size += l.size() + kLineEnd.size();
        // Each dropped line counts with its line end, so only as many lines go as the
        // limit needs. The newest old line always stays: lines longer than the limit
        // must not leave a log that holds nothing but the line just written.
        while (size > limit && lines.size() > 1) {
            const int index = (limitKB >= kKeepHeadFromKB && lines.size() > kKeptHeadLines + 1) ? kKeptHeadLines : 0;
            size -= lines.at(index).size() + kLineEnd.size();
            lines.removeAt(index);
        }
    }
    lines.append(line);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    for (const QByteArray &l : std::as_const(lines)) {
        out.write(l);
        out.write(kLineEnd);
    }
    return CommitWhole(out).IsOk();
}

} // namespace

QString LogTimeStamp(const QDateTime &time)
{
    const QLocale locale = QLocale::system();
    const QChar date = FormatSeparator(locale.dateFormat(QLocale::ShortFormat), QLatin1Char('/'));
    const QChar clock = FormatSeparator(locale.timeFormat(QLocale::ShortFormat), QLatin1Char(':'));
    const QDate d = time.date();
    const QTime t = time.time();
    return QStringLiteral("%1%2%3%2%4  %5%6%7%6%8.%9")
        .arg(d.day(), 2, 10, QLatin1Char('0'))
        .arg(date)
        .arg(d.month(), 2, 10, QLatin1Char('0'))
        .arg(d.year(), 4, 10, QLatin1Char('0'))
        .arg(t.hour(), 2, 10, QLatin1Char('0'))
        .arg(clock)
        .arg(t.minute(), 2, 10, QLatin1Char('0'))
        .arg(t.second(), 2, 10, QLatin1Char('0'))
        .arg(t.msec(), 3, 10, QLatin1Char('0'));
}

void SetLogClock(const IClock *clock)
{
    g_logClock.store(clock);
}

bool WriteLog(const QString &text, const QString &fileName, int limitKB)
{
    QString path = fileName.isEmpty() ? QString::fromLatin1(kDefaultLogFile) : fileName;
    if (QDir::isRelativePath(path))
        path = GetDataFolder() + path;

    QMutexLocker locker(&g_logLock);
    const QByteArray line = BuildLine(text);
    QFile file(path);
    if (file.exists() && limitKB >= 0 && file.size() >= qint64(limitKB) * 1024)
        return TrimLogAndAppend(path, line, limitKB);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    return AppendOnOwnLine(file, line + kLineEnd, kLineEnd);
}

} // namespace kvl
