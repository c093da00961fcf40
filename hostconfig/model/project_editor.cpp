/*
 * Edits the actions file's projects one at a time and keeps the schedule and panic grids in step
 * with the project list. ShowProject stores the shown project, resets every page to empty defaults
 * and fills the page of the selected project's type from its line. The setters mark the shown
 * project edited and record which page keys changed, while ProjectLoading and PageFilling hold
 * back these marks while the editor fills controls itself. StoreCurrentProject writes an edited
 * project back and keeps the stored values of keys the user did not touch. Save, WriteSettingsFile
 * and DeleteProject first move the grids' rows into the lists.
 */
#include "hostconfig/model/project_editor.h"

#include "foundation/fields.h"
#include "foundation/lang_text.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace kvl {

namespace {

using Pairs = QList<QPair<QString, QString>>;

const QString kDisks = QStringLiteral("DISKS");

int TypeOfPage(int page)
{
    // Pages skip one type after ProjectRarArchive: up to it, page and type are equal, beyond it
    // the type is page + 1. ProjectPageOfType is the inverse.
    return page <= ProjectRarArchive ? page : page + 1;
}

void Override(Pairs &pairs, const QString &key, const QString &value)
{
    // Sets every pair with the key; a key the defaults do not hold is not added.
    for (auto &pair : pairs)
        if (pair.first == key)
            pair.second = value;
}

// What a page shows when it does not belong to the shown project; a type chosen later
// starts from this.
Pairs EmptyPagePairs(int page, const QStringList &burnDrives)
{
    Pairs pairs = ProjectPairDefaults(TypeOfPage(page));
    switch (TypeOfPage(page)) {
    case ProjectBurnDisc:
        // The first optical drive entry, or an empty string when the host has no optical drive.
        Override(pairs, QStringLiteral("DRIVE"), burnDrives.value(0));
        break;
    case ProjectWakeComputer:
        Override(pairs, QStringLiteral("WAIT"), QStringLiteral("1"));
        break;
    case ProjectEmailFiles:
        Override(pairs, QStringLiteral("MAILSIZE"), QStringLiteral("0"));
        break;
    case ProjectFtpUpload:
        Override(pairs, QStringLiteral("FTPPORT"), QStringLiteral("21"));
        break;
    case ProjectDiskSelfTest:
        Override(pairs, kDisks, QString());
        break;
    default:
        break;
    }
    return pairs;
}

QString ValueText(const QString &line)
{
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Everything after the first '='; a line without '=' gives an empty value.
    return eq >= 0 ? line.mid(eq + 1) : QString();
}

// The options field the agent's action program wrote as the last field.
QString StoredOptions(const QString &line)
{
    const QString value = ValueText(line);
    // The last field counts as options only when "OPTIONS" starts within its first nine
    // characters; otherwise nothing is carried over.
    const QString last = GetField(value, CountFields(value));
    const qsizetype at = last.indexOf(QLatin1String("OPTIONS"));
    return at >= 0 && at < 9 ? last : QString();
}

QString SameName(const QString &name)
{
    // Project names compare trimmed and upper-cased.
    return name.trimmed().toUpper();
}

QList<int> EntriesOf(const QStringList &list, const QString &name)
{
    QList<int> positions;
    // Indexes, in list order, of the entries whose first field names the project.
    for (int i = 0; i < list.size(); ++i)
        if (SameName(GetField(list[i], 1)) == SameName(name))
            positions << i;
    return positions;
}

// The project of the first enabled entry that starts after an entry that is not enabled.
std::optional<QString> BrokenChainIn(const QStringList &list)
{
    for (const QString &text : list) {
        const TScheduleEntry entry = ParseScheduleEntry(text);
        // A start mode at or above ChainedStartMode is read as the index of another entry in the
        // same list; targets outside the list are skipped.
        const int target = entry.StartMode - ChainedStartMode;
        if (entry.Enabled && target >= 0 && target < list.size() && !ParseScheduleEntry(list[target]).Enabled)
            return entry.Project;
    }
    return std::nullopt;
}

} // namespace

int ProjectPageOfType(int type)
{
    return type <= ProjectRarArchive ? type : type - 1;
}

