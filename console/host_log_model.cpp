/*
 * Backs the host log list with the chosen host's EventLog, or one placeholder row when no host is
 * chosen; reads and recounts first check that the host record still exists.
 */
#include "console/host_log_model.h"

namespace kvl {

THostLogModel::THostLogModel(QObject *parent) : TEventLogModel(2, parent)
{
    ResetRows(1);
}

void THostLogModel::SetHost(const THostData *host)
{
    m_host = host;
    ResetRows(host ? int(host->EventLog.size()) : 1);
}

void THostLogModel::Recount()
{
    // A host removed elsewhere is dropped here, so later reads show the placeholder row.
    if (m_host && !LiveHost()) {
        SetHost(nullptr);
        return;
    }
    SetRowCount(m_host ? int(m_host->EventLog.size()) : 1);
}

std::optional<TEventLogRow> THostLogModel::Row(int row, bool withTime) const
{
    const THostData *host = LiveHost();
    if (m_host && !host)
        return std::nullopt;
    return host ? HostLogRow(host->EventLog, row, withTime) : NoHostLogRow();
}

} // namespace kvl
