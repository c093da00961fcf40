#pragma once
// A service manager kept in memory: tests set each service's state and whether requests
// are refused, and read back what was asked.
#include "foundation/platform/service_control.h"

#include <QMap>
#include <QStringList>

namespace kvl::test {

class TFakeServiceControl : public IServiceControl {
public:
    struct TService {
        int State = ServiceStateStopped;
        bool RefuseStop = false;
        bool RefuseDelete = false;
        TServiceUnit Unit;
    };

    QMap<QString, TService> Services; // by service name
    QStringList Calls;                // "status NAME", "stop NAME", "delete NAME", "install NAME", "uninstall NAME"
    bool RefuseInstall = false;

    int GetServiceStatus(const QString &machineName, const QString &serviceName) override;
    bool StopServiceByName(const QString &machineName, const QString &serviceName) override;
    bool DeleteServiceByName(const QString &machineName, const QString &serviceName) override;
    Status InstallService(const TServiceUnit &unit) override;
    Status UninstallService(const QString &serviceName) override;
};

} // namespace kvl::test