const QStringList &BurnSpeedItems()
{
    static const QStringList items = {QStringLiteral("1 X"),  QStringLiteral("2 X"),  QStringLiteral("4 X"),
                                      QStringLiteral("6 X"),  QStringLiteral("8 X"),  QStringLiteral("10 X"),
                                      QStringLiteral("12 X"), QStringLiteral("16 X"), QStringLiteral("24 X"),
                                      QStringLiteral("32 X"), QStringLiteral("40 X"), QStringLiteral("48 X"),
                                      QStringLiteral("64 X")};
    return items;
}

TProjectEditor::TProjectEditor(TActionsFile &actions, const IClock &clock, QString opticalDriveLetters)
    : m_actions(actions),
      m_clock(clock),
      m_opticalDriveLetters(std::move(opticalDriveLetters)),
      m_burnDrives(BurnDriveEntries(m_opticalDriveLetters)),
      m_schedule(actions, false),
      m_panic(actions, true)
{
    // Every page gets its default pairs before any project is shown, so PageValue finds keys on
    // all pages.
    ResetPages();
}

QStringList TProjectEditor::ProjectNames() const
{
    QStringList names;
    for (const QString &line : m_actions.ProjectList)
        names << ProjectLineName(line);
    return names;
}

void TProjectEditor::Changed()
{
    // Changes made while a project loads or a page fills come from the editor itself and do not
    // count as modifications.
    if (!ProjectLoading && !PageFilling)
        ProjectsModified = true;
}

void TProjectEditor::Edited(int page, const QString &key)
{
    if (ProjectLoading || PageFilling)
        return;
    // Keys are recorded once each as "page/key", such as "3/SPEED". An empty key marks the project
    // edited without recording a key, so the stored values of every page key still win when it is
    // stored.
    m_shownEdited = true;
    if (!key.isEmpty()) {
        const QString edited = QString::number(page) + QLatin1Char('/') + key;
        if (!m_editedKeys.contains(edited))
            m_editedKeys << edited;
    }
    Changed();
}

bool TProjectEditor::WasEdited(int page, const QString &key) const
{
    return m_editedKeys.contains(QString::number(page) + QLatin1Char('/') + key);
}

void TProjectEditor::SetType(int type)
{
    // Types outside the editable range, and the current type, change nothing and leave no edit
    // mark.
    if (type < 0 || type >= EditableProjectTypeCount || type == m_values.Type)
        return;
    m_values.Type = type;
    Edited();
}

void TProjectEditor::SetComment(const QString &text)
{
    m_values.Comment = text;
    Edited();
}

void TProjectEditor::SetCommand(const QString &text)
{
    m_values.Command = text;
    Edited();
}

void TProjectEditor::SetHide(bool on)
{
    m_values.Hide = on;
    Edited();
}

QString TProjectEditor::PageValue(int page, const QString &key) const
{
    // The page index is used without a check and must lie in 0 to ProjectPageCount - 1.
    for (const auto &pair : m_pages[size_t(page)])
        if (pair.first == key)
            return pair.second;
    return QString();
}

void TProjectEditor::SetPageValue(int page, const QString &key, const QString &value)
{
    // Only keys the page already holds take the value, but the key is recorded as edited either
    // way.
    Override(m_pages[size_t(page)], key, value);
    Edited(page, key);
}

void TProjectEditor::SetPageFlag(int page, const QString &key, bool on)
{
    SetPageValue(page, key, on ? QStringLiteral("1") : QStringLiteral("0"));
}

void TProjectEditor::AddRegistryItem(const TRegistryItem &item)
{
    m_values.RegistryItems.append(item);
    Edited();
}

void TProjectEditor::ReplaceRegistryItem(int index, const TRegistryItem &item)
{
    if (index < 0 || index >= m_values.RegistryItems.size())
        return;
    m_values.RegistryItems[index] = item;
    Edited();
}

void TProjectEditor::RemoveRegistryItem(int index)
{
    if (index < 0 || index >= m_values.RegistryItems.size())
        return;
    m_values.RegistryItems.removeAt(index);
    Edited();
}

