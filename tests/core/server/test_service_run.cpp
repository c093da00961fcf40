// The unit the program installs for its service run: what it asks of the service manager.
#include "core/server/service_run.h"

#include "core/server/program_start.h"
#include "core/server/server_core.h"
#include "foundation/platform/service_control.h"
#include "foundation/platform/service_mode.h"
#include "support/stand_in_program.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;

// Installed, the service may hold a fleet's connections, and the service manager waits
// for its stop as long as the longest wait the stop allows, before it kills it.
TEST(ServiceRun, TheInstalledUnitRaisesTheFileLimitAndCoversTheLongestStop)
{
    test::TTempDataFolder data;
    const QString systemctl = data.File(QStringLiteral("systemctl"));
    ASSERT_TRUE(test::WriteStandInProgram(systemctl, "#!/bin/sh\nexit 0\n"));
    TSystemdServiceControl control(data.Path(), systemctl);
    const QString name = ServiceNameOf(QString::fromLatin1(kServiceDisplayName));

    ASSERT_TRUE(IsServiceStart(QString::fromLatin1(kServiceDisplayName),
                               {{QStringLiteral("/usr/bin/korvanel-server"), QStringLiteral("/install")}, false, true, false}));
    EXPECT_EQ(RunAsService(control, {QStringLiteral("/install")}), 0);
    QFile unit(control.UnitFilePath(name));
    ASSERT_TRUE(unit.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(unit.readAll());

    EXPECT_TRUE(text.contains(QStringLiteral("\nLimitNOFILE=%1\n").arg(kServiceOpenFileLimit))) << text.toStdString();
    EXPECT_GT(kServiceOpenFileLimit, 1024);
    const qsizetype at = text.indexOf(QLatin1String("\nTimeoutStopSec="));
    ASSERT_GE(at, 0) << text.toStdString();
    const int seconds = text.mid(at + 16).section(QLatin1Char('\n'), 0, 0).toInt();
    EXPECT_EQ(seconds, TServerCore::StopTimeoutSeconds);
    EXPECT_GT(seconds * 1000, TServerCore::ShutdownWaitSteps * TServerCore::ShutdownWaitStepMs);
    IsServiceStart(QString::fromLatin1(kServiceDisplayName), {{QStringLiteral("/usr/bin/korvanel-server")}, false, true, false});
}
