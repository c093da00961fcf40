#include "core/alerts/event_log_files.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kvl {

namespace {

QByteArray LineBytes(const QString &line)
{
    return line.toUtf8() + "\r\n";
}

} // namespace

Result<QStringList> LoadEventLogFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return Result<QStringList>::Ok({});
    if (!file.open(QIODevice::ReadOnly))
        return Result<QStringList>::Fail(file.errorString() + QStringLiteral(": ") + path);
    QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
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
        bytes += LineBytes(line);
    if (file.write(bytes) != bytes.size() || !file.commit())
        return Status::Fail(file.errorString() + QStringLiteral(": ") + path);
    return Status::Ok();
}

void TEventLogFiles::Trim(QStringList &lines, const QString &path, int limit)
{
    const qsizetype keep = qMax(limit - 1, 0);
    if (lines.size() <= keep)
        return;
    const qsizetype excess = lines.size() - keep;
    lines.remove(0, excess);
    m_dropped[path] += int(excess);
}

Status TEventLogFiles::Append(QStringList &lines, const QString &path, const QString &line)
{
    lines.append(line);
    const int dropped = m_dropped.value(path);
    if (dropped > 0 && dropped >= qMax<qsizetype>(lines.size() / 2, 1)) {
        const Status written = WriteEventLogFile(path, lines);
        if (written)
            m_dropped.remove(path);
        return written;
    }
    QFile file(path);
    const QByteArray bytes = LineBytes(line);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append) || file.write(bytes) != bytes.size())
        return Status::Fail(file.errorString() + QStringLiteral(": ") + path);
    return Status::Ok();
}

bool TEventLogFiles::Delete(QStringList &lines, const QString &path)
{
    if (!QFileInfo(path).isFile() || !QFile::remove(path))
        return false;
    lines.clear();
    m_dropped.remove(path);
    return true;
}

} // namespace kvl