void TProjectEditor::RefillDisks(const TConfigHost &host)
{
    // The disk rows are rebuilt from the host, and disk numbers that were checked before stay
    // checked.
    m_disks = RebuildSelfTestDisks(host, m_disks);
}

void TProjectEditor::SetDiskChecked(int row, bool on)
{
    if (row < 0 || size_t(row) >= m_disks.size())
        return;
    m_disks[size_t(row)].Checked = on;
    // Each check records the DISKS key of the self-test page, so on store the disk list is built
    // again from the rows.
    Edited(ProjectPageOfType(ProjectDiskSelfTest), kDisks);
}

void TProjectEditor::ResetPages()
{
    // The type survives a reset so the type selector keeps its choice; a negative type becomes 0.
    const int type = m_values.Type;
    m_values = TProjectValues();
    m_values.Type = type < 0 ? 0 : type;
    for (int page = 0; page < ProjectPageCount; ++page)
        m_pages[size_t(page)] = EmptyPagePairs(page, m_burnDrives);
    for (TSelfTestDisk &disk : m_disks)
        disk.Checked = false;
    m_transferFolders.clear();
    m_shownEdited = false;
    m_editedKeys.clear();
    // -1 means no page holds a stored line's pairs, so storing restores none of them.
    m_storedPage = -1;
    m_storedPairs.clear();
}

void TProjectEditor::FillPage(const QString &line)
{
    const TProjectValues parsed = ParseProjectLine(line, m_actions.CodePage());
    m_values.Name = parsed.Name;
    m_values.Type = parsed.Type;
    m_values.Comment = parsed.Comment;
    const int page = ProjectPageOfType(parsed.Type);
    switch (parsed.Type) {
    case ProjectRunProgram:
        m_values.Command = parsed.Command;
        m_values.Hide = parsed.Hide;
        break;
    case ProjectFolderCopy:
        // A folder-copy project returns before any page pairs are set, so no stored page is
        // recorded and its folders come from the line alone.
        m_transferFolders = DisplayTransferFoldersForProject(line);
        return;
    case ProjectRegistryExport:
        m_values.RegistryItems = parsed.RegistryItems;
        break;
    default:
        break;
    }
    m_pages[size_t(page)] = parsed.Pairs;
    m_storedPage = page;
    m_storedPairs = parsed.Pairs;
    // A speed not in BurnSpeedItems shows as 16 and any medium other than DVD shows as CD. These
    // corrections change only the page, not m_storedPairs, so they reach the line only when the
    // user edits that key.
    if (parsed.Type == ProjectBurnDisc) {
        const QString speed = PageValue(page, QStringLiteral("SPEED"));
        if (!BurnSpeedItems().contains(speed + QStringLiteral(" X")))
            Override(m_pages[size_t(page)], QStringLiteral("SPEED"), QStringLiteral("16"));
        if (PageValue(page, QStringLiteral("MEDIA")) != QLatin1String("DVD"))
            Override(m_pages[size_t(page)], QStringLiteral("MEDIA"), QStringLiteral("CD"));
    }
    if (parsed.Type == ProjectDiskSelfTest) {
        // Commas around the list and around the number make the match whole: with DISKS "1,12",
        // ",2," is not in ",1,12,", so disk 2 stays unchecked.
        const QString disks = QLatin1Char(',') + PageValue(page, kDisks) + QLatin1Char(',');
        for (TSelfTestDisk &disk : m_disks)
            disk.Checked = disks.contains(QLatin1Char(',') + QString::number(disk.DiskNumber) + QLatin1Char(','));
    }
}

bool TProjectEditor::ShowProject(int index)
{
    // The shown project is stored before the index is checked, so its edits are kept even when the
    // new index cannot be shown; in that case the old project stays shown.
    ProjectLoading = true;
    StoreCurrentProject();
    const bool shown = index >= 0 && index < m_actions.ProjectList.size()
                       && IsEditableProjectLine(m_actions.ProjectList[index]);
    if (shown) {
        ResetPages();
        FillPage(m_actions.ProjectList[index]);
        m_shown = index;
    }
    ProjectLoading = false;
    return shown;
}

