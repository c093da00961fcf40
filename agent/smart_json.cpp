#include "agent/report_input.h"

namespace kvl::agent {

QStringList TScannedDevice::SmartctlArgs() const
{
    QStringList args{QStringLiteral("--xall"), QStringLiteral("--json"), QStringLiteral("-n"), QStringLiteral("standby")};
    if (!Type.isEmpty())
        args << QStringLiteral("-d") << Type;
    args << Name;
    return args;
}

QList<TScannedDevice> ParseScanOutput(const TSmartctlRun &, QStringList *)
{
    return {};
}

} // namespace kvl::agent
