/*
 * Checks how the server decides, from its switches and from how it was started, whether to run as
 * the application or as the service, or to install or uninstall the service, and what that
 * decision leaves behind. IsServiceStart records the decision together with the service names and
 * a service instance, and ServiceAppRun then acts on them through a service control. The tests
 * pass a fake control, so nothing reaches a real service manager. Each test that makes a service
 * start ends with an application start, so the recorded state does not carry into later tests.
 */
#include "foundation/platform/service_mode.h"

#include "support/fake_service_control.h"
#include "support/temp_data_folder.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <csignal>

using namespace kvl;

namespace {

// The expected service name is this display name with each space turned into an underscore.
const QString kDisplayName = QStringLiteral("Korvanel Fleetwise Server Service");
const QString kName = QStringLiteral("Korvanel_Fleetwise_Server_Service");

// Builds a start context whose first entry is the program path, as in argv, so the switches begin
// at the second entry; display defaults to false.
TStartContext Context(QStringList switches, bool byManager, bool terminal, bool display = false)
{
    switches.prepend(QStringLiteral("/usr/bin/korvanel-server"));
    return {switches, byManager, terminal, display};
}

} // namespace

// Only --service, in any case and anywhere among the switches, forces the service. Without it, a
// start counts as the service only when the manager starts it with neither a terminal nor a
// display. Install and uninstall are taken with a slash, a single dash or no prefix, in any case.
// They are not taken with a double dash, nor when they follow --data.
TEST(ServiceMode, TheServiceSwitchAlwaysMakesTheServiceAndOtherwiseTheStartDecides)
{
    // Each row holds the switches after the program path, whether the service manager started the
    // process, whether it has a terminal and a display, and the kind expected.
    const struct {
        QStringList switches;
        bool byManager;
        bool terminal;
        bool display;
        TStartKind kind;
    } cases[] = {
        {{}, false, true, false, TStartKind::Application},
        {{}, false, false, true, TStartKind::Application},
        // No mode named: the service manager's start without terminal or display is the service.
        {{}, true, false, false, TStartKind::Service},
        {{QStringLiteral("/AUTORUN")}, true, false, true, TStartKind::Application},
        {{}, true, true, false, TStartKind::Application},
        {{QStringLiteral("--service")}, true, false, false, TStartKind::Service},
        {{QStringLiteral("--data"), QStringLiteral("/x"), QStringLiteral("--SERVICE")}, true, false, false, TStartKind::Service},
        // Named by a user, from a terminal or a desktop: still the service, in the foreground.
        {{QStringLiteral("--service")}, false, true, false, TStartKind::Service},
        {{QStringLiteral("--service")}, false, false, true, TStartKind::Service},
        {{QStringLiteral("--service")}, true, true, true, TStartKind::Service},
        {{QStringLiteral("/install")}, false, true, false, TStartKind::Install},
        {{QStringLiteral("-INSTALL")}, false, true, true, TStartKind::Install},
        {{QStringLiteral("/Uninstall")}, false, false, false, TStartKind::Uninstall},
        {{QStringLiteral("-uninstall")}, false, true, false, TStartKind::Uninstall},
        // As the README types it.
        {{QStringLiteral("install")}, false, true, false, TStartKind::Install},
        {{QStringLiteral("Uninstall")}, false, false, true, TStartKind::Uninstall},
        {{QStringLiteral("--install")}, false, true, false, TStartKind::Application},
        {{QStringLiteral("--data"), QStringLiteral("install")}, false, true, false, TStartKind::Application},
        {{QStringLiteral("--data"), QStringLiteral("/uninstall")}, false, true, false, TStartKind::Application},
    };
    // The streamed message names the failing row's switches and flags, since the loop itself
    // reports no row number.
    for (const auto &c : cases)
        EXPECT_EQ(DecideStartKind(Context(c.switches, c.byManager, c.terminal, c.display)), c.kind)
            << c.switches.join(' ').toStdString() << " manager " << c.byManager << " terminal " << c.terminal
            << " display " << c.display;
}

