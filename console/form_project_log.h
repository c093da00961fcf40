#pragma once
// The project log viewer: a modal list of an agent's logged project runs, sorted by the
// column and direction kept in the window state.
#include "console/project_log.h"

#include <QAbstractTableModel>
#include <QDialog>

class QPushButton;
class QTreeView;

namespace kvl {

class TWindowState;

class TProjectLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr quint32 BandColor = 0xF3F3F3;

    explicit TProjectLogModel(QObject *parent = nullptr) : QAbstractTableModel(parent) {}
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    void SetRows(QList<TProjectLogRow> rows, int column, int direction);
    void SortRows(int column, int direction);
    const QList<TProjectLogRow> &Rows() const { return m_rows; }

    int SortColumn() const { return m_sortColumn; }
    int SortDirection() const { return m_sortDirection; }

private:
    QList<TProjectLogRow> m_rows;
    int m_sortColumn = -1;
    int m_sortDirection = 1;
};

class TFormProjectLog : public QDialog {
    Q_OBJECT
public:
    // Modal result of the close button.
    static constexpr int CloseResult = 2;

    TFormProjectLog(TWindowState &state, QByteArray agentCodePage, QWidget *parent = nullptr);

    // Fills the viewer from the file; a missing or empty file gives an empty list.
    void ShowProjectLog(const QString &title, const QString &fileName);
    // A click on a column's header: sort by it, the other way round.
    void ListView1ColumnClick(int column);

    QTreeView *ListView() const { return m_list; }
    TProjectLogModel &Model() { return m_model; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    TWindowState &m_state;
    QByteArray m_codePage;
    TProjectLogModel m_model;
    QTreeView *m_list = nullptr;
    QPushButton *m_close = nullptr;
};

// The project log file of a host's data folder, found whatever the case of its name.
QString HostProjectLogFile(const QString &hostFolder);
// Shows the project log kept in a host's data folder modally.
void ShowHostProjectLog(QWidget *parent, TWindowState &state, const QByteArray &agentCodePage,
                        const QString &hostFolder, const QString &title);

} // namespace kvl
