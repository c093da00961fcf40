/*
 * Implements the in-memory service manager: each request is first logged in Calls as its verb and
 * the service name, then answered from the Services map, which stop, delete, install and uninstall
 * change in place.
 */
#include "support/fake_service_control.h"

namespace kvl::test {

int TFakeServiceControl::GetServiceStatus(const QString &machineName, const QString &serviceName)
{
    Calls << QStringLiteral("status ") + serviceName;
    // A non-empty machine name or an unknown service gives ServiceStateUnknown; only local, known
    // services report their stored state.
    if (!machineName.isEmpty() || !Services.contains(serviceName))
        return ServiceStateUnknown;
    return Services[serviceName].State;
}

bool TFakeServiceControl::StopServiceByName(const QString &machineName, const QString &serviceName)
{
    Calls << QStringLiteral("stop ") + serviceName;
    if (!machineName.isEmpty() || !Services.contains(serviceName) || Services[serviceName].RefuseStop)
        return false;
    Services[serviceName].State = ServiceStateStopped;
    return true;
}

bool TFakeServiceControl::DeleteServiceByName(const QString &machineName, const QString &serviceName)
{
    Calls << QStringLiteral("delete ") + serviceName;
    if (!machineName.isEmpty() || !Services.contains(serviceName) || Services[serviceName].RefuseDelete)
        return false;
    Services.remove(serviceName);
    return true;
}

Status TFakeServiceControl::InstallService(const TServiceUnit &unit)
{
    Calls << QStringLiteral("install ") + unit.ServiceName;
    if (RefuseInstall)
        return Status::Fail(QStringLiteral("install refused"));
    // operator[] creates a missing entry, so a new service starts Stopped; reinstalling replaces
    // only Unit and keeps state and refusal flags.
    Services[unit.ServiceName].Unit = unit;
    return Status::Ok();
}

Status TFakeServiceControl::UninstallService(const QString &serviceName)
{
    Calls << QStringLiteral("uninstall ") + serviceName;
    // RefuseDelete also makes uninstall fail, with the same message as a missing service.
    if (!Services.contains(serviceName) || Services[serviceName].RefuseDelete)
        return Status::Fail(QStringLiteral("no such service"));
    Services.remove(serviceName);
    return Status::Ok();
}

} // namespace kvl::test
