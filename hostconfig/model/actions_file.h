#pragma once
// The agent's actions file: projects, weekday schedules, panic lists, suspended days and
// tool paths, held as the editor's in-memory lists. Saving changes only the keys the
// editor owns; every other section, key and byte stays as it was.
#include "foundation/clock.h"
#include "foundation/result.h"
#include "foundation/scramble.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>

namespace kvl {

inline constexpr char ActionsFileBaseName[] = "KVLActions.ini";
// The copy handed to the agent's action program; loading it never makes it the file
// that is saved later.
inline constexpr char ActionsTempFileName[] = "KVLActions.tmp";
inline constexpr int WeekdayCount = 7;
inline constexpr int PanicListCount = 32;

class TActionsFile {
public:
    explicit TActionsFile(const IClock &clock = SystemClock(), QByteArray codePage = DefaultScrambleCodePage)
        : m_clock(clock), m_codePage(std::move(codePage)) {}

    // Fills every list from the file; a missing file gives empty lists. A file that
    // exists but cannot be read is an error and the lists stay as they were.
    Status LoadKVLActions(const QString &path);
    // Writes the lists into the file at the path, keeping what the editor does not own;
    // on any failure (unreadable file, a character the code page cannot hold, a write
    // error) the file is left as it was.
    Status SaveKVLActions(const QString &path) const;

    const QByteArray &CodePage() const { return m_codePage; }
    const IClock &Clock() const { return m_clock; }
    // Position of the project of that name (without regard to case), -1 when none.
    int FindProject(const QString &name) const;

    QStringList ProjectList;                          // "name=value" lines in file order
    std::array<QStringList, WeekdayCount> ScheduleLists; // [0] Monday .. [6] Sunday
    std::array<QStringList, PanicListCount> PanicLists;
    QStringList SuspendDays;                          // day serials as text, sorted
    QString NeroPath, RarPath, SevenZipPath;          // the tool command lines
    QString CopyExclusions;
    QString ActionsFileName;

private:
    const IClock &m_clock;
    QByteArray m_codePage;
    QString m_loadedExclusions;
};

// Splits a stored list value into its entries, after enclosing a value that neither
// begins nor ends with a double quote (an INI writer may have stripped the outer ones).
QStringList SplitActionList(const QString &value);
QString JoinActionList(const QStringList &entries);
// Suspend days in day order (a serial of another length must not sort out of it as text).
void SortSuspendDays(QStringList &days);

} // namespace kvl
