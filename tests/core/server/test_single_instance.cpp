// The single instance: the commands and their reading, the lock, and the hand-over to a
// running instance with its confirmation.
#include "core/server/single_instance.h"

#include "support/temp_data_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include <unistd.h>

using namespace kvl;

// A command text is the keyword, a space and the date's serial number. The second date gives
// serial 1, which pins where the count starts.
TEST(InstanceCommand, TextsCarryTheDateSerial)
{
    EXPECT_EQ(MakeInstanceCommand(TInstanceCommand::Terminate, QDate(2024, 1, 1)), QStringLiteral("TERMINATE 45292"));
    EXPECT_EQ(MakeInstanceCommand(TInstanceCommand::Show, QDate(1899, 12, 31)), QStringLiteral("SHOW 1"));
}

struct TParseCase {
    QString Text;
    // The message id the parser checks. Every case with a nonzero id expects None.
    quint32 DataId;
    TInstanceCommand Expected;
};

class InstanceCommandParse : public ::testing::TestWithParam<TParseCase> {};

TEST_P(InstanceCommandParse, ReadsTheStartOfATextMessage)
{
    TCopyDataMessage message;
    // Drops the first 12 bytes of the encoded block, so the parser sees only the text payload. The
    // id is set separately.
    QByteArray bytes = EncodeCopyData(0, GetParam().Text);
    message.DataId = GetParam().DataId;
    message.Data = bytes.mid(12);
    EXPECT_EQ(ParseInstanceCommand(message), GetParam().Expected);
}

// Matching is on the start of the text and is case-sensitive. "TERMINATEX" counts as Terminate,
// lower case and the too-short "SHO" do not, DataId 1 is refused, and a 200000-character tail
// still reads as Show.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstanceCommandParse,
    ::testing::Values(TParseCase{QStringLiteral("SHOW 45292"), 0, TInstanceCommand::Show},
                      TParseCase{QStringLiteral("TERMINATE 45292"), 0, TInstanceCommand::Terminate},
                      TParseCase{QStringLiteral("TERMINATEX"), 0, TInstanceCommand::Terminate},
                      TParseCase{QStringLiteral("terminate 45292"), 0, TInstanceCommand::None},
                      TParseCase{QStringLiteral("SHO"), 0, TInstanceCommand::None},
                      TParseCase{QStringLiteral("SHOW 45292"), 1, TInstanceCommand::None},
                      TParseCase{QStringLiteral("SHOW") + QString(200000, QLatin1Char('x')), 0,
                                 TInstanceCommand::Show}));

// The runtime and temporary folders of the test, restored afterwards.
class InstanceSocket : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saves both variables so tests can change them freely.
        for (size_t i = 0; i < std::size(kVariables); ++i)
            m_saved[i] = qgetenv(kVariables[i]);
    }
    void TearDown() override
    {
        for (size_t i = 0; i < std::size(kVariables); ++i) {
            // qgetenv returns a null array for an unset variable, so a variable that was unset
            // before is unset again instead of being set to empty.
            if (m_saved[i].isNull())
                qunsetenv(kVariables[i]);
            else
                qputenv(kVariables[i], m_saved[i]);
        }
    }
    // Long enough that a socket name inside it could not stay within the 100-byte bound checked
    // below.
    const QString longFolder = QStringLiteral("/tmp/") + QString(120, QLatin1Char('d'));

private:
    static constexpr const char *kVariables[] = {"XDG_RUNTIME_DIR", "TMPDIR"};
    QByteArray m_saved[std::size(kVariables)];
};

TEST_F(InstanceSocket, LivesInTheDataFolderUnlessThePathIsTooLong)
{
    // A short folder gets the socket inside it, under a fixed name.
    EXPECT_EQ(InstanceSocketName(QStringLiteral("/tmp/kvl-data/")), QStringLiteral("/tmp/kvl-data/KorvanelFleetwiseServer"));
    const QString name = InstanceSocketName(longFolder);
    EXPECT_FALSE(name.startsWith(longFolder));
    EXPECT_LE(name.toUtf8().size(), 100);
    // A trailing slash must not change the name chosen for a long folder.
    EXPECT_EQ(name, InstanceSocketName(longFolder + QLatin1Char('/')));
}

