#pragma once
// ListViewGeneralLog: the global event log, newest line first, as a virtual list: rows
// are read from the log's lines when shown, never copied.
#include <QAbstractTableModel>
#include <QStringList>

namespace kvl {

class TGlobalLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The lines stay the writers'; the model only reads them, in the main thread.
    explicit TGlobalLogModel(const QStringList &lines, QObject *parent = nullptr);

    // The log grew, shrank or was emptied: the view takes the new count.
    void Recount();
    void SetCaptions(const QStringList &captions);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    const QStringList &m_lines;
    int m_rows = 0;
    QStringList m_captions;
};

} // namespace kvl
