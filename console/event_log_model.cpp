/*
 * Serves the rows of the log views on demand through Row, which a subclass supplies. The model
 * itself keeps only the column count, the row count and the header captions. Subclasses report a
 * new count through SetRowCount, or start over with ResetRows. data reads a row only for the role
 * and column actually asked for.
 */
#include "console/event_log_model.h"

#include "console/event_log_images.h"

namespace kvl {

TEventLogModel::TEventLogModel(int columns, QObject *parent) : QAbstractTableModel(parent), m_columns(columns)
{
}

void TEventLogModel::SetCaptions(const QStringList &captions)
{
    m_captions = captions;
    // Every column is announced as changed; headerData returns an empty caption for any section
    // the list does not cover.
    emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
}

void TEventLogModel::SetRowCount(int rows)
{
    if (rows != m_rows) {
        ResetRows(rows);
        return;
    }
    // With an equal count of zero there is no range to repaint, so no signal is sent.
    if (rows > 0)
        emit dataChanged(index(0, 0), index(rows - 1, m_columns - 1));
}

void TEventLogModel::ResetRows(int rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int TEventLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TEventLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_columns;
}

QVariant TEventLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::DecorationRole) || index.row() >= m_rows)
        return {};
    // A painted cell asks for every role: only what it shows is read from the line.
    if (role == Qt::DecorationRole && index.column() != 0)
        return {};
    // The time text is asked for only when the display role of column 1 is read, so every other
    // cell skips formatting it.
    const std::optional<TEventLogRow> row = Row(index.row(), role == Qt::DisplayRole && index.column() == 1);
    if (!row)
        return {};
    if (role == Qt::DecorationRole)
        return index.column() == 0 ? QVariant(EventLogImage(row->ImageIndex)) : QVariant();
    switch (index.column()) {
    case 0:
        return row->Caption;
    case 1:
        return row->TimeText;
    case 2:
        return row->HostLabel;
    default:
        return {};
    }
}

QVariant TEventLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return m_captions.value(section);
}

} // namespace kvl
