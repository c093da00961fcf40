/*
 * Keeps each event log file in step with its list of lines. Trim counts the lines it drops per
 * path, and Append uses that count to choose between appending one line and rewriting the whole
 * file.
 */
#include "core/alerts/event_log_files.h"

#include "foundation/save_file.h"

#include <QFile>
#include <QFileInfo>

namespace kvl {

void TEventLogFiles::Trim(QStringList &lines, const QString &path, int limit)
{
    // The list is cut to limit - 1 lines so that the next Append reaches the limit. For example,
    // with limit 5 and 7 lines, 3 are dropped and the path's count grows by 3.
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
    // Rewrites the file once the dropped count reaches half the list, or at least 1. For example,
    // 5 dropped with 10 lines triggers a rewrite, while 4 dropped does not.
    if (dropped > 0 && dropped >= qMax<qsizetype>(lines.size() / 2, 1)) {
        const Status written = WriteEventLogFile(path, lines);
        // The count is kept when the rewrite fails, so the next Append tries again.
        if (written)
            m_dropped.remove(path);
        return written;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Append))
        return Status::Fail(file.errorString() + QStringLiteral(": ") + path);
    if (!AppendOnOwnLine(file, EventLogLineBytes(line), QByteArrayLiteral("\r\n")))
        return Status::Fail(file.errorString() + QStringLiteral(": ") + path);
    return Status::Ok();
}

bool TEventLogFiles::Delete(QStringList &lines, const QString &path)
{
    // A missing file or a failed remove leaves both the list and the dropped count as they were.
    if (!QFileInfo(path).isFile() || !QFile::remove(path))
        return false;
    lines.clear();
    m_dropped.remove(path);
    return true;
}

} // namespace kvl
