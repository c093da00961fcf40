#include "core/server/local_store_failures.h"

#include "foundation/log.h"

namespace kvl {

bool TLocalStoreFailures::Report(const QString &cause, const QString &path)
{
    if (m_logged.contains(cause))
        return false;
    m_logged.insert(cause);
    WriteLog(QLatin1String(kLocalStoreFailureText) + cause + QStringLiteral(" (") + path + QLatin1Char(')'));
    return true;
}

} // namespace kvl
