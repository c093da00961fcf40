/*
 * Converts one stored weekday schedule or panic list of text entries into rows a grid can edit,
 * and writes the rows back. ShowList first stores the rows of the list shown so far, then changes
 * m_tag, and Reload parses the newly chosen list; Store composes one entry per row that has a
 * known project and replaces the shown list in the actions file. Start modes below
 * ChainedStartMode are fixed modes, and ChainedStartMode + j points at row j of the same list, so
 * removing rows or entries renumbers those references. Free helpers build the selector captions,
 * normalise typed times and map a weekday to the day serial kept in the suspend list.
 */
#include "hostconfig/model/schedule_grid.h"

#include "foundation/lang_text.h"
#include "foundation/system_info.h"
#include "foundation/text_routines.h"
#include "hostconfig/model/hdd_lists.h"
#include "hostconfig/model/project_line.h"

#include <QLocale>
#include <QRegularExpression>

namespace kvl {

namespace {

// Captions of the schedule's start modes 0..3, of the panic list's only mode, and of the
// "after entry" items.
constexpr int kScheduleModeTexts[ScheduleStartModeCount] = {100520, 100521, 100613, 100614};
constexpr int kPanicModeText = 100616;
constexpr int kAfterEntryText = 100615;

// Modes from ChainedStartMode up refer to another entry of the same list; modes below it are fixed
// modes.
bool IsAfterEntry(int mode)
{
    return mode >= ChainedStartMode;
}

// A panic list offers only mode 0; a weekday schedule offers modes 0 to ScheduleStartModeCount -
// 1.
int FixedModeCount(bool panic)
{
    return panic ? 1 : ScheduleStartModeCount;
}

} // namespace

QStringList WeekdaySelectorNames()
{
    // 15 May 2006 was a Monday.
    QStringList names;
    // Index d uses 15 + d May, so index 0 gives the Monday name and index 6 the Sunday name;
    // ShowDay turns index d into weekday tag d + 1.
    for (int day = 0; day < WeekdayCount; ++day)
        names << ProperCase(QLocale().toString(QDate(2006, 5, 15 + day), QStringLiteral("dddd")), false);
    return names;
}

QStringList PanicDiskItems(const TConfigHost &host)
{
    QStringList items;
    for (const TDiskRow &row : MakeDiskRows(host)) {
        // The panic selector's first item is not a disk, so at most PanicListCount - 1 disk items
        // are added, one for each panic list 1 and up.
        if (items.size() == PanicListCount - 1)
            break;
        items << QLatin1Char('#') + QString::number(row.DiskNumber) + QStringLiteral(": ") + row.Name;
    }
    return items;
}

QString NormalizeScheduleTime(const QString &text)
{
    // Accepts one or two hour digits, exactly one non-digit separator and two minute digits, with
    // optional whitespace around them. For example " 7.05 " gives "07:05", while "7:5" and "24:00"
    // give an empty string.
    static const QRegularExpression time(QStringLiteral("^\\s*(\\d{1,2})\\D(\\d{2})\\s*$"));
    const QRegularExpressionMatch match = time.match(text);
    if (!match.hasMatch())
        return QString();
    const int hours = match.captured(1).toInt();
    const int minutes = match.captured(2).toInt();
    if (hours > 23 || minutes > 59)
        return QString();
    return QStringLiteral("%1:%2").arg(hours, 2, 10, QLatin1Char('0')).arg(minutes, 2, 10, QLatin1Char('0'));
}

QStringList &TScheduleGrid::ShownList()
{
    // Weekday tags start at 1, so tag 1 is ScheduleLists[0]; panic tags index PanicLists directly.
    // Only call this when m_tag >= 0.
    return m_panic ? m_actions.PanicLists[size_t(m_tag)] : m_actions.ScheduleLists[size_t(m_tag - 1)];
}

bool TScheduleGrid::ShowList(int list, bool loading)
{
    // Stores before m_tag changes, because ShownList picks the target list from m_tag.
    const bool stored = Store(loading);
    const int lowest = m_panic ? 0 : 1;
    const int highest = m_panic ? PanicListCount - 1 : WeekdayCount;
    // An out-of-range list leaves nothing shown: Reload clears the rows, and a later Store writes
    // nothing.
    m_tag = list >= lowest && list <= highest ? list : -1;
    Reload();
    return stored;
}

void TScheduleGrid::Reload()
{
    m_rows.clear();
    if (m_tag < 0)
        return;
    const QStringList &entries = ShownList();
    const int count = int(entries.size());
    for (int i = 0; i < count; ++i) {
        const TScheduleEntry entry = ParseScheduleEntry(entries[i]);
        TScheduleRow row;
        row.Project = entry.Project;
        // A mode the row's selector does not offer (past the list, the row itself, 4 to
        // 100, a second panic mode) shows the first one.
        const int target = entry.StartMode - ChainedStartMode;
        // In a list of 3 entries, row 1 with mode ChainedStartMode + 1 points at itself and falls
        // back to mode 0. Mode ChainedStartMode + 2 on the same row is kept.
        if (IsAfterEntry(entry.StartMode) ? target < count && target != i
                                          : entry.StartMode >= 0 && entry.StartMode < FixedModeCount(m_panic))
            row.StartMode = entry.StartMode;
        const QString time = NormalizeScheduleTime(entry.Time);
        // A stored time that does not normalise is shown as stored, not replaced.
        row.Time = time.isEmpty() ? entry.Time : time;
        row.MayStartLater = entry.MayStartLater;
        row.Ask = entry.Ask;
        row.Enabled = entry.Enabled;
        m_rows.push_back(row);
    }
}

bool TScheduleGrid::Store(bool loading)
{
    // A list shown without rows is stored too: its last entry was deleted.
    if (loading || m_tag < 0)
        return true;
    QStringList entries;
    for (const TScheduleRow &row : m_rows) {
        // A row is dropped when its project is empty or no longer in the project list.
        if (row.Project.isEmpty() || m_actions.FindProject(row.Project) < 0)
            continue;
        TScheduleEntry entry;
        entry.Project = row.Project;
        entry.StartMode = row.StartMode;
        // Panic lists offer neither a time nor may-start-later, so fixed values are written for
        // them.
        entry.Time = m_panic ? QStringLiteral("00:00") : row.Time;
        entry.MayStartLater = !m_panic && row.MayStartLater;
        entry.Ask = row.Ask;
        entry.Enabled = row.Enabled;
        entries << ComposeScheduleEntry(entry);
    }
    // Replaces the list in the actions file, including with an empty list when every row was
    // dropped.
    ShownList() = entries;
    return true;
}

void TScheduleGrid::Forget()
{
    m_tag = -1;
    m_rows.clear();
}

std::vector<TStartModeItem> TScheduleGrid::StartModeItems(int row) const
{
    std::vector<TStartModeItem> items;
    if (m_panic)
        items.push_back({LangText(kPanicModeText), 0});
    else
        for (int mode = 0; mode < ScheduleStartModeCount; ++mode)
            items.push_back({LangText(kScheduleModeTexts[mode]), mode});
    // Each other row j gives mode ChainedStartMode + j, captioned with its 1-based number. For row
    // 1 of 3, the items after the fixed modes are "after entry 1" (j = 0) and "after entry 3" (j =
    // 2).
    for (int j = 0; j < RowCount(); ++j)
        if (j != row)
            items.push_back({LangText(kAfterEntryText) + QLatin1Char(' ') + QString::number(j + 1),
                             ChainedStartMode + j});
    return items;
}

int TScheduleGrid::StartModeItemIndex(int row) const
{
    const std::vector<TStartModeItem> items = StartModeItems(row);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Mode == m_rows[size_t(row)].StartMode)
            return int(i);
    // A mode with no item selects the first item.
    return 0;
}