int TProjectEditor::UpdateActionConfig(int index)
{
    ProjectLoading = true;
    if (m_actions.ProjectList.isEmpty()) {
        m_shown = -1;
        m_values.Type = 0;
        ResetPages();
        ProjectLoading = false;
        return -1;
    }
    // The index is pulled into the list: index 5 in a list of 3 shows project 2. The clamped index
    // is returned even if that line is not editable.
    index = std::clamp(index, 0, int(m_actions.ProjectList.size()) - 1);
    ShowProject(index);
    return index;
}

QString TProjectEditor::DisksToStore(int page) const
{
    // Keeps the numbers of checked rows plus the stored numbers of disks this host does not list,
    // sorted, followed by unchanged non-numeric entries. For example, stored "5,x,2" with rows 1
    // and 2 and only 1 checked gives "1,5,x".
    QList<int> numbers;
    for (const TSelfTestDisk &disk : m_disks)
        if (disk.Checked)
            numbers << disk.DiskNumber;
    QStringList others;
    if (page == m_storedPage)
        for (const auto &pair : m_storedPairs) {
            if (pair.first != kDisks)
                continue;
            for (const QString &entry : pair.second.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                bool ok = false;
                const int number = entry.trimmed().toInt(&ok);
                const bool shown = ok && std::any_of(m_disks.begin(), m_disks.end(), [number](const TSelfTestDisk &disk) {
                                       return disk.DiskNumber == number;
                                   });
                if (!ok)
                    others << entry.trimmed();
                else if (!shown && !numbers.contains(number))
                    numbers << number;
            }
        }
    std::sort(numbers.begin(), numbers.end());
    QStringList texts;
    for (const int number : numbers)
        texts << QString::number(number);
    return (texts + others).join(QLatin1Char(','));
}

bool TProjectEditor::StoreCurrentProject()
{
    // With no project shown, or none edited, there is nothing to write, and this counts as
    // success.
    if (m_shown < 0 || m_shown >= m_actions.ProjectList.size() || !m_shownEdited)
        return true;
    const QString stored = m_actions.ProjectList[m_shown];
    TProjectValues values;
    values.Name = ProjectLineName(stored);
    values.Type = m_values.Type;
    values.Comment = m_values.Comment;
    const int page = ProjectPageOfType(values.Type);
    switch (values.Type) {
    case ProjectRunProgram:
        values.Command = m_values.Command;
        values.Hide = m_values.Hide;
        break;
    case ProjectFolderCopy:
        // Folder copy keeps the stored line's third field as its folder list.
        values.FolderList = GetField(ValueText(stored), 3);
        break;
    case ProjectRegistryExport:
        values.RegistryItems = m_values.RegistryItems;
        break;
    default:
        break;
    }
    if (values.Type != ProjectFolderCopy) {
        // The page's pairs are taken first. Where the type is unchanged, each stored pair whose
        // key the user did not edit then overrides them, so defaults and display corrections never
        // replace stored values.
        values.Pairs = m_pages[size_t(page)];
        if (page == m_storedPage)
            for (const auto &stored : m_storedPairs)
                if (!WasEdited(page, stored.first))
                    values.SetValue(stored.first, stored.second);
    }
    // The disk list is rewritten only when the type has just become self-test or the disk checks
    // were edited.
    if (values.Type == ProjectDiskSelfTest && (page != m_storedPage || WasEdited(page, kDisks)))
        values.SetValue(kDisks, DisksToStore(page));
    if (values.Type == ProjectEmailFiles || values.Type == ProjectFtpUpload || values.Type == ProjectPeerTransfer)
        values.Options = StoredOptions(stored);
    m_actions.ProjectList[m_shown] = ComposeProjectLine(values, stored, m_actions.CodePage());
    return true;
}

Result<int> TProjectEditor::NewProject(const QString &typed)
{
    QString name = typed;
    // '=', '"' and ',' become '-', then the name is trimmed, so " a=b " becomes "a-b". An empty or
    // existing name fails with text 100513.
    for (const QChar c : {QLatin1Char('='), QLatin1Char('"'), QLatin1Char(',')})
        name.replace(c, QLatin1Char('-'));
    name = name.trimmed();
    if (name.isEmpty() || m_actions.FindProject(name) >= 0)
        return Result<int>::Fail(LangText(100513));
    m_actions.ProjectList << NewProjectLine(name);
    ProjectsModified = true;
    // The new line is appended, so its index is the last one.
    return Result<int>::Ok(int(m_actions.ProjectList.size()) - 1);
}

