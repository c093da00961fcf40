#pragma once
// The state behind the action page: which project the parameter pages hold, what every
// page shows, whether the lists differ from the host's actions file, and the operations
// of the page's buttons. The pages write each change here at once, so storing a project
// composes its line from this state alone; questions are asked through callbacks.
#include "foundation/clock.h"
#include "foundation/result.h"
#include "hostconfig/model/actions_file.h"
#include "hostconfig/model/editor_rules.h"
#include "hostconfig/model/project_line.h"
#include "hostconfig/model/schedule_grid.h"

#include <QList>
#include <QPair>
#include <QString>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace kvl {

// The parameter pages: types 0 to 3 have page = type, types 4 and above type - 1 (the
// archivers share a page).
inline constexpr int ProjectPageCount = 11;
int ProjectPageOfType(int type);

// The burn speeds offered; stored without the " X".
const QStringList &BurnSpeedItems();

// An enabled entry that starts after an entry that is not enabled.
struct TChainBreak {
    bool Panic = false;
    int List = 0;       // weekday 1..7 or panic list 0..31
    QString Project;
};

enum class TToolKind { Nero, Rar, SevenZip };

class TProjectEditor {
public:
    TProjectEditor(TActionsFile &actions, const IClock &clock, QString opticalDriveLetters);

    TActionsFile &Actions() { return m_actions; }
    TScheduleGrid &Schedule() { return m_schedule; }
    TScheduleGrid &PanicGrid() { return m_panic; }

    bool ProjectsModified = false;
    bool ProjectLoading = false;
    // The dialog refills the burn drives and the disk list: their changes are not the user's.
    bool PageFilling = false;
    // 1 when Save found a broken chain and the user chose to look at it.
    int SaveMark = 0;

    // The project whose values the pages hold; -1 for none.
    int ShownIndex() const { return m_shown; }
    QStringList ProjectNames() const;

    // --- what the pages show ---
    int Type() const { return m_values.Type; }
    // The type selector: the type's page is shown; the other pages keep their values.
    void SetType(int type);
    const TProjectValues &Values() const { return m_values; }
    void SetComment(const QString &text);
    void SetCommand(const QString &text);
    void SetHide(bool on);
    // A pair of a page (key in capitals); flags "1"/"0".
    QString PageValue(int page, const QString &key) const;
    bool PageFlag(int page, const QString &key) const { return PageValue(page, key) == QLatin1String("1"); }
    void SetPageValue(int page, const QString &key, const QString &value);
    void SetPageFlag(int page, const QString &key, bool on);
    const QList<TRegistryItem> &RegistryItems() const { return m_values.RegistryItems; }
    void AddRegistryItem(const TRegistryItem &item);
    void ReplaceRegistryItem(int index, const TRegistryItem &item);
    void RemoveRegistryItem(int index);
    // The self-test page's disks, rebuilt on every visit of the page.
    const std::vector<TSelfTestDisk> &Disks() const { return m_disks; }
    void RefillDisks(const TConfigHost &host);
    void SetDiskChecked(int row, bool on);
    // The folder-copy page's rows (DisplayTransferFoldersForProject).
    QList<QPair<QString, QString>> TransferFolders() const { return m_transferFolders; }
    void SetBurnDriveEntries(const QStringList &entries) { m_burnDrives = entries; }

    // Sets ProjectsModified unless the controls are being filled.
    void Changed();

    // --- operations ---
    // Fills the pages for the project at the clamped index; -1 with no projects.
    int UpdateActionConfig(int index);
    // The project selector changed: the shown project is stored, then the one at the index
    // shown. False when it cannot be shown (no valid index, a type not offered): the pages
    // keep the previous project.
    bool ShowProject(int index);
    // Writes the pages into the shown project's line, only when the user changed that
    // project: a line merely shown stays as stored. Values the user did not change are
    // written as the line held them, also those the controls cannot show.
    bool StoreCurrentProject();
    // New: the name typed, "=", quotes and commas replaced by "-", trimmed; the index of the
    // new project, or an error for an empty name or one already used (any case).
    Result<int> NewProject(const QString &typed);
    // The schedule and panic entries that start the project (by name, any case).
    int CountReferences(int index) const;
    // Delete: `confirm` is asked with the count when entries use the project; false keeps
    // everything. The entries are removed with the project; the grids show the lists again.
    bool DeleteProject(int index, const std::function<bool(int count)> &confirm);
    // Stores the shown weekday, project and panic list.
    bool StoreAll();
    // The first enabled entry of the weekdays, then the panic lists, that starts after an
    // entry that is not enabled.
    std::optional<TChainBreak> FindChainBreak() const;
    // Save: stores everything; `lookAt` is asked about a broken chain (true sets the save
    // mark); `askTool` is asked for each project whose tool path is empty (the path to store;
    // false leaves it empty); then writes the host's actions file. The grids show their
    // lists again. An error keeps the lists marked modified.
    Status Save(const std::function<bool(const TChainBreak &)> &lookAt,
                const std::function<bool(TToolKind, QString &path)> &askTool);
    // Reset: the lists as in the host's actions file; the first project and the given
    // weekday and panic list shown again.
    Status Reset(int weekday, int panicList);

    // The suspend box of the shown weekday: the next date of that weekday among the
    // suspended days. Toggling does not mark the lists modified.
    bool WeekdaySuspended(int weekday) const;
    void ToggleSuspend(int weekday);

    // The settings run: everything stored and the lists written to the temporary file.
    Status WriteSettingsFile(const QString &tempPath);
    // The program's end: with exit code 0 and a temporary file that loads, the lists are
    // taken from it and the selected project shown again. The file is deleted either way.
    // True when the lists were taken.
    bool AfterProjectConfig(int exitCode, const QString &tempPath, int selectedIndex);

private:
    // A change by the user to the shown project; `key` names the pair of a page.
    void Edited(int page = -1, const QString &key = QString());
    bool WasEdited(int page, const QString &key) const;
    // The self-test disks to store: the ones checked, and those of the stored line that
    // the host does not report now.
    QString DisksToStore(int page) const;
    void ResetPages();
    void FillPage(const QString &line);
    void ShowGridsAgain();
    QString &ToolPath(TToolKind kind);

    TActionsFile &m_actions;
    const IClock &m_clock;
    QString m_opticalDriveLetters;
    QStringList m_burnDrives;
    TScheduleGrid m_schedule;
    TScheduleGrid m_panic;
    int m_shown = -1;
    TProjectValues m_values;   // Name, Type, Comment, Command, Hide, RegistryItems
    bool m_shownEdited = false;
    QStringList m_editedKeys;  // "page/KEY" of the pairs the user changed
    // The page of the shown project's stored type and its pairs as the line gave them,
    // before the controls made them showable (a speed not offered, disks not present).
    int m_storedPage = -1;
    QList<QPair<QString, QString>> m_storedPairs;
    std::array<QList<QPair<QString, QString>>, ProjectPageCount> m_pages;
    std::vector<TSelfTestDisk> m_disks;
    QList<QPair<QString, QString>> m_transferFolders;
};

// The line's folder-copy rows: the COPY entries of its field 3.
QList<QPair<QString, QString>> DisplayTransferFoldersForProject(const QString &line);

// The registry roots in the order of the registry item dialog's selector.
const QStringList &RegistryRootNames();
// The selector position of a root name; any name not known gives HKEY_LOCAL_MACHINE.
int RootKeyNameToIndex(const QString &name);

} // namespace kvl
