#include "console/host_log_model.h"

#include "core/alerts/event_log_lines.h"

namespace kvl {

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
    if (!index.isValid() || role != Qt::DisplayRole || index.row() >= m_rows)
        return {};
    const THostData *host = LiveHost();
    if (m_host && !host)
        return {};
    const TEventLogRow row = host ? HostLogRow(host->EventLog, index.row()) : NoHostLogRow();
    return index.column() == 0 ? row.Caption : row.TimeText;
}

QVariant THostLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return m_captions.value(section);
}

} // namespace kvl
