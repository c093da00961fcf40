#pragma once
// The log views of the main window as virtual lists: a row is formatted from its log line
// only when the view asks for it, newest line first; the writers of a log only hand the
// view the new count.
#include "core/alerts/event_log_lines.h"

#include <QAbstractTableModel>
#include <QStringList>
#include <optional>

namespace kvl {

class TEventLogModel : public QAbstractTableModel {
    Q_OBJECT
public:
    void SetCaptions(const QStringList &captions);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // Column 0 the caption with the picture of its event code, 1 the time, 2 the host label.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    TEventLogModel(int columns, QObject *parent);
    // The row as the log holds it now (its TimeText only withTime); none when it must not
    // be read.
    virtual std::optional<TEventLogRow> Row(int row, bool withTime) const = 0;
    // The view takes the count: a changed count resets it, an equal one repaints every row
    // (lines dropped and added in the same number show other lines in each row).
    void SetRowCount(int rows);
    // A log of its own from now on: the view starts over with the count.
    void ResetRows(int rows);

private:
    int m_columns;
    int m_rows = 0;
    QStringList m_captions;
};

} // namespace kvl
