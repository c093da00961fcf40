/*
 * Connects the main window's filter controls, search box, drive menus and clipboard commands to
 * the server core and the drive list, finding each control and action by object name in the
 * window. The constructor looks up the controls, restores the search history from the window state
 * and connects the signals. InitFilters later fills the filter box and applies it. Every filter
 * control leads to ComboBoxFilterChange, which passes filter values to the core's drive filter and
 * then calls UpdateValues. The pop-up and Management menus are enabled for the selected host as
 * they open, and SaveState writes the filter entry, search history and left-panel flag back to the
 * window state.
 */
#include "console/main_form_filters.h"

#include "console/drive_list_export.h"
#include "console/drive_list_view.h"
#include "console/drive_menu_rules.h"
#include "console/form_statistics.h"
#include "console/form_xml_show.h"
#include "console/menu_mnemonics.h"
#include "core/model/xml_report_view.h"
#include "core/model/host_data.h"
#include "core/model/host_label.h"
#include "core/model/host_list_export.h"
#include "core/server/server_core.h"
#include "foundation/fields.h"
#include "foundation/network.h"

#include "foundation/widgets/drawing.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

namespace kvl {

namespace {

// Grip length in pixels along the handle. The grip is centred, so on a handle shorter than this
// the start is negative and the grip runs past both ends.
constexpr int kGripLength = 64;

// The grip of a splitter: a framed bar with dot pairs, centred along the handle.
class TSplitterGrip : public QObject {
public:
    using QObject::QObject;

protected:
    // Returns true after painting, so the handle's own painting is replaced; every other event
    // passes on. The watched object is cast without a check, since InstallSplitterGrips installs
    // this filter only on splitter handles.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Paint)
            return false;
        auto *handle = static_cast<QSplitterHandle *>(watched);
        const bool vertical = handle->orientation() == Qt::Horizontal; // a left-right splitter's bar stands upright
        QPainter painter(handle);
        const int length = vertical ? handle->height() : handle->width();
        const int across = vertical ? handle->width() : handle->height();
        // For example, a handle 300 pixels long gives (300 - 64) / 2 = 118, so the grip covers
        // pixels 118 to 181.
        const int start = (length - kGripLength) / 2;
        // Maps a position and size given along and across the handle onto x and y, so one drawing
        // sequence serves both orientations.
        const auto rect = [&](int along, int acrossPos, int alongSize, int acrossSize) {
            return vertical ? QRect(acrossPos, along, acrossSize, alongSize) : QRect(along, acrossPos, alongSize, acrossSize);
        };
        painter.setPen(ColorFromWinRGB(0x808080));
        painter.setBrush(ColorFromWinRGB(0xC0C0C0));
        // One pixel is taken off both sizes because a rectangle drawn with a one-pixel pen covers
        // one extra pixel, which would leave the frame's far edges outside its span.
        painter.drawRect(rect(start, 0, kGripLength - 1, across - 1));
        // For example, a 6-pixel-wide handle gives middle 2, so each dot pair sits on rows 2 and 3
        // across it.
        const int middle = across / 2 - 1;
        const QColor light = handle->palette().color(QPalette::Base);
        const QColor dark = ColorFromWinRGB(0x808080);
        // Places a dot pair every 4 pixels, from start + 4 while below start + 61. With start 118
        // that is positions 122 to 178, 15 pairs. Each pair is a light dash with a dark dash
        // offset one pixel diagonally.
        for (int along = start + 4; along < start + kGripLength - 3; along += 4) {
            painter.fillRect(rect(along, middle, 2, 1), light);
            painter.fillRect(rect(along + 1, middle + 1, 2, 1), dark);
        }
        return true;
    }
};

} // namespace

// Matching is case-insensitive because both sides are upper-cased. Rows without a drive record or
// host are skipped, and a negative startRow is treated as 0.
int SearchFor(TDriveListView &list, const QString &text, int startRow)
{
    const QString needle = text.toUpper();
    TDriveListDisplay &display = list.Display();
    // The row count is that of the model's DriveIndexList, the rows the display currently lists.
    const int rows = int(display.Model().DriveIndexList.size());
    for (int row = std::max(0, startRow); row < rows; ++row) {
        const TDriveRecord *drive = display.GetPDriveRecordForNode(row);
        if (!drive || !drive->Host)
            continue;
        const THostData &host = *drive->Host;
        if (host.HostName.toUpper().contains(needle) || host.Description.toUpper().contains(needle))
            return row;
        // As the text filter: the computer name and the serial quoted in a ticket find the
        // drive, whatever the Host column shows.
        if (host.ComputerName.toUpper().contains(needle) || drive->Serial.toUpper().contains(needle))
            return row;
    }
    return -1;
}