// Another user could take a name in a shared folder first: the socket of a long path goes
// to the user's runtime folder, else to a folder only this user may enter.
TEST_F(InstanceSocket, ALongPathGoesToAPrivateFolderNeverToASharedOne)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    // Owner-only, so the runtime folder counts as private and is used.
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    EXPECT_EQ(QFileInfo(InstanceSocketName(longFolder)).path(), runtime.path());

    // A runtime folder others may enter is not used.
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                          QFile::ReadOther | QFile::WriteOther | QFile::ExeOther));
    // With the runtime folder open to others, the socket goes elsewhere, whether or not the
    // variable is set. The folder chosen must be owned by the effective user and give group and
    // others no access.
    for (const bool set : {true, false}) {
        if (!set)
            qunsetenv("XDG_RUNTIME_DIR");
        const QString name = InstanceSocketName(longFolder);
        ASSERT_FALSE(name.isEmpty());
        const QFileInfo folder(QFileInfo(name).path());
        EXPECT_NE(folder.absoluteFilePath(), runtime.path());
        EXPECT_NE(folder.absoluteFilePath(), QDir::temp().absolutePath());
        EXPECT_EQ(folder.ownerId(), ::geteuid());
        EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                          QFile::WriteOther | QFile::ExeOther),
                  QFile::Permissions());
    }

    // A name taken first by someone else, or not a folder, gives no socket rather than a shared one.
    QTemporaryDir temp;
    // XDG_RUNTIME_DIR was unset by the last loop pass, so the temporary folder is now the only
    // fallback.
    qputenv("TMPDIR", QFile::encodeName(temp.path()));
    // A plain file placed where the per-user folder would go, standing for a name taken first.
    QFile squatter(QDir(temp.path()).filePath(QStringLiteral("korvanel-%1").arg(::geteuid())));
    ASSERT_TRUE(squatter.open(QIODevice::WriteOnly));
    squatter.close();
    EXPECT_EQ(InstanceSocketName(longFolder), QString());
}

class SingleInstance : public ::testing::Test {
protected:
    test::TTempDataFolder data;

    // Sends from another thread, as a second process would, while this thread serves.
    Result<TInstanceAnswer> SendFromThread(const QString &socketName, const QString &text)
    {
        // Starts as a failure, so a send that never assigns still reports one.
        Result<TInstanceAnswer> result = Result<TInstanceAnswer>::Fail(QStringLiteral("not sent"));
        std::atomic<bool> done = false;
        std::thread sender([&] {
            result = SendInstanceCommand(socketName, text, 5000);
            done = true;
        });
        // Waits by processing events, so the instance listening on this thread can accept and
        // answer. A plain join would block that until the 5000 ms send timeout ran out.
        const bool finished = QTest::qWaitFor([&] { return done.load(); }, 10000);
        // result is read only after join, so the sender's write is complete.
        sender.join();
        EXPECT_TRUE(finished);
        return result;
    }
};

TEST_F(SingleInstance, SecondStartHandsItsCommandOverAndGetsAConfirmation)
{
    const auto first = TSingleInstance::ForDataFolder(data.Path());
    // The first Acquire takes the lock and starts listening, so the next instance in the same
    // folder finds it running.
    ASSERT_EQ(first->Acquire(), TInstanceState::Owner);
    ASSERT_TRUE(first->IsListening());
    const auto second = TSingleInstance::ForDataFolder(data.Path());
    EXPECT_EQ(second->Acquire(), TInstanceState::OtherRunning);
    EXPECT_FALSE(second->IsOwner());

    QSignalSpy received(first.get(), &TSingleInstance::CommandReceived);
    // The second instance computes the same socket name for the same folder and sends through it.
    const Result<TInstanceAnswer> sent = SendFromThread(second->SocketName(), MakeInstanceCommand(TInstanceCommand::Terminate, QDate::currentDate()));
    EXPECT_TRUE(sent) << qPrintable(sent.Error());
    // The signal may already have arrived during the wait inside SendFromThread, so the count is
    // checked before waiting again.
    ASSERT_TRUE(received.count() == 1 || received.wait(5000));
    EXPECT_EQ(received.at(0).at(0).value<TInstanceCommand>(), TInstanceCommand::Terminate);

    // Once the first instance ends, the next start owns the folder.
    first->Release();
    EXPECT_EQ(second->Acquire(), TInstanceState::Owner);
}

