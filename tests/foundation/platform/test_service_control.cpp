/*
 * Tests TSystemdServiceControl against a shell script in a temporary folder that plays systemctl.
 * The fixture gives the control a units folder, the script's path and a "systemd" folder whose
 * presence means systemd is running. Tests steer the script by writing state.txt, stderr.txt and
 * exit.txt, and read calls.txt to check the exact command lines. They cover the unit file written
 * and the call order of install and uninstall, the refusal of names and values that could break
 * out of the unit, the mapping of unit states, and the wording of failure messages.
 */
#include "foundation/platform/service_control.h"

#include "support/stand_in_program.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// A temporary unit folder and a stand-in systemctl that records its arguments, prints
// "state.txt" for "show", says "stderr.txt" on its standard error and exits with the code in
// "exit.txt" when those files exist; systemd runs while the folder "systemd" exists.
class ServiceControl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        QDir(m_dir.path()).mkdir(QStringLiteral("units"));
        const QString program = m_dir.filePath(QStringLiteral("systemctl"));
        // The files are found beside the script through $0, so each fixture's temporary folder is
        // kept separate.
        ASSERT_TRUE(test::WriteStandInProgram(program, "#!/bin/sh\n"
                                                       "here=\"$(dirname \"$0\")\"\n"
                                                       "echo \"$*\" >> \"$here/calls.txt\"\n"
                                                       "[ \"$1\" = show ] && cat \"$here/state.txt\"\n"
                                                       "[ -f \"$here/stderr.txt\" ] && cat \"$here/stderr.txt\" >&2\n"
                                                       "[ -f \"$here/exit.txt\" ] && exit \"$(cat \"$here/exit.txt\")\"\n"
                                                       "exit 0\n"));
        // The "systemd" folder exists from the start, so tests run as though systemd were present
        // until one of them removes it.
        QDir(m_dir.path()).mkdir(QStringLiteral("systemd"));
        m_control = std::make_unique<TSystemdServiceControl>(m_dir.filePath(QStringLiteral("units")), program,
                                                             m_dir.filePath(QStringLiteral("systemd")));
    }
    void Write(const char *name, const QByteArray &content)
    {
        QFile file(m_dir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QStringList Calls() const { return test::ReadFileLines(m_dir.filePath(QStringLiteral("calls.txt"))); }

    QTemporaryDir m_dir;
    std::unique_ptr<TSystemdServiceControl> m_control;
};

const QString kName = ServiceNameOf(QStringLiteral("Korvanel Fleetwise Server Service"));

} // namespace

TEST_F(ServiceControl, InstallWritesTheUnitAndUninstallRemovesIt)
{
    EXPECT_EQ(kName, QStringLiteral("Korvanel_Fleetwise_Server_Service"));
    // A percent sign in the description and a quote and $HOME in the program path exercise the
    // unit file's escaping.
    const TServiceUnit unit{kName, QStringLiteral("Disk health server - 100%"),
                            QStringLiteral("/opt/kvl server/korvanel\"$HOME"),
                            {QStringLiteral("--service"), QStringLiteral("--data"), QStringLiteral("/var/lib/korvanel")}};
    const Status installed = m_control->InstallService(unit);
    ASSERT_TRUE(installed) << installed.Error().toStdString();

    const QString path = m_control->UnitFilePath(kName);
    EXPECT_EQ(path, m_dir.filePath(QStringLiteral("units/Korvanel_Fleetwise_Server_Service.service")));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    file.close();
    // The percent sign is doubled so systemd does not read it as a specifier.
    EXPECT_TRUE(text.contains(QStringLiteral("\nDescription=Disk health server - 100%%\n")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("\nExecStart=\"/opt/kvl server/korvanel\\\"$$HOME\" \"--service\" \"--data\" \"/var/lib/korvanel\"\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nWantedBy=multi-user.target\n")));

    EXPECT_TRUE(m_control->UninstallService(kName));
    EXPECT_FALSE(QFile::exists(path));
    // Install reloads and then enables; uninstall disables and then reloads; each unit name
    // follows "--" so it cannot be read as an option.
    EXPECT_EQ(Calls(), (QStringList{QStringLiteral("daemon-reload"), QStringLiteral("enable -- ") + kName + QStringLiteral(".service"),
                                    QStringLiteral("disable -- ") + kName + QStringLiteral(".service"),
                                    QStringLiteral("daemon-reload")}));
    // Gone now: neither uninstall nor delete can succeed a second time.
    EXPECT_FALSE(m_control->UninstallService(kName));
    EXPECT_FALSE(m_control->DeleteServiceByName(QString(), kName));
}