QString CopyItemsText(TDriveListView &list, bool allRows)
{
    // Chooses the rows, turns them into export lines and joins those lines into one text.
    return JoinExportLines(ExportLinesOf(list, ExportRowsOf(list, allRows ? ExportAllRows : ExportSelectedRows)));
}

// The object is parented to the window, so it is deleted with it. The window's named controls and
// actions must already exist, because BuildControls and ConnectMenus look them up and use them at
// once.
TMainFormFilters::TMainFormFilters(QWidget &window, TServerCore &core, TDriveListView &list)
    : QObject(&window)
    , m_window(window)
    , m_core(core)
    , m_list(list)
{
    BuildControls();
    ConnectMenus();
}

// Looks the action up by object name on every call; the result is null when no action has that
// name.
QAction *TMainFormFilters::Action(const char *name) const
{
    return m_window.findChild<QAction *>(QLatin1String(name));
}

void TMainFormFilters::BuildControls()
{
    // The controls are found, not created, so these names must match the ones given where the
    // window builds its left panel.
    m_filterBox = m_window.findChild<QComboBox *>(QStringLiteral("ComboBoxFilter"));
    m_archived = m_window.findChild<QCheckBox *>(QStringLiteral("CheckBoxArchived"));
    m_online = m_window.findChild<QCheckBox *>(QStringLiteral("CheckBoxOnline"));
    m_textFilter = m_window.findChild<QLineEdit *>(QStringLiteral("EditTextFilter"));
    m_searchBox = m_window.findChild<QComboBox *>(QStringLiteral("ComboBox1"));
    m_searchButton = m_window.findChild<QToolButton *>(QStringLiteral("Image1"));
    // The history is a comma-separated field list in the form SaveState writes, with fields
    // numbered from 1; empty fields are skipped.
    const QString &history = m_core.WindowState().SearchHistory;
    for (int n = 1, count = CountFields(history); n <= count; ++n)
        if (const QString item = GetField(history, n); !item.isEmpty())
            m_searchBox->addItem(item);
    // No entry is chosen, so the box starts blank instead of showing the first history item.
    m_searchBox->setCurrentIndex(-1);

    // The entry and both switches all go through ComboBoxFilterChange, which reads every control
    // again.
    connect(m_filterBox, &QComboBox::currentIndexChanged, this, [this] { ComboBoxFilterChange(); });
    connect(m_archived, &QCheckBox::toggled, this, [this] { ComboBoxFilterChange(); });
    connect(m_online, &QCheckBox::toggled, this, [this] { ComboBoxFilterChange(); });
    // textEdited fires only on user edits, so text set by code does not apply the filter.
    connect(m_textFilter, &QLineEdit::textEdited, this, &TMainFormFilters::TextFilterEdited);
    // Enter applies the box's text whatever the fleet size. In a fleet at or above
    // TextFilterLiveHostLimit, it is the only way the text takes effect.
    connect(m_textFilter, &QLineEdit::returnPressed, this, [this] {
        m_filterText = m_textFilter->text();
        ComboBoxFilterChange();
    });
    connect(m_searchBox->lineEdit(), &QLineEdit::returnPressed, this,
            [this] { SearchForString(m_searchBox->currentText()); });
    // The button ignores blank or whitespace-only text. Enter in the box passes its text on
    // unchecked.
    connect(m_searchButton, &QToolButton::clicked, this, [this] {
        if (!m_searchBox->currentText().trimmed().isEmpty())
            SearchForString(m_searchBox->currentText());
    });
    // A splitter that is not found by its name is skipped.
    for (const char *name : {"SplitterMain", "SplitterRight"})
        if (auto *splitter = m_window.findChild<QSplitter *>(QLatin1String(name)))
            InstallSplitterGrips(splitter);
}

