// The Samba implementation of remote administration against stand-in "net" and
// "smbclient" programs on the PATH: the argument lists they get, the password kept out
// of them, how their answers are read, and "not available" without programs or account.
#include "core/jobs/samba_remote_admin.h"

#include "core/jobs/platform_deployer.h"
#include "foundation/scramble.h"
#include "support/stand_in_program.h"
#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

const TRemoteAdminAccount kAccount{QStringLiteral("CORP\\deployer"), QStringLiteral("s3cret pass")};

class SambaRemoteAdminTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString bin = m_data.File(QStringLiteral("bin"));
        ASSERT_TRUE(QDir().mkpath(bin));
        const QByteArray record = "{ echo \"$0\"; printf '%s\\n' \"$@\"; echo \"PASSWD=$PASSWD\"; echo --; } >> '"
                                  + CallsFile().toUtf8() + "'\n";
        // The case patterns match against all arguments joined by spaces, and the first match
        // wins, so a host named "down" fails even for a LastVerUsed read. Commands that match no
        // pattern, such as setvalue, exit 0 silently.
        ASSERT_TRUE(WriteStandInProgram(bin + QStringLiteral("/net"),
                                        "#!/bin/sh\n" + record +
                                        "case \"$*\" in\n"
                                        "  *down*) echo 'Connection to down failed (Error NT_STATUS_HOST_UNREACHABLE)'; exit 1;;\n"
                                        "  *getvalueraw*LastVerUsed*) echo '7.2'; exit 0;;\n"
                                        "  *getvalueraw*) echo 'getvalue failed: WERR_FILE_NOT_FOUND'; exit 1;;\n"
                                        "  *'service status'*) printf 'KorvanelService service is running.\\nConfiguration details:\\n"
                                        "\\tStart Type = 2\\n\\tDisplay Name      = Korvanel Service\\n'; exit 0;;\n"
                                        "  *deletevalue*) echo 'WERR_FILE_NOT_FOUND'; exit 1;;\n"
                                        "esac\nexit 0\n"));
        // smbclient only records its call and always succeeds.
        ASSERT_TRUE(WriteStandInProgram(bin + QStringLiteral("/smbclient"), "#!/bin/sh\n" + record + "exit 0\n"));
        m_oldPath = qgetenv("PATH");
        qputenv("PATH", bin.toUtf8() + ':' + m_oldPath);
    }
    void TearDown() override { qputenv("PATH", m_oldPath); }

    QString CallsFile() const { return m_data.File(QStringLiteral("calls.txt")); }
    // Each call: the program's name, then its arguments and the password it saw.
    QList<QStringList> Calls() const
    {
        QList<QStringList> calls{{}};
        for (const QString &line : ReadFileLines(CallsFile())) {
            if (line == QLatin1String("--"))
                calls.append(QStringList());
            else
                calls.last().append(calls.last().isEmpty() ? QFileInfo(line).fileName() : line);
        }
        calls.removeLast();
        // Removing the file makes a later Calls() see only calls made after this one.
        QFile::remove(CallsFile());
        return calls;
    }
    static QStringList Net(std::initializer_list<const char *> arguments, const char *host = "pc1")
    {
        QStringList call{QStringLiteral("net"), QStringLiteral("--user=CORP\\deployer"), QStringLiteral("rpc")};
        for (const char *argument : arguments)
            call.append(QLatin1String(argument));
        return call + QStringList{QStringLiteral("-S"), QLatin1String(host), QStringLiteral("PASSWD=s3cret pass")};
    }

    TTempDataFolder m_data;
    QByteArray m_oldPath;
};

