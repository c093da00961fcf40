#pragma once
// One weekday schedule or panic list as its grid edits it: a row per entry, the start
// modes a row may choose, and the rules for writing the rows back into the list. The
// grid widget only presents these rows; the day and panic selectors choose the list.
#include "foundation/clock.h"
#include "hostconfig/model/actions_file.h"
#include "hostconfig/model/config_host.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace kvl {

struct TScheduleRow {
    QString Project;            // a name of the project list; empty: none chosen
    int StartMode = 0;          // 0..3 (panic: 0), or 101 + j: after row j
    QString Time = QStringLiteral("00:00");
    bool MayStartLater = false;
    bool Ask = false;
    bool Enabled = true;
};

// An item of a row's start-mode selector: its caption and the mode it stores.
struct TStartModeItem {
    QString Caption;
    int Mode = 0;
};

inline constexpr int ScheduleStartModeCount = 4;

class TScheduleGrid {
public:
    TScheduleGrid(TActionsFile &actions, bool panic) : m_actions(actions), m_panic(panic) {}

    bool Panic() const { return m_panic; }
    // The weekday (1..7) or panic list (0..31) shown; -1 before the first one.
    int Tag() const { return m_tag; }
    const std::vector<TScheduleRow> &Rows() const { return m_rows; }
    int RowCount() const { return int(m_rows.size()); }

    // Stores the shown list, then shows the list `list` (ListScheduleFor,
    // ListScheduleForPanic). `loading`: the editor is filling its controls, nothing is stored.
    bool ShowList(int list, bool loading);
    // StoreCurrentProjectDay / StorePanicProjectList: the rows back into the shown list;
    // rows without a known project are dropped. True also when there is nothing to store.
    bool Store(bool loading);
    // Shows nothing: the rows are dropped without being stored (Reset).
    void Forget();
    // Builds the rows from the shown list again, without storing the current ones.
    void Reload();

    // The start-mode items of a row: the fixed modes, then "after entry j + 1" for every
    // other row j.
    std::vector<TStartModeItem> StartModeItems(int row) const;
    int StartModeItemIndex(int row) const;
    void SetStartModeItem(int row, int item);
    // A time is shown (and offered) only for the fixed modes; may-start-later only for
    // modes 0 and 3. Neither exists in a panic list.
    bool TimeShown(int row) const;
    bool MayStartLaterShown(int row) const;

    void SetProject(int row, const QString &name);
    // Takes hours 00..23 and minutes 00..59 with any one separator; false and no change
    // for any other text.
    bool SetTime(int row, const QString &text);
    void SetMayStartLater(int row, bool on);
    void SetAsk(int row, bool on);
    void SetEnabled(int row, bool on);

    // The new-entry row: first mode, "00:00", enabled, not asked.
    void AddRow();
    // Removes a row; after-entry references to rows above it follow their row. A reference
    // to the removed row keeps its number and is left to the chain check of Save.
    void DeleteRow(int row);

private:
    QStringList &ShownList();
    TScheduleRow &Row(int row) { return m_rows[size_t(row)]; }

    TActionsFile &m_actions;
    bool m_panic;
    int m_tag = -1;
    std::vector<TScheduleRow> m_rows;
};

// The day selector: the locale's long weekday names, Monday first.
QStringList WeekdaySelectorNames();
// The panic selector after its first item: "#n: model (size MB)" per disk of the host, at
// most as many as there are disk panic lists.
QStringList PanicDiskItems(const TConfigHost &host);

// "hh:mm" of a time typed or stored with any one separator; empty when it is no time.
QString NormalizeScheduleTime(const QString &text);

// Removes from a list the entries at the given positions (ascending) and renumbers the
// after-entry references of the others to follow their entries.
void RemoveScheduleEntries(QStringList &list, const QList<int> &positions);

// The day serial (days since 30 December 1899) of the next date of the weekday (1..7).
qint64 NextWeekdaySerial(int weekday, const IClock &clock);
// Whether the schedule is suspended on the next date of the weekday.
bool IsWeekdaySuspended(const QStringList &suspendDays, int weekday, const IClock &clock);
// Adds that date when it is absent, removes it (wherever it stands) when present; sorted.
void ToggleWeekdaySuspended(QStringList &suspendDays, int weekday, const IClock &clock);

} // namespace kvl
