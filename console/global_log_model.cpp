/*
 * Builds the global log model over the writers' lines, sized to their count.
 */
#include "console/global_log_model.h"

namespace kvl {

TGlobalLogModel::TGlobalLogModel(const TEventLogList &lines, QObject *parent)
    : TEventLogModel(3, parent), m_lines(lines)
{
    ResetRows(int(lines.size()));
}

} // namespace kvl
