/*
 * Reads, rewrites and appends the lines of a queue file, tracking in m_needsRewrite whether the
 * file on disk still matches the last whole save. Load and Save set or clear the flag, and Append
 * refuses while it is set, so the caller falls back to a whole Save.
 */
#include "core/alerts/queue_file.h"

#include "foundation/log.h"
#include "foundation/save_file.h"

#include <QFile>
#include <QSaveFile>

namespace kvl {

Result<QStringList> TQueueFile::Load()
{
    QFile file(m_path);
    // A missing file is an empty queue, not an error.
    if (!file.exists())
        return Result<QStringList>::Ok({});
    if (!file.open(QIODevice::ReadOnly))
        return Result<QStringList>::Fail(QStringLiteral("Cannot read %1: %2").arg(m_path, file.errorString()));
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    // A last line without a line break may have been cut short, so the file is marked for a whole
    // rewrite before any append.
    m_needsRewrite = !text.isEmpty() && !text.endsWith(QLatin1Char('\n'));
    // hasLines guards the split, which would yield one empty string for empty text and count it as
    // a blank line.
    const bool hasLines = !text.isEmpty();
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    QStringList lines;
    int blank = 0;
    if (hasLines) {
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (line.trimmed().isEmpty())
                ++blank;
            else
                lines.append(line);
        }
    }
    if (blank > 0) {
        WriteLog(QStringLiteral("%1 %2: %3 blank line(s) left out").arg(m_what, m_path).arg(blank));
        m_needsRewrite = true;
    }
    return Result<QStringList>::Ok(lines);
}

bool TQueueFile::Save(const QStringList &all)
{
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly)) {
        WriteLog(QStringLiteral("Cannot write %1: %2").arg(m_path, file.errorString()));
        m_needsRewrite = true;
        return false;
    }
    QByteArray data;
    for (const QString &line : all)
        data += line.toUtf8() + "\r\n";
    file.write(data);
    if (const Status saved = CommitWhole(file); !saved) {
        WriteLog(saved.Error());
        m_needsRewrite = true;
        return false;
    }
    m_needsRewrite = false;
    return true;
}

bool TQueueFile::Append(const QString &line)
{
    if (m_needsRewrite)
        return false;
    QFile file(m_path);
    const QByteArray bytes = line.toUtf8() + "\r\n";
    // Unbuffered: nothing is left to be written at the close after a failure.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        return false;
    // The size before writing lets a short write be undone by truncating back to it.
    const qint64 before = file.size();
    if (file.write(bytes) == bytes.size())
        return true;
    // No piece of a line stays behind; the whole save that follows tells of the failure.
    file.resize(before);
    return false;
}

} // namespace kvl
