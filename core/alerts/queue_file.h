#pragma once
// The file of a persistent alert queue (the mail queue, the webhook queue): one line per
// queued item. An item that comes in is appended, so that it costs the same however long
// the queue is; the file is written whole, atomically, only when items leave, so that a
// crash leaves the old or the new queue and never a part of a line.
#include "foundation/result.h"

#include <QString>
#include <QStringList>

namespace kvl {

class TQueueFile {
public:
    // `what` names the queue in log lines ("Mail queue").
    TQueueFile(QString what = QString()) : m_what(std::move(what)) {}

    void SetPath(const QString &path) { m_path = path; }
    const QString &Path() const { return m_path; }

    // The lines of the file; an empty list when it is missing, an error when it cannot
    // be read. Blank lines carry nothing: they are left out, said in the log, and the
    // file is written whole at the next change, so that it reads back as the queue.
    Result<QStringList> Load();
    // Appends one line. False when it did not, or when the file missed a change (or
    // ends in a part of a line): the caller then writes the whole queue with Save.
    bool Append(const QString &line);
    // Writes the whole queue at once. The queue stays in memory on a failure; the log
    // tells why it did not reach the disk, and the next change writes it whole again.
    bool Save(const QStringList &all);
    // The next change writes the file whole (lines were dropped in memory).
    void MarkForRewrite() { m_needsRewrite = true; }

private:
    QString m_what;
    QString m_path;
    bool m_needsRewrite = false;
};

} // namespace kvl