void TMainFormFilters::InstallSplitterGrips(QSplitter *splitter)
{
    // The handle is widened to at least 6 pixels so the grip's frame and dots fit across it.
    splitter->setHandleWidth(std::max(splitter->handleWidth(), 6));
    // One filter per splitter, owned by the splitter and shared by its handles. Handle 0 is
    // skipped because a splitter's first handle is never shown.
    auto *grip = new TSplitterGrip(splitter);
    for (int i = 1; i < splitter->count(); ++i)
        splitter->handle(i)->installEventFilter(grip);
}

void TMainFormFilters::ConnectMenus()
{
    // Action index equals filter-box index, because InitFilters fills the box from the same
    // kFilterItems names in the same order.
    for (int index = 0; index < DriveFilterCount; ++index)
        connect(Action(kFilterItems[index]), &QAction::triggered, this, [this, index] { SetFilterIndex(index); });
    QAction *online = Action("Online1");
    QAction *archived = Action("Alsoarchived1");
    online->setCheckable(true);
    archived->setCheckable(true);
    // These items only toggle the check boxes. The boxes' toggled signal runs
    // ComboBoxFilterChange, which then sets the items' checks to match.
    connect(online, &QAction::triggered, this, [this] { m_online->toggle(); });
    connect(archived, &QAction::triggered, this, [this] { m_archived->toggle(); });

    QAction *selectAll = Action("SelectAll1");
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    connect(selectAll, &QAction::triggered, this, [this] { m_list.selectAll(); });
    QAction *copyAll = Action("Copyalllist1");
    copyAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    connect(copyAll, &QAction::triggered, this, [this] { CopyItemsToClipboard(true); });
    connect(Action("Copyitem1"), &QAction::triggered, this, [this] { CopyItemsToClipboard(false); });

    QAction *common = Action("CommonTasksPanel1");
    common->setCheckable(true);
    common->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    // Restores the left panel's visibility from the window state before the first toggle.
    common->setChecked(m_core.WindowState().Left);
    if (QWidget *left = m_window.findChild<QWidget *>(QStringLiteral("PanelLeft")))
        left->setVisible(common->isChecked());
    connect(common, &QAction::triggered, this, &TMainFormFilters::CommonTasksPanel1Click);

    // The statistics sub-menu is one menu shared by the pop-up and the Management menu.
    m_statMenu = new QMenu(&m_window);
    m_statMenu->setObjectName(QStringLiteral("StatMenu"));
    Action("Statistics1")->setMenu(m_statMenu);
    // Filled once here. EnableMenu rebuilds it each time either menu is prepared.
    BuildStatMenu();
    if (auto *popup = m_window.findChild<QMenu *>(QStringLiteral("PopupMenu1")))
        connect(popup, &QMenu::aboutToShow, this, &TMainFormFilters::PopupMenu1Popup);
    if (auto *management = m_window.findChild<QMenu *>(QStringLiteral("Management1")))
        connect(management, &QMenu::aboutToShow, this, &TMainFormFilters::ManagementMenuPopup);
}

void TMainFormFilters::InitFilters()
{
    // The box's current entry is kept when it already holds the full list, as on a repeated call.
    // Otherwise the stored filter is used: on the first call the box is not yet full, so the
    // stored value, for example 3, is taken. Values outside 0..DriveFilterCount-1 fall back to 0.
    const int current = m_filterBox->count() == DriveFilterCount ? m_filterBox->currentIndex()
                                                                 : m_core.WindowState().Filter;
    {
        // Blocking the box's signals keeps clear, addItem and setCurrentIndex from applying the
        // filter on a half-filled box; it is applied once, after the block ends.
        const QSignalBlocker block(m_filterBox);
        m_filterBox->clear();
        for (const char *name : kFilterItems)
            m_filterBox->addItem(WithoutMnemonic(Action(name)->text()));
        m_filterBox->setCurrentIndex(current >= 0 && current < DriveFilterCount ? current : 0);
    }
    ComboBoxFilterChange();
}

void TMainFormFilters::SetFilterIndex(int index)
{
    // Choosing the index the box already shows emits no change signal, so the filter is applied
    // directly in that case.
    if (m_filterBox->currentIndex() == index)
        ComboBoxFilterChange();
    else
        m_filterBox->setCurrentIndex(index); // its change handler applies
}