// After a service start, the recorded mode, both names and a service instance can be read, and
// pause is not allowed by default. An application start then clears the mode and the instance.
TEST(ServiceMode, KeepsTheDecisionAndTheNames)
{
    EXPECT_TRUE(IsServiceStart(kDisplayName, Context({QStringLiteral("--service")}, true, false)));
    EXPECT_TRUE(IsServiceMode());
    EXPECT_EQ(GetServiceDisplayName(), kDisplayName);
    EXPECT_EQ(GetServiceName(), kName);
    ASSERT_NE(ServiceInstance(), nullptr);
    EXPECT_EQ(ServiceInstance()->Name, kName);
    EXPECT_FALSE(ServiceInstance()->AllowPause);

    EXPECT_FALSE(IsServiceStart(kDisplayName, Context({}, false, true)));
    EXPECT_FALSE(IsServiceMode());
    EXPECT_EQ(ServiceInstance(), nullptr);
}

// Installing registers a unit that runs this test program with only the service switch, with the
// display name as its description, and calls AfterInstall on success. Uninstalling removes the
// unit, and a second uninstall with nothing to remove returns 1.
TEST(ServiceMode, InstallerRunsInstallAndUninstallThroughTheControl)
{
    kvl::test::TTempDataFolder data;
    kvl::test::TFakeServiceControl control;

    ASSERT_TRUE(IsServiceStart(kDisplayName, Context({QStringLiteral("/install")}, false, true)));
    bool afterInstall = false;
    // AfterInstall is set on the instance the last IsServiceStart created, so it has to be set
    // again after each such call, as for the refused install below.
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

    // The fake control now refuses installs, so the run returns 1 and AfterInstall is not called.
    control.RefuseInstall = true;
    ASSERT_TRUE(IsServiceStart(kDisplayName, Context({QStringLiteral("/install")}, false, true)));
    afterInstall = false;
    ServiceInstance()->AfterInstall = [&] { afterInstall = true; };
    EXPECT_EQ(ServiceAppRun(control), 1);
    EXPECT_FALSE(afterInstall);
    // Returns to an application start so the service mode and instance do not leak into the next
    // test.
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
        // Raised from inside OnStart, SIGUSR1, SIGUSR2 and SIGTERM come out as pause, continue and
        // stop, in that order, as the expected list shows.
        std::raise(SIGUSR1);
        std::raise(SIGUSR2);
        std::raise(SIGTERM);
        return true;
    };
    service.OnPause = [&] { seen << QStringLiteral("pause"); return true; };
    service.OnContinue = [&] { seen << QStringLiteral("continue"); return true; };
    service.OnStop = [&] {
        seen << QStringLiteral("stop");
        // The first stop is refused and raises another SIGTERM, so the run ends only on the second
        // stop, which is carried out.
        if (seen.count(QStringLiteral("stop")) == 1) {
            std::raise(SIGTERM);
            return false;
        }
        return true;
    };
    // A run that ends with a carried-out stop returns 0.
    EXPECT_EQ(ServiceAppRun(control), 0);
    EXPECT_EQ(seen, (QStringList{QStringLiteral("start"), QStringLiteral("pause"), QStringLiteral("continue"),
                                 QStringLiteral("stop"), QStringLiteral("stop")}));
    // Running as the service makes no calls on the control, unlike install and uninstall.
    EXPECT_TRUE(control.Calls.isEmpty());

    // Without pause allowed, pause and continue are not passed on; a failed start ends the run.
    service.AllowPause = false;
    seen.clear();
    // Controller is called directly, with no run going, to show that AllowPause alone keeps these
    // requests from the handlers.
    service.Controller(TServiceRequest::Pause);
    service.Controller(TServiceRequest::Continue);
    EXPECT_TRUE(seen.isEmpty());
    kvl::test::TTempDataFolder data;
    service.OnStart = [] { return false; };
    // A start handler that returns false ends the run with 1.
    EXPECT_EQ(ServiceAppRun(control), 1);
    IsServiceStart(kDisplayName, Context({}, false, true));
}
