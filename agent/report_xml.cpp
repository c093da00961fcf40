#include "agent/report_input.h"

namespace kvl::agent {

QByteArray BuildReport(const TReportInput &, TAgentState &, const QDateTime &)
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Report></Report>\r\n");
}

} // namespace kvl::agent