int TProjectEditor::CountReferences(int index) const
{
    // References are counted over every weekday schedule and every panic list.
    if (index < 0 || index >= m_actions.ProjectList.size())
        return 0;
    const QString name = ProjectLineName(m_actions.ProjectList[index]);
    int count = 0;
    for (const QStringList &list : m_actions.ScheduleLists)
        count += int(EntriesOf(list, name).size());
    for (const QStringList &list : m_actions.PanicLists)
        count += int(EntriesOf(list, name).size());
    return count;
}

bool TProjectEditor::DeleteProject(int index, const std::function<bool(int count)> &confirm)
{
    if (index < 0 || index >= m_actions.ProjectList.size())
        return false;
    // The grids' rows name projects: they go into the lists first, so that the entries of
    // the project are counted and removed there and no row brings one back.
    m_schedule.Store(ProjectLoading);
    m_panic.Store(ProjectLoading);
    // When the project being deleted is the shown one, its edits are not stored, since its line
    // goes.
    if (m_shown != index)
        StoreCurrentProject();
    const int count = CountReferences(index);
    // The caller is asked only when references exist. A refusal returns false after the grids and
    // the shown project have already been stored.
    if (count > 0 && !confirm(count))
        return false;
    const QString name = ProjectLineName(m_actions.ProjectList[index]);
    for (QStringList &list : m_actions.ScheduleLists)
        RemoveScheduleEntries(list, EntriesOf(list, name));
    for (QStringList &list : m_actions.PanicLists)
        RemoveScheduleEntries(list, EntriesOf(list, name));
    m_actions.ProjectList.removeAt(index);
    ProjectsModified = true;
    // m_shown is cleared first, so that UpdateActionConfig does not store the deleted project's
    // edits onto the line that now holds its index. The next project, or the new last one, is then
    // shown.
    m_shown = -1;
    m_schedule.Reload();
    m_panic.Reload();
    UpdateActionConfig(index);
    return true;
}

bool TProjectEditor::StoreAll()
{
    // The order is schedule, shown project, panic, and storing stops at the first part that fails.
    return m_schedule.Store(ProjectLoading) && StoreCurrentProject() && m_panic.Store(ProjectLoading);
}

std::optional<TChainBreak> TProjectEditor::FindChainBreak() const
{
    // Weekday d reads ScheduleLists[d - 1]. The first break in week order is returned, and panic
    // lists are checked only when no weekday has a break.
    for (int day = 1; day <= WeekdayCount; ++day)
        if (const std::optional<QString> project = BrokenChainIn(m_actions.ScheduleLists[size_t(day - 1)]))
            return TChainBreak{false, day, *project};
    for (int list = 0; list < PanicListCount; ++list)
        if (const std::optional<QString> project = BrokenChainIn(m_actions.PanicLists[size_t(list)]))
            return TChainBreak{true, list, *project};
    return std::nullopt;
}

QString &TProjectEditor::ToolPath(TToolKind kind)
{
    switch (kind) {
    case TToolKind::Nero:
        return m_actions.NeroPath;
    case TToolKind::Rar:
        return m_actions.RarPath;
    default:
        // Any kind other than Nero and Rar maps to the 7-Zip path.
        return m_actions.SevenZipPath;
    }
}

