#pragma once
// An agent's project log ("KVLActions.log") as the viewer shows it: one row per logged run
// of a project with its outcome, day, time, project and how it was started.
//
// The file is INI-like text in the agent code page: a section per day (the day number since
// 30 December 1899), an entry per run: key "<project>,..." (with "MANUAL" for a run started
// by hand, "REMOTE" and "[origin]" for one started from afar), value "<code>,<time>,<flag>".
#include "core/jobs/config_exchange.h"
#include "foundation/result.h"

#include <QList>
#include <QString>

namespace kvl {

struct TProjectOutcome {
    QString Text; // empty: no status
    int Image = -1; // index in the main form's image list; -1: none
};
// The status of an outcome code (field 1 of a value) with the flag (field 3).
TProjectOutcome ProjectOutcome(const QString &code, const QString &flag);
// "Scheduled", "Manual" or "Remote (<origin>)" for an entry key.
QString ProjectStartedBy(const QString &key);
// A time of day as the system writes it, in milliseconds; -1 when it is none.
int ProjectTimeOfDay(const QString &text);

struct TProjectLogRow {
    QString Status;
    int Image = -1;
    int Day = 0; // days since 30 December 1899; what the date column sorts on
    QString DateText;
    QString TimeText;
    int TimeMs = -1;
    QString Project;
    QString StartedBy;
};

class TProjectLog {
public:
    static constexpr int ColumnCount = 5;
    static constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

    // Rows in file order: sections, and entries within them, as they come.
    static QList<TProjectLogRow> Parse(const QByteArray &bytes, const QByteArray &codePage);
    // The file's rows; a missing file has none; a file over MaxFileSize or unreadable is
    // an error.
    static Result<QList<TProjectLogRow>> Load(const QString &fileName, const QByteArray &codePage);
    // Order of two rows by a column (0 status, 1 date, 2 time, 3 project, 4 started by),
    // ascending; negative, zero or positive.
    static int Compare(const TProjectLogRow &a, const TProjectLogRow &b, int column);
    // Sorts by the column; direction 1 ascending, -1 descending. Equal rows keep their order.
    static void Sort(QList<TProjectLogRow> &rows, int column, int direction);
    // The sort column kept in the window state, made valid (0 when outside the columns).
    static int ValidColumn(int column) { return column < 0 || column >= ColumnCount ? 0 : column; }
    static int ValidDirection(int direction) { return direction < 0 ? -1 : 1; }
};

} // namespace kvl