TEST_F(ServiceControl, RefusesNamesAndValuesThatCouldEscapeTheUnit)
{
    const QString program = QStringLiteral("/usr/bin/korvanel-server");
    // The refused units have path parts, a leading dash, a space or an empty name, a newline that
    // would start a new line or section in the description or in an argument, or a relative
    // program path.
    const TServiceUnit refused[] = {
        {QStringLiteral("../evil"), QString(), program, {}},
        {QStringLiteral("-evil"), QString(), program, {}},
        {QStringLiteral("two words"), QString(), program, {}},
        {QString(), QString(), program, {}},
        {kName, QStringLiteral("x\nExecStartPre=/bin/evil"), program, {}},
        {kName, QString(), program, {QStringLiteral("--data\n[Service]")}},
        {kName, QString(), QStringLiteral("relative/program"), {}},
    };
    for (const TServiceUnit &unit : refused)
        EXPECT_FALSE(m_control->InstallService(unit)) << unit.ServiceName.toStdString();
    // Nothing was written and systemctl was never called, so every check runs before any action.
    EXPECT_TRUE(QDir(m_dir.filePath(QStringLiteral("units"))).isEmpty());
    EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(ServiceControl, ReportsTheStateOfTheUnit)
{
    // Among loaded units only ActiveState decides, with failed counted as stopped; a not-found
    // unit or empty output gives unknown.
    const struct {
        const char *shown;
        int state;
    } cases[] = {
        {"LoadState=loaded\nActiveState=active\n", ServiceStateRunning},
        {"LoadState=loaded\nActiveState=inactive\n", ServiceStateStopped},
        {"LoadState=loaded\nActiveState=failed\n", ServiceStateStopped},
        {"LoadState=loaded\nActiveState=activating\n", ServiceStateStartPending},
        {"LoadState=loaded\nActiveState=deactivating\n", ServiceStateStopPending},
        {"LoadState=not-found\nActiveState=inactive\n", ServiceStateUnknown},
        {"", ServiceStateUnknown},
    };
    for (const auto &c : cases) {
        Write("state.txt", c.shown);
        EXPECT_EQ(m_control->GetServiceStatus(QString(), kName), c.state) << c.shown;
    }
    EXPECT_EQ(Calls().first(), QStringLiteral("show --property=LoadState --property=ActiveState -- ") + kName
                                   + QStringLiteral(".service"));

    // Exit code 1 makes the status unknown and the stop fail; once exit.txt is removed the stop
    // succeeds.
    Write("exit.txt", "1");
    EXPECT_EQ(m_control->GetServiceStatus(QString(), kName), ServiceStateUnknown);
    EXPECT_FALSE(m_control->StopServiceByName(QString(), kName));
    QFile::remove(m_dir.filePath(QStringLiteral("exit.txt")));
    EXPECT_TRUE(m_control->StopServiceByName(QString(), kName));
    EXPECT_EQ(Calls().last(), QStringLiteral("stop --no-block -- ") + kName + QStringLiteral(".service"));

    // Only this computer's service manager is reachable.
    const qsizetype calls = Calls().size();
    EXPECT_EQ(m_control->GetServiceStatus(QStringLiteral("otherhost"), kName), ServiceStateUnknown);
    EXPECT_FALSE(m_control->StopServiceByName(QStringLiteral("otherhost"), kName));
    EXPECT_EQ(Calls().size(), calls);
}

// A failing systemctl is quoted in its own words, from its standard error; without
// systemd the install says how to run the program in the foreground instead; a
// systemctl that cannot be run says so.
TEST_F(ServiceControl, FailuresSayWhatSystemctlSaid)
{
    const TServiceUnit unit{kName, QStringLiteral("Disk health server"), QStringLiteral("/usr/bin/korvanel-server"),
                            {QStringLiteral("--service"), QStringLiteral("--data"), QStringLiteral("/var/lib/kvl data")}};
    const QString foreground = QStringLiteral("this system does not run systemd: run \"/usr/bin/korvanel-server "
                                              "--service --data \"/var/lib/kvl data\"\" in the foreground instead");
    Write("exit.txt", "1");
    Write("stderr.txt", "Failed to reload daemon: Access denied\n");
    // daemon-reload fails with its standard error quoted after the command name; because the
    // systemd folder still exists, no foreground hint is added and no unit file remains.
    Status installed = m_control->InstallService(unit);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.Error().startsWith(
        QStringLiteral("systemctl daemon-reload failed: Failed to reload daemon: Access denied; ")))
        << installed.Error().toStdString();
    EXPECT_FALSE(installed.Error().contains(QStringLiteral("does not run systemd")));
    EXPECT_FALSE(QFile::exists(m_control->UnitFilePath(kName)));

    QDir(m_dir.filePath(QStringLiteral("systemd"))).removeRecursively();
    // Without the systemd folder the two stderr lines are joined with a space, and the message
    // adds the foreground command, quoting the argument that contains a space.
    Write("stderr.txt", "System has not been booted with systemd as init system (PID 1). Can't operate.\n"
                        "Failed to connect to bus: Host is down\n");
    installed = m_control->InstallService(unit);
    ASSERT_FALSE(installed);
    EXPECT_TRUE(installed.Error().contains(QStringLiteral(
        "failed: System has not been booted with systemd as init system (PID 1). Can't operate. Failed to connect to "
        "bus: Host is down; ")))
        << installed.Error().toStdString();
    EXPECT_TRUE(installed.Error().contains(foreground)) << installed.Error().toStdString();

    // Without a word on standard error, the exit code.
    QFile::remove(m_dir.filePath(QStringLiteral("stderr.txt")));
    // With stderr.txt removed the message falls back to the exit code.
    Write("exit.txt", "5");
    installed = m_control->InstallService(unit);
    EXPECT_TRUE(installed.Error().startsWith(QStringLiteral("systemctl daemon-reload failed: exit code 5; ")))
        << installed.Error().toStdString();

    // An uninstall whose disable fails still removes the unit file, and says both.
    Write(("units/" + kName.toUtf8() + ".service").constData(), "[Unit]\n");
    Write("stderr.txt", "Failed to disable unit: Access denied\n");
    const Status removed = m_control->UninstallService(kName);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.Error(), QStringLiteral("systemctl disable %1.service failed: Failed to disable unit: Access "
                                              "denied; the unit file %2 was removed")
                                   .arg(kName, m_control->UnitFilePath(kName)));
    EXPECT_FALSE(QFile::exists(m_control->UnitFilePath(kName)));

    // This systemctl path names a file that does not exist; the foreground hint still appears
    // because the systemd folder was removed above.
    TSystemdServiceControl missing(m_dir.filePath(QStringLiteral("units")), m_dir.filePath(QStringLiteral("none")),
                                   m_dir.filePath(QStringLiteral("systemd")));
    installed = missing.InstallService(unit);
    EXPECT_TRUE(installed.Error().startsWith(QStringLiteral("systemctl daemon-reload failed: %1 cannot be run (")
                                                 .arg(m_dir.filePath(QStringLiteral("none")))))
        << installed.Error().toStdString();
    EXPECT_TRUE(installed.Error().contains(foreground));
}
