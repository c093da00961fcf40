#pragma once
// The report-style check lists of the console's dialogs: a row's check box (the
// decoration of its first column) is toggled by a click on the box or by Space, after
// which the selection moves one row down; rows are tinted in bands; the sorted column's
// header shows its direction. The model keeps the check state: the view only asks for
// a toggle.
#include <QColor>
#include <QIcon>
#include <QTreeView>

namespace kvl {

// Background of a row drawn in bands of `band` rows: white, then $F3F3F3.
QColor RowBandColor(int row, int band = 3);

// Pictures of the check lists: a checked and an empty box.
QIcon CheckBoxIcon(bool checked);

class TCheckListView : public QTreeView {
    Q_OBJECT
public:
    explicit TCheckListView(QWidget *parent = nullptr);
    // Marks the column as sorted: ascending for a direction of 1, descending for -1.
    void SetSortMark(int column, int direction);

Q_SIGNALS:
    void ToggleRequested(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
};

} // namespace kvl
