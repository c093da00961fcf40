#pragma once
// The left panel's filters and search, the View and Edit menu commands on the drive list,
// the enabling of the drive pop-up and Management menus, the statistics sub-menu, the
// details and statistics commands and the clipboard copies of the main window. Finds
// its controls by name in the window, so the window's layout stays in one place.
#include "core/model/drive_filter.h"

#include <QObject>
#include <QPointer>
#include <functional>

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QSplitter;
class QToolButton;
class QWidget;

namespace kvl {

class TDriveListView;
class TServerCore;
class THostData;
struct TDriveRecord;

// A text filter applies at every key while the fleet is smaller than this; from here on
// only Enter applies it, since each pass walks every drive.
inline constexpr int TextFilterLiveHostLimit = 100;

// The first row at or after startRow whose host (name, description, computer name) or
// drive serial matches the search text; -1 when none.
// The search never wraps to the top.
int SearchFor(TDriveListView &list, const QString &text, int startRow);

// The clipboard text of the rows (all rows, or the selected ones) in the list's visible
// columns and their displayed order.
QString CopyItemsText(TDriveListView &list, bool allRows);

class TMainFormFilters : public QObject {
    Q_OBJECT
public:
    TMainFormFilters(QWidget &window, TServerCore &core, TDriveListView &list);

    // After the captions are set: the filter box filled from the View menu's items and the
    // remembered entry chosen, then applied.
    void InitFilters();
    // ComboBoxFilterChange: the controls into filter values; ApplyFilters when they changed,
    // then the summary.
    void ComboBoxFilterChange();
    void SetFilterIndex(int index);
    void SearchForString(const QString &text);
    // The window state gets the filter entry and the search history.
    void SaveState();

    // Details of the first selected row (or the first row); statistics of a kind.
    void Properties1Click();
    void Statistics1Click(int kind);
    void CopyItemsToClipboard(bool allRows);

    // Both menus prepared for the first selected row's host.
    void PopupMenu1Popup();
    void ManagementMenuPopup();
    // The commands on a drive (both menus, details and test tool buttons) are offered only
    // while the list shows a drive: with none they would act on nothing.
    void EnableDriveCommands(bool anyDrive);

    // After the filters were applied: the summary.
    std::function<void()> UpdateValues;
    // Seams for tests; the windows themselves when empty.
    std::function<void(const TDriveRecord &drive)> RunHostDetails;
    std::function<void(int kind, const TDriveRecord &drive)> RunStatistics;

    QComboBox *FilterBox() const { return m_filterBox; }
    QLineEdit *TextFilter() const { return m_textFilter; }
    QComboBox *SearchBox() const { return m_searchBox; }
    QMenu *StatMenu() const { return m_statMenu; }
    const THostData *ManagementMenuHost() const { return m_managementMenuHost; }

private:
    QAction *Action(const char *name) const;
    void BuildControls();
    void ConnectMenus();
    void EnableMenu(QMenu *menu, const TDriveRecord *drive, bool management);
    void BuildStatMenu();
    void CommonTasksPanel1Click();
    void InstallSplitterGrips(QSplitter *splitter);
    void TextFilterEdited();

    QWidget &m_window;
    TServerCore &m_core;
    TDriveListView &m_list;
    QComboBox *m_filterBox = nullptr;
    QCheckBox *m_archived = nullptr;
    QCheckBox *m_online = nullptr;
    QLineEdit *m_textFilter = nullptr;
    // FilterText: the text the filter applies, which is the box's only once it was applied
    // (Enter, or each key in a small fleet); other filter changes keep it.
    QString m_filterText;
    QComboBox *m_searchBox = nullptr;
    QToolButton *m_searchButton = nullptr;
    QMenu *m_statMenu = nullptr;
    const THostData *m_managementMenuHost = nullptr;
    bool m_anyDrive = true;
};

} // namespace kvl