void TScheduleGrid::SetStartModeItem(int row, int item)
{
    const std::vector<TStartModeItem> items = StartModeItems(row);
    if (item >= 0 && size_t(item) < items.size())
        Row(row).StartMode = items[size_t(item)].Mode;
}

bool TScheduleGrid::TimeShown(int row) const
{
    return !m_panic && !IsAfterEntry(m_rows[size_t(row)].StartMode);
}

bool TScheduleGrid::MayStartLaterShown(int row) const
{
    const int mode = m_rows[size_t(row)].StartMode;
    return !m_panic && (mode == 0 || mode == 3);
}

void TScheduleGrid::SetProject(int row, const QString &name)
{
    Row(row).Project = name;
}

bool TScheduleGrid::SetTime(int row, const QString &text)
{
    const QString time = NormalizeScheduleTime(text);
    if (time.isEmpty())
        return false;
    Row(row).Time = time;
    return true;
}

void TScheduleGrid::SetMayStartLater(int row, bool on)
{
    Row(row).MayStartLater = on;
}

void TScheduleGrid::SetAsk(int row, bool on)
{
    Row(row).Ask = on;
}

void TScheduleGrid::SetEnabled(int row, bool on)
{
    Row(row).Enabled = on;
}

void TScheduleGrid::AddRow()
{
    m_rows.push_back(TScheduleRow());
}

void TScheduleGrid::DeleteRow(int row)
{
    if (row < 0 || row >= RowCount())
        return;
    m_rows.erase(m_rows.begin() + row);
    // Deleting row 1 turns ChainedStartMode + 3 into ChainedStartMode + 2. ChainedStartMode + 1,
    // the deleted row itself, is not greater and stays.
    for (TScheduleRow &other : m_rows)
        if (other.StartMode > ChainedStartMode + row)
            --other.StartMode;
}

void RemoveScheduleEntries(QStringList &list, const QList<int> &positions)
{
    QStringList kept;
    for (int i = 0; i < list.size(); ++i) {
        if (positions.contains(i))
            continue;
        TScheduleEntry entry = ParseScheduleEntry(list[i]);
        if (IsAfterEntry(entry.StartMode)) {
            const int target = entry.StartMode - ChainedStartMode;
            // A reference to an entry that is itself removed is kept unchanged.
            if (positions.contains(target)) {
                kept << list[i];
                continue;
            }
            int removedBefore = 0;
            // With positions {1, 3} and target 4, two removed entries lie before it, so the
            // reference becomes ChainedStartMode + 2.
            for (int removed : positions)
                removedBefore += removed < target;
            if (removedBefore > 0) {
                entry.StartMode -= removedBefore;
                kept << ComposeScheduleEntry(entry);
                continue;
            }
        }
        kept << list[i];
    }
    list = kept;
}

qint64 NextWeekdaySerial(int weekday, const IClock &clock)
{
    // Counts days from 30 December 1899; for example, 1 January 1900 gives 2.
    return QDate(1899, 12, 30).daysTo(NextWeekdayDate(weekday, clock));
}

bool IsWeekdaySuspended(const QStringList &suspendDays, int weekday, const IClock &clock)
{
    // The suspend list holds serials as decimal text, so the match is on that text.
    return suspendDays.contains(QString::number(NextWeekdaySerial(weekday, clock)));
}

void ToggleWeekdaySuspended(QStringList &suspendDays, int weekday, const IClock &clock)
{
    const QString day = QString::number(NextWeekdaySerial(weekday, clock));
    if (suspendDays.contains(day))
        suspendDays.removeAll(day);
    else
        suspendDays << day;
    SortSuspendDays(suspendDays);
}

} // namespace kvl
