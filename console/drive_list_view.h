#pragma once
// VDT: the drive list of the main window. A tree view without children over
// TDriveListModel; a delegate paints each cell (fills, pictures, the archived colour, the
// "..." cut); a left click on the header sorts, a right click offers the columns. The
// selection is held by drive identity, so refreshes and sorts keep the same drives
// selected, and a command never reaches another drive than the one chosen.
#include "console/drive_list_model.h"
#include "core/server/window_state.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <functional>

class QMenu;

namespace kvl {

// The hint window of a cell: the lines of its hint, drawn from the top.
class TDriveHintWindow : public QWidget {
public:
    explicit TDriveHintWindow(QWidget *parent = nullptr);
    // Sizes the window for the text (CR or LF separated lines); false for an empty text.
    bool SetHint(const QString &text, const QFont &font);
    const QStringList &Lines() const { return m_lines; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QStringList m_lines;
};

class TDriveListDelegate : public QStyledItemDelegate {
public:
    explicit TDriveListDelegate(TDriveListModel &model, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The text cut with "..." until it fits the room (or is shorter than 5 characters).
    static QString FitText(const QString &text, const QFontMetrics &metrics, int room);

private:
    // Laid-out texts by their text: a list mostly repaints the texts it showed before, and
    // laying out text costs more than anything else of a cell. Bounded; emptied when full
    // or when the font changes.
    const QStaticText &LaidOut(const QString &text, const QFont &font) const;
    // The outlined gradient of a filled cell of the given size, drawn once per colour and
    // size.
    const QPixmap &Fill(quint32 colour, const QSize &size) const;

    TDriveListModel &m_model;
    mutable QHash<QString, QStaticText> m_laidOut;
    mutable QHash<std::pair<QString, int>, QString> m_fitted; // (text, room): the cut text
    mutable QFont m_laidOutFont;
    mutable QHash<quint64, QPixmap> m_fills;
};

class TDriveListView : public QTreeView {
    Q_OBJECT
public:
    explicit TDriveListView(TDriveListDisplay &display, QWidget *parent = nullptr);

    TDriveListModel &ListModel() { return *m_model; }
    TDriveListDisplay &Display() { return m_display; }

    // Column widths, positions and visibility of the window state.
    void ApplyColumnState(const std::vector<TColumnState> &columns);
    void SaveColumnState(std::vector<TColumnState> &columns) const;

    // The drive of the current row (the focused one), null when none.
    PDriveRecord FocusedDrive() const;
    // The selected drives, in row order.
    QList<PDriveRecord> SelectedDrives() const;
    void SetPopupMenu(QMenu *menu) { m_popupMenu = menu; }

    // The column menu of a right click on the header, filled afresh.
    QMenu *FillColumnMenu();
    void ShowOrHideVDTColumn(QAction *item);
    TDriveHintWindow &HintWindow() { return *m_hint; }
    // The hint of a point of the viewport; false (and hidden) when there is none.
    bool ShowHintAt(const QPoint &viewportPos);

    // Enter or a double click on a drive: the host details.
    std::function<void()> OnDetails;

signals:
    // VDTChange: the focused drive changed (null when none).
    void FocusedDriveChanged(kvl::PDriveRecord drive);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    // A change over many rows repaints what is shown: the tree view would otherwise work out
    // the rectangle of every row in the range, which at tens of thousands of rows holds the
    // window for longer than the repaint itself.
    void dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles) override;
    void selectionChanged(const QItemSelection &selected, const QItemSelection &deselected) override;

private:
    void RememberSelection();
    void RestoreSelection();
    void OnHeaderClicked(int section);
    // A shown column narrower than its caption or its widest usual value is widened to it.
    void WidenColumnToContents(int column);

    TDriveListDisplay &m_display;
    TDriveListModel *m_model = nullptr;
    TDriveHintWindow *m_hint = nullptr;
    QMenu *m_columnMenu = nullptr;
    QMenu *m_popupMenu = nullptr;
    // A drive chosen by the user: its identity, and its record while that lives.
    struct TChosen {
        TDriveIdentity Identity;
        const TDriveRecord *Drive = nullptr;
    };
    static TChosen ChosenOf(const TDriveRecord &drive) { return {IdentityOf(drive), &drive}; }
    // Rows of the chosen drives now, -1 for those no longer shown.
    QList<int> RowsOf(const QList<TChosen> &chosen) const;

    bool m_restoring = false;
    QList<TChosen> m_selected;
    bool m_hasCurrent = false;
    TChosen m_current;
    QPersistentModelIndex m_hintIndex;
};

} // namespace kvl