Status TProjectEditor::Save(const std::function<bool(const TChainBreak &)> &lookAt,
                            const std::function<bool(TToolKind, QString &path)> &askTool)
{
    // SaveMark becomes 1 only when a chain break exists and lookAt returns true; saving goes on
    // either way.
    SaveMark = 0;
    if (!StoreAll())
        return Status::Fail(LangText(100524));
    if (const std::optional<TChainBreak> chain = FindChainBreak(); chain && lookAt(*chain))
        SaveMark = 1;
    for (const QString &line : m_actions.ProjectList) {
        std::optional<TToolKind> kind;
        switch (ProjectLineType(line)) {
        case ProjectBurnDisc:
            kind = TToolKind::Nero;
            break;
        case ProjectRarArchive:
            kind = TToolKind::Rar;
            break;
        case ProjectZipArchive:
            kind = TToolKind::SevenZip;
            break;
        default:
            break;
        }
        // Only projects whose tool path is empty ask for one. When askTool returns false the path
        // stays empty, so the next project of that kind asks again.
        if (!kind || !ToolPath(*kind).isEmpty())
            continue;
        QString path;
        if (askTool(*kind, path))
            ToolPath(*kind) = path;
    }
    const Status saved = m_actions.SaveKVLActions(m_actions.ActionsFileName);
    if (!saved.IsOk())
        return saved;
    // The modified mark is cleared only after the file is saved; the schedule grid is then shown
    // again at its current tag.
    ProjectsModified = false;
    m_schedule.ShowList(m_schedule.Tag(), ProjectLoading);
    return saved;
}

void TProjectEditor::ShowGridsAgain()
{
    m_schedule.Reload();
    m_panic.Reload();
}

Status TProjectEditor::Reset(int weekday, int panicList)
{
    // All edits are dropped: the file is reloaded, the first project is shown, and the grids
    // forget their rows before showing the given lists. The load status is returned only after all
    // of this, even when loading failed.
    ProjectsModified = false;
    const Status loaded = m_actions.LoadKVLActions(m_actions.ActionsFileName);
    m_shown = -1;
    UpdateActionConfig(0);
    m_schedule.Forget();
    m_panic.Forget();
    m_schedule.ShowList(weekday, ProjectLoading);
    m_panic.ShowList(panicList, ProjectLoading);
    return loaded;
}

Status TProjectEditor::WriteSettingsFile(const QString &tempPath)
{
    // The program edits the whole lists: the rows of the grids go into them too.
    if (!StoreAll())
        return Status::Fail(LangText(100524));
    // Saving keeps what a file holds: a copy left by an earlier run must not feed this one.
    QFile::remove(tempPath);
    return m_actions.SaveKVLActions(tempPath);
}

bool TProjectEditor::AfterProjectConfig(int exitCode, const QString &tempPath, int selectedIndex)
{
    bool taken = false;
    // A missing file would load as empty lists: only a file that is there and loads
    // replaces the agent's projects.
    if (exitCode == 0 && QFileInfo::exists(tempPath) && m_actions.LoadKVLActions(tempPath).IsOk()) {
        taken = true;
        m_shown = -1;
        UpdateActionConfig(selectedIndex);
        ShowGridsAgain();
        ProjectsModified = true;
    }
    // The temporary file is removed whether it was taken or not.
    QFile::remove(tempPath);
    return taken;
}

bool TProjectEditor::WeekdaySuspended(int weekday) const
{
    return IsWeekdaySuspended(m_actions.SuspendDays, weekday, m_clock);
}

void TProjectEditor::ToggleSuspend(int weekday)
{
    // Toggles that arrive while a project loads change nothing.
    if (!ProjectLoading)
        ToggleWeekdaySuspended(m_actions.SuspendDays, weekday, m_clock);
}

QList<QPair<QString, QString>> DisplayTransferFoldersForProject(const QString &line)
{
    // The folder list is the third field of the line's value.
    return CopyFolders(GetField(ValueText(line), 3));
}

const QStringList &RegistryRootNames()
{
    static const QStringList names = {QStringLiteral("HKEY_CLASSES_ROOT"), QStringLiteral("HKEY_CURRENT_USER"),
                                      QStringLiteral("HKEY_LOCAL_MACHINE"), QStringLiteral("HKEY_USERS"),
                                      QStringLiteral("HKEY_CURRENT_CONFIG")};
    return names;
}

int RootKeyNameToIndex(const QString &name)
{
    const int index = int(RegistryRootNames().indexOf(name));
    // A name not in the list maps to index 2, HKEY_LOCAL_MACHINE.
    return index >= 0 ? index : 2;
}

} // namespace kvl
