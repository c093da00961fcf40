// The unit the program installs for its service run: what it asks of the service manager.
#include "core/server/service_run.h"

#include "core/server/program_start.h"
#include "core/server/server_core.h"
#include "foundation/platform/service_control.h"
#include "foundation/platform/service_mode.h"
#include "support/stand_in_program.h"
#include "support/scoped_environment.h"
#include "support/temp_data_folder.h"

#include "foundation/data_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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

namespace {

// A stand-in systemctl in `folder` that fails "daemon-reload" while "fail-reload" is there.
QString WriteSystemctl(const QString &folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("systemctl"));
    EXPECT_TRUE(test::WriteStandInProgram(path, "#!/bin/sh\n"
                                                "here=\"$(dirname \"$0\")\"\n"
                                                "[ \"$1\" = daemon-reload ] && [ -f \"$here/fail-reload\" ] && exit 1\n"
                                                "exit 0\n"));
    return path;
}

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The installer run of the command line as the program's entry takes it.
int Install(IServiceControl &control, const QStringList &parameters)
{
    const QStringList arguments = QStringList{QCoreApplication::applicationFilePath()} + parameters;
    EXPECT_TRUE(IsServiceStart(QString::fromLatin1(kServiceDisplayName), {arguments, false, true, false}));
    const int code = RunServiceStart(control, arguments);
    IsServiceStart(QString::fromLatin1(kServiceDisplayName), {{arguments.first()}, false, true, false});
    return code;
}

// A unit folder and a stand-in service manager in a temporary folder.
class ServiceInstall : public ::testing::Test {
protected:
    test::TTempDataFolder data;
    QTemporaryDir work;
    TSystemdServiceControl control{work.path(), WriteSystemctl(work.path())};
    const QString unitPath = control.UnitFilePath(ServiceNameOf(QString::fromLatin1(kServiceDisplayName)));
};

} // namespace

// The installed service runs on the data folder the install was given, as an absolute
// path, or on the folder the service would choose by itself, spelled out: never on a
// default that the service decides later, somewhere else.
TEST_F(ServiceInstall, TheInstalledUnitCarriesTheDataFolderOfTheCommand)
{
    const test::TScopedCurrentFolder inWork(work.path());
    ASSERT_TRUE(inWork.Changed());
    const QString serviceDefault =
        QDir::cleanPath(InitDataFolder({QCoreApplication::applicationFilePath()}, true));

    const struct {
        QStringList parameters;
        QString folder; // as the unit must name it
    } cases[] = {
        {{QStringLiteral("--data"), work.filePath(QStringLiteral("data one")), QStringLiteral("install")},
         work.filePath(QStringLiteral("data one"))},
        {{QStringLiteral("--data=relative/data"), QStringLiteral("/install")}, work.filePath(QStringLiteral("relative/data"))},
        {{QStringLiteral("install")}, serviceDefault},
    };
    for (const auto &c : cases) {
        const std::string line = c.parameters.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(Install(control, c.parameters), 0) << line;
        const QString unit = QString::fromUtf8(ReadAll(unitPath));
        EXPECT_TRUE(unit.contains(QStringLiteral("\nExecStart=\"%1\" \"--service\" \"--data\" \"%2\"\n")
                                      .arg(QCoreApplication::applicationFilePath(), c.folder)))
            << line << "\n" << unit.toStdString();
    }
}

// A service manager that cannot take the unit in: the unit written is gone again, or the
// one installed before is back as it was, and the run fails.
TEST_F(ServiceInstall, AFailedInstallLeavesNoUnitOfItsOwn)
{
    QFile(work.filePath(QStringLiteral("fail-reload"))).open(QIODevice::WriteOnly);
    const QStringList install{QStringLiteral("--data"), data.Path(), QStringLiteral("install")};

    EXPECT_EQ(Install(control, install), 1);
    EXPECT_FALSE(QFile::exists(unitPath));

    QFile::remove(work.filePath(QStringLiteral("fail-reload")));
    ASSERT_EQ(Install(control, {QStringLiteral("--data"), work.filePath(QStringLiteral("before")), QStringLiteral("install")}), 0);
    const QByteArray before = ReadAll(unitPath);
    QFile(work.filePath(QStringLiteral("fail-reload"))).open(QIODevice::WriteOnly);
    EXPECT_EQ(Install(control, install), 1);
    EXPECT_EQ(ReadAll(unitPath), before);
}
