#pragma once
// The weekday schedule and panic list grids: a table over one TScheduleGrid with a
// delete column, the entry rows and the new-entry row drawn like a link. Editors open in
// the cell being edited only; check marks are drawn by the view.
#include "hostconfig/model/schedule_grid.h"

#include <QAbstractTableModel>
#include <QTableView>
#include <functional>

namespace kvl {

class IConfigPrompts;

class TScheduleGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum TColumn { ColDelete, ColProject, ColStartMode, ColTime, ColMayStartLater, ColAsk, ColEnabled, ColumnCount };

    TScheduleGridModel(TScheduleGrid &grid, std::function<QStringList()> projectNames, QObject *parent = nullptr);

    TScheduleGrid &Grid() { return m_grid; }
    QStringList ProjectNames() const { return m_projectNames(); }
    // The grid was rebuilt or changed outside the model.
    void Refresh();
    bool IsNewEntryRow(int row) const { return row == m_grid.RowCount(); }
    void AddRow();
    void DeleteRow(int row);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

Q_SIGNALS:
    // A change by the user (ProjectsModified).
    void Edited();

private:
    TScheduleGrid &m_grid;
    std::function<QStringList()> m_projectNames;
};

class TScheduleGridView : public QTableView {
    Q_OBJECT
public:
    TScheduleGridView(TScheduleGridModel &model, IConfigPrompts &prompts, QWidget *parent = nullptr);
    TScheduleGridModel &Model() { return m_model; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void UpdateSpans();

    TScheduleGridModel &m_model;
    IConfigPrompts &m_prompts;
};

} // namespace kvl