void TMainFormFilters::ComboBoxFilterChange()
{
    Action("Alsoarchived1")->setChecked(m_archived->isChecked());
    Action("Online1")->setChecked(m_online->isChecked());
    // Uses m_filterText, the text last applied, not the box's current text. A change of entry or
    // switch therefore keeps an unapplied edit out of the filter.
    const TFilterValues values =
        FilterValuesFor(m_filterBox->currentIndex(), m_archived->isChecked(), m_online->isChecked(),
                        m_filterText, m_core.DriveListDisplay().Cells().Settings());
    m_core.DriveListFilter().SetValues(values);
    if (UpdateValues)
        UpdateValues();
}

void TMainFormFilters::TextFilterEdited()
{
    // In a fleet of TextFilterLiveHostLimit hosts or more, keystrokes do nothing; only Enter
    // applies the text.
    if (m_core.Model().HostList.Count() >= TextFilterLiveHostLimit)
        return;
    m_filterText = m_textFilter->text();
    ComboBoxFilterChange();
}

void TMainFormFilters::SearchForString(const QString &text)
{
    QItemSelectionModel *selection = m_list.selectionModel();
    // With several rows selected, the selection is dropped and the search starts from the top.
    if (selection->selectedRows().size() > 1)
        m_list.clearSelection();
    // A non-empty text is added to the history only if no item matches it exactly, case included.
    // Signals are blocked so the addition triggers nothing.
    if (!text.isEmpty() && m_searchBox->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive) < 0) {
        const QSignalBlocker block(m_searchBox);
        m_searchBox->addItem(text);
        m_searchBox->setEditText(text);
    }
    const QModelIndexList selected = selection->selectedRows();
    int start = 0;
    if (!selected.isEmpty()) {
        // Only one row can remain selected here, so the search starts just after it: with row 4
        // selected it starts at row 5. Repeated searches thus step through the matches, and when
        // none follows, the selection stays as it was.
        int first = selected.first().row();
        for (const QModelIndex &index : selected)
            first = std::min(first, index.row());
        start = first + 1;
    }
    const int row = SearchFor(m_list, text, start);
    if (row < 0)
        return;
    const QModelIndex index = m_list.model()->index(row, 0);
    // Selects the whole matched row, replacing the selection, then scrolls to it and gives the
    // list focus.
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_list.scrollTo(index);
    m_list.setFocus();
}

void TMainFormFilters::SaveState()
{
    TWindowState &state = m_core.WindowState();
    state.Filter = m_filterBox->currentIndex();
    QStringList history;
    // Items are quoted where needed and joined with commas, the form BuildControls reads back with
    // CountFields and GetField.
    for (int i = 0; i < m_searchBox->count(); ++i)
        history.append(QuoteFieldIfNeeded(m_searchBox->itemText(i)));
    state.SearchHistory = history.join(QLatin1Char(','));
    state.Left = Action("CommonTasksPanel1")->isChecked();
}

void TMainFormFilters::CommonTasksPanel1Click()
{
    const bool shown = Action("CommonTasksPanel1")->isChecked();
    if (QWidget *left = m_window.findChild<QWidget *>(QStringLiteral("PanelLeft")))
        left->setVisible(shown);
    // Updates the window state at once, not only when SaveState runs.
    m_core.WindowState().Left = shown;
}

void TMainFormFilters::Properties1Click()
{
    const QList<PDriveRecord> selected = m_list.SelectedDrives();
    // With nothing selected, the first displayed row is used. Without a drive or host, nothing
    // happens.
    const TDriveRecord *drive = selected.isEmpty() ? m_list.Display().GetPDriveRecordForNode(0) : selected.first();
    if (!drive || !drive->Host)
        return;
    // When set, the test hook replaces the details window.
    if (RunHostDetails) {
        RunHostDetails(*drive);
        return;
    }
    ShowHostDetails(&m_window, drive->Host->ReportFile, HostLabel(*drive->Host));
}

void TMainFormFilters::Statistics1Click(int kind)
{
    const QList<PDriveRecord> selected = m_list.SelectedDrives();
    // Unlike Properties1Click, this needs a selected row with a host.
    if (selected.isEmpty() || !selected.first()->Host)
        return;
    if (RunStatistics)
        RunStatistics(kind, *selected.first());
    else
        ShowDriveStatistics(&m_window, kind, *selected.first(), m_core.Settings().TempUnit);
}