TEST_F(SingleInstance, UnknownTextIsNotConfirmed)
{
    const auto first = TSingleInstance::ForDataFolder(data.Path());
    ASSERT_EQ(first->Acquire(), TInstanceState::Owner);
    QSignalSpy received(first.get(), &TSingleInstance::CommandReceived);
    // The send fails because no confirmation comes back for unknown text.
    EXPECT_FALSE(SendFromThread(first->SocketName(), QStringLiteral("HELLO")));
    // Delivers any queued signal before the count is checked, so a wrongly emitted command would
    // be seen.
    QCoreApplication::processEvents();
    EXPECT_EQ(received.count(), 0);
}

// The service holds the data folder without taking commands: a second start tells that
// apart from a window that answers, and names the folder and the ways to a window.
TEST_F(SingleInstance, ServiceHoldsTheFolderWithoutTakingCommands)
{
    const auto service = TSingleInstance::ForDataFolder(data.Path());
    // Passing false takes ownership without listening, so commands find no one to take them.
    ASSERT_EQ(service->Acquire(false), TInstanceState::Owner);
    const auto second = TSingleInstance::ForDataFolder(data.Path());
    ASSERT_EQ(second->Acquire(), TInstanceState::OtherRunning);
    EXPECT_FALSE(InstanceTakesCommands(second->SocketName(), 1000));
    const QString text = WindowlessInstanceText(data.Path(), QStringLiteral("Korvanel_Fleetwise_Server_Service.service"));
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(data.Path())));
    EXPECT_TRUE(text.contains(QLatin1String("service")));
    EXPECT_TRUE(text.contains(QLatin1String("systemctl stop Korvanel_Fleetwise_Server_Service.service")));
    EXPECT_TRUE(text.contains(QLatin1String("--data")));
    // A service started by hand has no unit that systemctl could stop: a second start ends it.
    const QString byHand = WindowlessInstanceText(data.Path(), QString());
    EXPECT_FALSE(byHand.contains(QLatin1String("systemctl"))) << byHand.toStdString();
    EXPECT_TRUE(byHand.contains(QStringLiteral("korvanel-server --data \"%1\" /TERMINATE").arg(data.Path())))
        << byHand.toStdString();
    service->Release();

    const auto window = TSingleInstance::ForDataFolder(data.Path());
    ASSERT_EQ(window->Acquire(), TInstanceState::Owner);
    // A window that owns the folder listens on the same socket name the earlier second instance
    // computed.
    EXPECT_TRUE(InstanceTakesCommands(second->SocketName(), 1000));
}

TEST_F(SingleInstance, NoRunningInstanceMeansNoHandOver)
{
    const Result<TInstanceAnswer> sent = SendInstanceCommand(InstanceSocketName(data.Path()), QStringLiteral("SHOW 1"), 1000);
    EXPECT_FALSE(sent);
}

TEST_F(SingleInstance, LockLeftByADeadProcessIsTakenOver)
{
    // A crashed run leaves its lock file and its socket file behind.
    QFile lock(data.File(QString::fromLatin1(kInstanceLockFileName)));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // The lock lines hold a process id, a program name and this machine's host name. Acquire must
    // still take the lock over.
    lock.write("999999999\nkorvanel-server\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // A leftover socket file where the socket should go must not stop the new owner from
    // listening.
    QFile socketLeftOver(InstanceSocketName(data.Path()));
    ASSERT_TRUE(socketLeftOver.open(QIODevice::WriteOnly));
    socketLeftOver.close();

    const auto instance = TSingleInstance::ForDataFolder(data.Path());
    EXPECT_EQ(instance->Acquire(), TInstanceState::Owner);
    EXPECT_TRUE(instance->IsListening());
}

TEST_F(SingleInstance, UnwritableFolderFails)
{
    // The lock path lies inside subfolders that do not exist, so Acquire reports Failed and sets
    // an error text.
    TSingleInstance instance(data.File(QStringLiteral("missing/sub/") + QLatin1String(kInstanceLockFileName)),
                             InstanceSocketName(data.Path()));
    EXPECT_EQ(instance.Acquire(), TInstanceState::Failed);
    EXPECT_FALSE(instance.ErrorText().isEmpty());
}
