#pragma once
// A report-style list view that tells its owner when a column resize by the user begins,
// while the divider is dragged, and when it ends (a divider double click ends one too,
// without a width of its own). Resizes made by code report nothing.
#include <QHeaderView>
#include <QTreeView>

namespace kvl {

class TResListview : public QTreeView {
    Q_OBJECT
public:
    explicit TResListview(QWidget *parent = nullptr);

Q_SIGNALS:
    // The column and its new width; width -1 when the notice carries none.
    void OnBeginColumnResize(kvl::TResListview *sender, int column, int width);
    void OnEndColumnResize(kvl::TResListview *sender, int column, int width);
    void OnColumnResize(kvl::TResListview *sender, int column, int width);

protected:
    virtual void DoBeginColumnResize(int column, int width);
    virtual void DoEndColumnResize(int column, int width);
    virtual void DoColumnResize(int column, int width);

private:
    friend class TResHeader;
    void HeaderPressed(int handle);
    void HeaderReleased();
    void SectionResized(int column, int oldWidth, int newWidth);
    void DividerDoubleClicked(int column);

    int m_trackedColumn = -1; // the column whose divider is held, -1 when none
};

// The header of TResListview: finds the divider under a press and reports the press and
// the release after its own handling.
class TResHeader : public QHeaderView {
    Q_OBJECT
public:
    explicit TResHeader(TResListview *owner);
    // The column whose right-hand divider lies at x (viewport co-ordinates); -1 when none.
    int DividerAt(int x) const;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    TResListview *m_owner;
};

} // namespace kvl
