#include "console/host_log_model.h"

#include "console/event_log_images.h"

namespace kvl {

QVariant EventLogCell(const TEventLogRow &row, int column, int role)
{
    if (role == Qt::DecorationRole)
        return column == 0 ? QVariant(EventLogImage(row.ImageIndex)) : QVariant();
    if (role != Qt::DisplayRole)
        return {};
    switch (column) {
    case 0:
        return row.Caption;
    case 1:
        return row.TimeText;
    case 2:
        return row.HostLabel;
    default:
        return {};
    }
}

THostLogModel::THostLogModel(QObject *parent) : QAbstractTableModel(parent)
{
}

void THostLogModel::SetHost(const THostData *host)
{
    beginResetModel();
    m_host = host;
    m_rows = host ? int(host->EventLog.size()) : 1;
    endResetModel();
}

void THostLogModel::Recount()
{
    if (m_host && !LiveHost()) {
        SetHost(nullptr);
        return;
    }
    const int rows = m_host ? int(m_host->EventLog.size()) : 1;
    if (rows == m_rows) {
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void THostLogModel::SetCaptions(const QStringList &captions)
{
    m_captions = captions;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int THostLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int THostLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 2;
}

QVariant THostLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::DecorationRole) || index.row() >= m_rows)
        return {};
    const THostData *host = LiveHost();
    if (m_host && !host)
        return {};
    return EventLogCell(host ? HostLogRow(host->EventLog, index.row()) : NoHostLogRow(), index.column(), role);
}

QVariant THostLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return m_captions.value(section);
}

} // namespace kvl