TEST_F(SambaRemoteAdminTest, RegistryAndServiceThroughNet)
{
    TSambaRemoteAdmin admin(kAccount, FindSambaPrograms());
    ASSERT_TRUE(admin.Unavailable().isEmpty());
    // Starting true shows that a successful read sets failed back to false.
    bool failed = true;
    EXPECT_EQ(admin.ReadRegString("pc1", "SOFTWARE\\Korvanel", "LastVerUsed", failed), QStringLiteral("7.2"));
    EXPECT_FALSE(failed);
    // A reached registry without the value: empty, and no connection failure.
    EXPECT_EQ(admin.ReadRegString("pc1", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", "ProgramFilesDir", failed), QString());
    EXPECT_FALSE(failed);
    EXPECT_EQ(admin.ReadRegString("down", "SOFTWARE\\Korvanel", "LastVerUsed", failed), QString());
    EXPECT_TRUE(failed);
    EXPECT_EQ(admin.ServiceDisplayName("pc1", "KorvanelService", failed), QStringLiteral("Korvanel Service"));
    EXPECT_FALSE(failed);
    EXPECT_TRUE(admin.WriteRegString("pc1", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Korvanel",
                                     "\"C:\\Program Files\\Korvanel\\Korvanel.exe\"", failed));
    EXPECT_TRUE(admin.DeleteRegValue("pc1", "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Korvanel", failed));
    EXPECT_FALSE(failed);
    EXPECT_FALSE(admin.WriteRegString("down", "SOFTWARE\\X", "Y", "Z", failed));
    EXPECT_TRUE(failed);

    const QList<QStringList> calls = Calls();
    // Seven calls: the six above plus the write to "down". The ProgramFilesDir read (index 1) and
    // that write (index 6) are only counted, not compared.
    ASSERT_EQ(calls.size(), 7);
    EXPECT_EQ(calls.at(0), Net({"registry", "getvalueraw", "HKLM\\SOFTWARE\\Korvanel", "LastVerUsed"}));
    EXPECT_EQ(calls.at(2), Net({"registry", "getvalueraw", "HKLM\\SOFTWARE\\Korvanel", "LastVerUsed"}, "down"));
    EXPECT_EQ(calls.at(3), Net({"service", "status", "KorvanelService"}));
    EXPECT_EQ(calls.at(4), Net({"registry", "setvalue", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Korvanel",
                                "sz", "\"C:\\Program Files\\Korvanel\\Korvanel.exe\""}));
    EXPECT_EQ(calls.at(5), Net({"registry", "deletevalue", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", "Korvanel"}));
    // The password only in the environment.
    for (const QStringList &call : calls)
        EXPECT_EQ(call.filter(QStringLiteral("s3cret")).size(), 1) << call.join(' ').toStdString();
}

TEST_F(SambaRemoteAdminTest, ShareThroughSmbclient)
{
    TSambaRemoteAdmin admin(kAccount, FindSambaPrograms());
    EXPECT_TRUE(admin.CreateFolder("\\\\pc1\\C$\\Program Files\\Korvanel"));
    const QString source = m_data.File(QStringLiteral("Korvanel.exe"));
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("agent");
    file.close();
    EXPECT_EQ(admin.CopyFile(source, "\\\\pc1\\C$\\Program Files\\Korvanel\\Korvanel.exe", {}), kCopyDone);

    const QList<QStringList> calls = Calls();
    ASSERT_EQ(calls.size(), 3);
    const QStringList head{QStringLiteral("smbclient"), QStringLiteral("--user=CORP\\deployer"), QStringLiteral("//pc1/C$"),
                           QStringLiteral("-c")};
    // The UNC path \\pc1\C$ becomes the service //pc1/C$. The rest stays relative to the share,
    // keeps its backslashes, is quoted, and is created one level at a time from the top, all in a
    // single -c command.
    EXPECT_EQ(calls.at(0), head + QStringList({"mkdir \"Program Files\"; mkdir \"Program Files\\Korvanel\"; "
                                              "cd \"Program Files\\Korvanel\"",
                                              "PASSWD=s3cret pass"}));
    // Six entries: program, user, service, -c, the put command, and the PASSWD line.
    ASSERT_EQ(calls.at(1).size(), 6);
    EXPECT_EQ(calls.at(1).mid(0, 4), head);
    // The private staged copy goes under a temporary name, then replaces the target.
    EXPECT_TRUE(calls.at(1).at(4).startsWith(QStringLiteral("put \"/")));
    EXPECT_TRUE(calls.at(1).at(4).endsWith(QStringLiteral("\" \"Program Files\\Korvanel\\Korvanel.exe.kvlpart\"")));
    // Replacing takes a separate third call: delete the target, then rename the .kvlpart file onto
    // its name.
    EXPECT_EQ(calls.at(2), head + QStringList({"del \"Program Files\\Korvanel\\Korvanel.exe\"; rename "
                                              "\"Program Files\\Korvanel\\Korvanel.exe.kvlpart\" \"Program Files\\Korvanel\\Korvanel.exe\"",
                                              "PASSWD=s3cret pass"}));
}

// Names that would be read as options or as further commands never reach the programs.
TEST_F(SambaRemoteAdminTest, UnsafeNamesAreRefusedBeforeAnyProgram)
{
    TSambaRemoteAdmin admin(kAccount, FindSambaPrograms());
    bool failed = false;
    // A leading dash, a space, a semicolon, a path step and an empty name are each refused as a
    // host, and each sets failed.
    for (const char *host : {"-d10", "a b", "pc;x", "..\\pc", ""}) {
        admin.ReadRegString(QLatin1String(host), "SOFTWARE\\Korvanel", "LastVerUsed", failed);
        EXPECT_TRUE(failed) << host;
    }
    EXPECT_FALSE(admin.CreateFolder("\\\\pc1\\C$\\a; rm x"));
    EXPECT_FALSE(admin.CreateFolder("\\\\pc1\\C$\\..\\Windows"));
    EXPECT_EQ(admin.CopyFile(m_data.File("none"), "\\\\pc1\\C$\\a\"b", {}), kCopyTargetUncreatable);
    EXPECT_EQ(admin.CopyFile(m_data.File("none"), "\\\\pc1\\C$\\Korvanel\\a.exe", {}), kCopySourceMissing);
    EXPECT_TRUE(Calls().isEmpty());
}

TEST_F(SambaRemoteAdminTest, NotAvailableWithoutProgramsOrAccount)
{
    for (const bool withAccount : {false, true}) {
        // Two cases: with no account but with programs found, only the account is reported; with
        // an account but empty TSambaPrograms, both programs are reported, smbclient first.
        TSambaRemoteAdmin admin(withAccount ? std::optional(kAccount) : std::nullopt,
                                withAccount ? TSambaPrograms{} : FindSambaPrograms());
        // It names what is missing.
        EXPECT_EQ(admin.Unavailable(),
                  QLatin1String(kRemoteAdminNotAvailable)
                      + (withAccount ? QStringLiteral(": the program smbclient is not installed; the program net is not installed")
                                     : QStringLiteral(": no account in section RemoteAdmin")));
        bool failed = false;
        admin.ReadRegString("pc1", "SOFTWARE\\Korvanel", "LastVerUsed", failed);
        EXPECT_TRUE(failed);
        failed = false;
        admin.ServiceDisplayName("pc1", "KorvanelService", failed);
        EXPECT_TRUE(failed);
        EXPECT_FALSE(admin.CreateFolder("\\\\pc1\\C$\\Korvanel"));
    }
    EXPECT_TRUE(Calls().isEmpty());

    // A deployment through them cannot reach the host.
    const QString settings = m_data.File(QStringLiteral("korvanel-server.ini"));
    // The settings file is never written, so it holds no RemoteAdmin account, and the deployer's
    // message names that file's path.
    TPlatformDeployer deployer({}, "windows-1252", settings);
    QStringList log;
    const std::atomic<bool> cancel{false};
    // Deploy returns 0 and ends its log with the fatal line.
    EXPECT_EQ(deployer.Deploy("pc1", 61230, true, [&](const QString &text) { log.append(text); }, cancel), 0);
    EXPECT_EQ(log.last(), QStringLiteral("Fatal: cannot access host"));
    // The job's log says why first.
    EXPECT_TRUE(log.first().startsWith(QLatin1String(kRemoteAdminNotAvailable))) << log.join('\n').toStdString();
    EXPECT_TRUE(log.first().contains(QStringLiteral("no account (key User) in section RemoteAdmin of ") + settings))
        << log.first().toStdString();
    EXPECT_TRUE(Calls().isEmpty());
}

TEST(RemoteAdminAccount, ReadFromTheSettings)
{
    IniFile ini;
    // An empty IniFile yields no account.
    EXPECT_FALSE(ReadRemoteAdminAccount(ini, "windows-1252"));
    ini.WriteString("RemoteAdmin", "User", "CORP\\deployer");
    // The "ä" checks that the scrambled password comes back intact through the windows-1252 code
    // page.
    ini.WriteString("RemoteAdmin", "Password", ScrambleText(QStringLiteral("p\u00e4ss"), "windows-1252"));
    const std::optional<TRemoteAdminAccount> account = ReadRemoteAdminAccount(ini, "windows-1252");
    ASSERT_TRUE(account);
    EXPECT_EQ(account->User, QStringLiteral("CORP\\deployer"));
    EXPECT_EQ(account->Password, QStringLiteral("p\u00e4ss"));
    // A password whose check sum fails is no password at all: no account is used.
    QString damaged = ScrambleText(QStringLiteral("pass"), "windows-1252");
    // Setting the last character to 'A' or 'B', whichever it is not, always changes it, so the
    // stored text is certain to differ from what ScrambleText produced.
    damaged[damaged.size() - 1] = damaged.at(damaged.size() - 1) == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    ini.WriteString("RemoteAdmin", "Password", damaged);
    QString why;
    // The optional third argument receives the reason no account was read.
    EXPECT_FALSE(ReadRemoteAdminAccount(ini, "windows-1252", &why));
    EXPECT_TRUE(why.startsWith(QStringLiteral("the stored password fails its check (key Password) in section RemoteAdmin")))
        << why.toStdString();
}

} // namespace