void TMainFormFilters::CopyItemsToClipboard(bool allRows)
{
    QApplication::clipboard()->setText(CopyItemsText(m_list, allRows));
}

void TMainFormFilters::BuildStatMenu()
{
    m_statMenu->clear();
    for (const TStatMenuItem &item : StatMenuItems()) {
        QAction *action = m_statMenu->addAction(item.Caption);
        // Each action's data is StatMenuTagBase plus its kind. The kind is copied so the lambda
        // does not refer to the loop item.
        action->setData(StatMenuTagBase + item.Kind);
        const int kind = item.Kind;
        connect(action, &QAction::triggered, this, [this, kind] { Statistics1Click(kind); });
    }
    // Rebuilt each time a menu holding it opens, so it takes its letters here rather than
    // from the menu bar's pass at start-up.
    AssignMenuMnemonics(m_statMenu);
}

void TMainFormFilters::EnableMenu(QMenu *menu, const TDriveRecord *drive, bool management)
{
    if (!drive || !drive->Host)
        return;
    // Gets one enabled flag per menu position from DriveMenuEnabling for this host and menu kind.
    const auto enabled =
        DriveMenuEnabling(*drive->Host, management ? TDriveMenuKind::Management : TDriveMenuKind::Popup);
    auto *popup = m_window.findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    const QList<QAction *> sources = popup->actions();
    const QList<QAction *> items = menu->actions();
    for (int position = 0; position < DriveMenuItemCount; ++position) {
        // Positions with no name have no item and are skipped.
        if (!kDriveMenuNames[position])
            continue;
        QAction *source = Action(kDriveMenuNames[position]);
        // The Management menu holds copies of the pop-up's items, in the same order.
        const qsizetype at = sources.indexOf(source);
        // For the pop-up, the named action itself is set. For Management, the item at the same
        // index the source holds in the pop-up: a source at pop-up index 5 sets Management's
        // action 5. Items with no counterpart are left unchanged.
        QAction *item = management ? (at >= 0 && at < items.size() ? items[at] : nullptr) : source;
        if (item)
            item->setEnabled(enabled[size_t(position)]);
    }
    BuildStatMenu();
}

void TMainFormFilters::EnableDriveCommands(bool anyDrive)
{
    // Only a change is applied: while drives are listed the menus' preparation and the
    // selected host decide item by item.
    if (anyDrive == m_anyDrive)
        return;
    // m_anyDrive starts true, so a first call with true changes nothing. Clearing the cached host
    // makes the Management menu be prepared again on its next opening.
    m_anyDrive = anyDrive;
    m_managementMenuHost = nullptr;
    // Updating the host information stays: with no drive it asks every host once.
    QList<QAction *> actions;
    for (const char *name : kDriveMenuNames)
        if (name && QLatin1String(name) != QLatin1String("UpdateHostInformationNow1"))
            actions.push_back(Action(name));
    for (const char *name : {"ToolButtonDetails", "ToolButtonShortSelfTest", "ToolButtonExtendedSelfTest"})
        actions.push_back(Action(name));
    for (QAction *action : actions)
        if (action)
            action->setEnabled(anyDrive); // the Management menu's copies follow
}

void TMainFormFilters::PopupMenu1Popup()
{
    // The Management menu's items follow the pop-up's: it is prepared afresh next time.
    m_managementMenuHost = nullptr;
    const QList<PDriveRecord> selected = m_list.SelectedDrives();
    auto *popup = m_window.findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    EnableMenu(popup, selected.isEmpty() ? nullptr : selected.first(), false);
}

void TMainFormFilters::ManagementMenuPopup()
{
    const QList<PDriveRecord> selected = m_list.SelectedDrives();
    // Reopening the Management menu for the host it was last prepared for does nothing. The pop-up
    // opening and EnableDriveCommands clear this cache.
    if (selected.isEmpty() || !selected.first()->Host || selected.first()->Host == m_managementMenuHost)
        return;
    m_managementMenuHost = selected.first()->Host;
    EnableMenu(m_window.findChild<QMenu *>(QStringLiteral("Management1")), selected.first(), true);
}

} // namespace kvl
