#include "console/global_log_model.h"

#include "console/host_log_model.h"

namespace kvl {

TGlobalLogModel::TGlobalLogModel(const QStringList &lines, QObject *parent)
    : QAbstractTableModel(parent), m_lines(lines), m_rows(int(lines.size()))
{
}

void TGlobalLogModel::Recount()
{
    const int rows = int(m_lines.size());
    if (rows == m_rows) {
        // Trimmed and grown by the same count: every row shows another line now.
        if (rows > 0)
            emit dataChanged(index(0, 0), index(rows - 1, columnCount() - 1));
        return;
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

void TGlobalLogModel::SetCaptions(const QStringList &captions)
{
    m_captions = captions;
    emit headerDataChanged(Qt::Horizontal, 0, columnCount() - 1);
}

int TGlobalLogModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int TGlobalLogModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TGlobalLogModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::DecorationRole) || index.row() >= m_rows)
        return {};
    // Rows beyond the lines (before the next Recount) read as empty.
    return EventLogCell(GlobalLogRow(m_lines, index.row()), index.column(), role);
}

QVariant TGlobalLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return m_captions.value(section);
}

} // namespace kvl
