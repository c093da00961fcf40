#include "foundation/platform/service_mode.h"

#include "support/fake_service_control.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <csignal>

using namespace kvl;

namespace {

const QString kDisplayName = QStringLiteral("Korvanel Fleetwise Server Service");
const QString kName = QStringLiteral("Korvanel_Fleetwise_Server_Service");

TStartContext Context(QStringList switches, bool byManager, bool terminal)
{
    switches.prepend(QStringLiteral("/usr/bin/korvanel-server"));
    return {switches, byManager, terminal};
}

} // namespace

TEST(ServiceMode, DecidesServiceOnlyForTheServiceManager)
{
    const struct {
        QStringList switches;
        bool byManager;
        bool terminal;
        TStartKind kind;
    } cases[] = {
        {{}, false, true, TStartKind::Application},
        {{}, true, false, TStartKind::Application},
        {{QStringLiteral("--service")}, true, false, TStartKind::Service},
        {{QStringLiteral("--data"), QStringLiteral("/x"), QStringLiteral("--SERVICE")}, true, false, TStartKind::Service},
        // Typed by a user: never the service.
        {{QStringLiteral("--service")}, false, true, TStartKind::Application},
        {{QStringLiteral("--service")}, false, false, TStartKind::Application},
        {{QStringLiteral("--service")}, true, true, TStartKind::Application},
        {{QStringLiteral("/install")}, false, true, TStartKind::Install},
        {{QStringLiteral("-INSTALL")}, false, true, TStartKind::Install},
        {{QStringLiteral("/Uninstall")}, false, false, TStartKind::Uninstall},
        {{QStringLiteral("-uninstall")}, false, true, TStartKind::Uninstall},
        {{QStringLiteral("install")}, false, true, TStartKind::Application},
        {{QStringLiteral("--install")}, false, true, TStartKind::Application},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecideStartKind(Context(c.switches, c.byManager, c.terminal)), c.kind) << c.switches.join(' ').toStdString();
}

TEST(ServiceMode, KeepsTheDecisionAndTheNames)
{
    EXPECT_TRUE(IsServiceStart(kDisplayName, Context({QStringLiteral("--service")}, true, false)));
    EXPECT_TRUE(IsServiceMode());
    EXPECT_EQ(GetServiceDisplayName(), kDisplayName);
    EXPECT_EQ(GetServiceName(), kName);
    ASSERT_NE(ServiceInstance(), nullptr);
    EXPECT_EQ(ServiceInstance()->Name, kName);
    EXPECT_FALSE(ServiceInstance()->AllowPause);

    EXPECT_FALSE(IsServiceStart(kDisplayName, Context({QStringLiteral("--service")}, false, true)));
    EXPECT_FALSE(IsServiceMode());
    EXPECT_EQ(ServiceInstance(), nullptr);
}

TEST(ServiceMode, InstallerRunsInstallAndUninstallThroughTheControl)
{
    kvl::test::TTempDataFolder data;
    kvl::test::TFakeServiceControl control;

    ASSERT_TRUE(IsServiceStart(kDisplayName, Context({QStringLiteral("/install")}, false, true)));
    bool afterInstall = false;
    ServiceInstance()->AfterInstall = [&] { afterInstall = true; };
    EXPECT_EQ(ServiceAppRun(control), 0);
    EXPECT_TRUE(afterInstall);
    ASSERT_TRUE(control.Services.contains(kName));
    const TServiceUnit &unit = control.Services[kName].Unit;
    EXPECT_EQ(unit.Program, QCoreApplication::applicationFilePath());
    EXPECT_EQ(unit.Arguments, QStringList{QString::fromLatin1(kServiceSwitch)});
    EXPECT_EQ(unit.Description, kDisplayName);

    ASSERT_TRUE(IsServiceStart(kDisplayName, Context({QStringLiteral("-uninstall")}, false, true)));
    EXPECT_EQ(ServiceAppRun(control), 0);
    EXPECT_FALSE(control.Services.contains(kName));
    EXPECT_EQ(ServiceAppRun(control), 1); // nothing left to remove

    control.RefuseInstall = true;
    ASSERT_TRUE(IsServiceStart(kDisplayName, Context({QStringLiteral("/install")}, false, true)));
    afterInstall = false;
    ServiceInstance()->AfterInstall = [&] { afterInstall = true; };
    EXPECT_EQ(ServiceAppRun(control), 1);
    EXPECT_FALSE(afterInstall);
    IsServiceStart(kDisplayName, Context({}, false, true));
}

// The service manager's requests arrive as signals; each reaches its handler, a refused
// stop keeps the service running and a carried-out one ends the run.
TEST(ServiceMode, ServiceRunsUntilAStopIsCarriedOut)
{
    kvl::test::TFakeServiceControl control;
    ASSERT_TRUE(IsServiceStart(kDisplayName, Context({QStringLiteral("--service")}, true, false)));
    TVeyService &service = *ServiceInstance();
    QStringList seen;
    service.AllowPause = true;
    service.OnStart = [&] {
        seen << QStringLiteral("start");
        std::raise(SIGUSR1);
        std::raise(SIGUSR2);
        std::raise(SIGTERM);
        return true;
    };
    service.OnPause = [&] { seen << QStringLiteral("pause"); return true; };
    service.OnContinue = [&] { seen << QStringLiteral("continue"); return true; };
    service.OnStop = [&] {
        seen << QStringLiteral("stop");
        if (seen.count(QStringLiteral("stop")) == 1) {
            std::raise(SIGTERM);
            return false;
        }
        return true;
    };
    EXPECT_EQ(ServiceAppRun(control), 0);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("continue"),
                                 QStringLiteral("stop"), QStringLiteral("stop")}));
    EXPECT_TRUE(control.Calls.isEmpty());

    // Without pause allowed, pause and continue are not passed on; a failed start ends the run.
    service.AllowPause = false;
    seen.clear();
    service.Controller(TServiceRequest::Pause);
    service.Controller(TServiceRequest::Continue);
    EXPECT_TRUE(seen.isEmpty());
    kvl::test::TTempDataFolder data;
    service.OnStart = [] { return false; };
    EXPECT_EQ(ServiceAppRun(control), 1);
    IsServiceStart(kDisplayName, Context({}, false, true));
}
