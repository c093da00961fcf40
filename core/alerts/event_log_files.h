#pragma once
// Event log files kept in step with their lists of lines. A new line is appended to its
// file; the file is written whole only once the lines dropped from the front of its list
// amount to half the list, so that an event costs the same however long the log is. Until
// then the file holds those older lines before the list's lines; a reader keeps the newest.
#include "foundation/result.h"

#include <QHash>
#include <QString>
#include <QStringList>

namespace kvl {

// The lines of a text file the server or the user wrote (an event log, the custom alert
// text); empty when it is missing. Lines end with LF or CR LF.
Result<QStringList> LoadEventLogFile(const QString &path);
// The lines written whole (UTF-8, each ended by CR LF), replacing the file at once.
Status WriteEventLogFile(const QString &path, const QStringList &lines);

class TEventLogFiles {
public:
    // Drops the oldest lines while the list holds `limit` lines or more (a limit below 0
    // counts as 0).
    void Trim(QStringList &lines, const QString &path, int limit);
    // Adds the line to the list, then to the file.
    Status Append(QStringList &lines, const QString &path, const QString &line);
    // Deletes the file when it exists; the list is emptied only when that worked.
    // False when the file is missing or could not be deleted.
    bool Delete(QStringList &lines, const QString &path);
    // The file is gone or was written elsewhere: it no longer holds dropped lines.
    void Forget(const QString &path) { m_dropped.remove(path); }

private:
    // Per file: lines it still holds before the first line of its list.
    QHash<QString, int> m_dropped;
};

} // namespace kvl
