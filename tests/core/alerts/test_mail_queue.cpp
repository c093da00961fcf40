#include "core/alerts/mail_queue.h"
#include "core/alerts/smtp_sender.h"
#include "foundation/clock.h"
#include "mail_test_support.h"
#include "support/closed_port.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_data_folder.h"

#include <QHash>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace kvl;
using namespace kvl::test;

namespace {

TEST(MailSubjectSuffixTest, LabelBetweenSeparatorAndFirstStopOrComma)
{
    const QString fifty(50, QLatin1Char('x'));
    const QString fortyNine(49, QLatin1Char('x'));
    const struct {
        QString Line;
        QString Suffix;
    } cases[] = {
        {"1/15/26 10:00:00 - HostA, drive 0 fails", " - HostA"},
        {"1/15/26 10:00:00 - host.example.test, temperature", " - host"},
        {"1/15/26 10:00:00 - A - B, c", " - A - B"},
        {"no separator here", ""},
        {"t - ab, more", ""},
        {"t - abc", " - abc"},
        {"t - " + fortyNine, " - " + fortyNine},
        {"t - " + fifty, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(MailSubjectSuffix(c.Line), c.Suffix) << c.Line.toStdString();
}

TEST(MailBalloonTextTest, FirstTwoLinesThenEllipsis)
{
    EXPECT_EQ(MailBalloonText({"a"}), "a");
    EXPECT_EQ(MailBalloonText({"a", "b"}), "a\nb");
    EXPECT_EQ(MailBalloonText({"a", "b", "c"}), "a\nb\n...");
}

TEST(FormatQueueTimeTest, ShortDateAndTimeWithoutZone)
{
    const QString text = FormatQueueTime(QDateTime(QDate(2026, 1, 15), QTime(9, 5, 7)));
    EXPECT_TRUE(text.endsWith(" 09:05:07")) << text.toStdString();
    EXPECT_TRUE(text.contains("26")) << text.toStdString();
}

class MailQueueTest : public ::testing::Test {
protected:
    MailQueueTest() { Rebuild(); }

    // A fresh sender and queue over the same data folder: a restart of the program.
    void Rebuild()
    {
        queue.reset();
        sender = std::make_unique<TMailSender>(settings, &balloons, nullptr, clock);
        TSmtpConnection defaults;
        defaults.LocalName = QStringLiteral("kvl-test");
        sender->SetConnectionDefaults(defaults);
        queue = std::make_unique<TMailQueue>(*sender, settings, clock);
        queue->InitMailQueue();
    }
    // Runs one ProcessMailQueue and, when it started a send, waits for it; the outcome.
    enum class TTry { NotStarted, Sent, Failed };
    TTry Try(bool force)
    {
        bool ok = false;
        const QMetaObject::Connection c =
            QObject::connect(queue.get(), &TMailQueue::SendFinished, queue.get(), [&](bool result) { ok = result; });
        const bool started = queue->ProcessMailQueue(force);
        EXPECT_TRUE(WaitForSend(*sender));
        QObject::disconnect(c);
        return !started ? TTry::NotStarted : ok ? TTry::Sent : TTry::Failed;
    }
    void Advance(int seconds) { clock.AdvanceMs(seconds * 1000LL); }
    QStringList FileLines() const { return ReadLogLines(folder.File(MailQueueFileName)); }

    TTempDataFolder folder;
    TManualClock clock;
    TClosedPort closedPort;
    TServerSettings settings = LoopbackMailSettings(closedPort.Port());
    TBalloonRecorder balloons;
    std::unique_ptr<TMailSender> sender;
    std::unique_ptr<TMailQueue> queue;
};

TEST_F(MailQueueTest, LinesAreStampedSavedWholeAndSurviveARestart)
{
    queue->AddMailQueue("HostA, drive 0 fails");
    Advance(1);
    queue->AddMailQueue("HostB, too hot");
    const QStringList expected{FormatQueueTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0, 0))) + " - HostA, drive 0 fails",
                               FormatQueueTime(QDateTime(QDate(2026, 1, 15), QTime(10, 0, 1))) + " - HostB, too hot"};
    EXPECT_EQ(queue->MailQueue(), expected);
    EXPECT_EQ(FileLines(), expected);

    Rebuild();
    EXPECT_EQ(queue->MailQueue(), expected);
    EXPECT_FALSE(queue->LastSendFailed());
}

// An alert adds its line to the file, which is written whole only when lines leave the
// queue: an alert costs the same however long the queue has grown while mail could not go
// out. A file whose last line was cut off is written whole at the next alert, not continued.
TEST_F(MailQueueTest, AlertsAreAddedToTheFileWhichIsWrittenWholeOnlyWhenLinesLeave)
{
    const QString path = folder.File(MailQueueFileName);
    queue->AddMailQueue("HostA, drive 0 fails");
    QFile held(path);
    ASSERT_TRUE(held.open(QIODevice::ReadOnly));
    queue->AddMailQueue("HostB, too hot");
    queue->AddMailQueue("HostC, too hot");
    // Still the same file, grown.
    EXPECT_EQ(QString::fromUtf8(held.readAll()).split("\r\n", Qt::SkipEmptyParts), queue->MailQueue());
    queue->RemoveMailQueueLine(0);
    EXPECT_EQ(FileLines(), queue->MailQueue());
    EXPECT_EQ(queue->MailQueue().size(), 2);

    WriteBytes(path, "1/15/26 09:00:00 - HostA\r\n1/15/26 09:00:01 - Ho");
    Rebuild();
    queue->AddMailQueue("HostD, too hot");
    EXPECT_EQ(queue->MailQueue().size(), 3);
    EXPECT_EQ(FileLines(), queue->MailQueue());
}

// A server that stays out of reach must not let the queue grow without end: past its
// bound the oldest alerts leave, in memory and in the file alike.
TEST_F(MailQueueTest, AFullQueueLetsItsOldestAlertsGo)
{
    for (int i = 0; i <= TMailQueue::MaxQueuedLines; ++i)
        queue->AddMailQueue(QStringLiteral("alert %1").arg(i));
    const QStringList lines = queue->MailQueue();
    ASSERT_EQ(lines.size(), TMailQueue::MaxQueuedLines + 1 - TMailQueue::DroppedAtOnce);
    EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" - alert %1").arg(TMailQueue::DroppedAtOnce)));
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral(" - alert %1").arg(TMailQueue::MaxQueuedLines)));
    EXPECT_EQ(FileLines(), lines);
    Rebuild();
    EXPECT_EQ(queue->MailQueue(), lines);
}

// A queue file edited by hand may hold blank lines. They carry no alert: the queue leaves
// them out and says so, and the file then reads back as the queue, also after an alert.
TEST_F(MailQueueTest, BlankLinesOfTheFileAreLeftOutAndTheFileReadsBackAsTheQueue)
{
    const QString path = folder.File(MailQueueFileName);
    const struct {
        QByteArray File;
        QStringList Queue;
        int Blank;
    } cases[] = {
        {"\n", {}, 1},
        {"\r\n\r\n", {}, 2},
        {" \t\r\n", {}, 1},
        {"1/15/26 09:00:00 - HostA\r\n\r\n1/15/26 09:00:01 - HostB\r\n", {"1/15/26 09:00:00 - HostA", "1/15/26 09:00:01 - HostB"}, 1},
        {"1/15/26 09:00:00 - HostA\n\n", {"1/15/26 09:00:00 - HostA"}, 1},
        {"", {}, 0},
    };
    for (const auto &c : cases) {
        QFile::remove(folder.File("Log.txt"));
        WriteBytes(path, c.File);
        Rebuild();
        EXPECT_EQ(queue->MailQueue(), c.Queue) << c.File.toStdString();
        const QString log = QString::fromUtf8(ReadBytes(folder.File("Log.txt")));
        EXPECT_EQ(log.contains(QStringLiteral("Mail queue %1: %2 blank line(s) left out").arg(path).arg(c.Blank)), c.Blank > 0)
            << c.File.toStdString() << log.toStdString();

        queue->AddMailQueue("HostC, too hot");
        const QStringList lines = queue->MailQueue();
        ASSERT_EQ(lines.size(), c.Queue.size() + 1) << c.File.toStdString();
        EXPECT_EQ(FileLines(), lines) << c.File.toStdString();
        Rebuild();
        EXPECT_EQ(queue->MailQueue(), lines) << c.File.toStdString();
    }
}

TEST_F(MailQueueTest, UnwritableFileKeepsTheQueueInMemory)
{
    queue->InitMailQueue(folder.File("missing-folder/MessageQueue.dat"));
    queue->AddMailQueue("alert");
    EXPECT_EQ(queue->MailQueue().size(), 1);
    EXPECT_FALSE(queue->SaveMailQueue());
    queue->LoadMailQueue(); // no file: the lines stay
    EXPECT_EQ(queue->MailQueue().size(), 1);
}

TEST_F(MailQueueTest, ASaveCutShortKeepsTheOldFileAndTheQueueInMemory)
{
    queue->AddMailQueue("HostA, drive 0 fails");
    const QByteArray old = ReadBytes(folder.File(MailQueueFileName));
    {
        // Room for the line already queued, not for a second one.
        TFileSizeLimit limit(old.size() + 8);
        queue->AddMailQueue("HostB, too hot");
        EXPECT_FALSE(queue->SaveMailQueue());
    }
    EXPECT_EQ(ReadBytes(folder.File(MailQueueFileName)), old);
    EXPECT_EQ(queue->MailQueue().size(), 2);
    EXPECT_TRUE(queue->SaveMailQueue());
    EXPECT_EQ(FileLines().size(), 2);
}

// A save that fails says why in the diagnostic log: a full disk and a missing folder are
// named as such, never as "Unknown error".
TEST_F(MailQueueTest, AFailedSaveNamesItsReason)
{
    for (int i = 0; i < 40; ++i)
        queue->AddMailQueue(QStringLiteral("HostA, drive %1 fails, its health fell below the critical limit").arg(i));
    const QString file = folder.File(MailQueueFileName);
    {
        // Room for the queue as it stands (and the log line), not for one line more.
        TFileSizeLimit limit(ReadBytes(file).size() + 8);
        queue->AddMailQueue("HostB, too hot");
        EXPECT_FALSE(queue->SaveMailQueue());
    }
    queue->InitMailQueue(folder.File("missing-folder/MessageQueue.dat"));
    EXPECT_FALSE(queue->SaveMailQueue());

    const QString log = QString::fromUtf8(ReadBytes(folder.File("Log.txt")));
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot write %1: File too large").arg(file))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Cannot write %1: ").arg(folder.File("missing-folder/MessageQueue.dat"))))
        << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Unknown error"))) << log.toStdString();
}

TEST_F(MailQueueTest, TwoAlertsInOneSecondGoOutAsOneMailAfterTheWait)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain);
    ASSERT_NE(server.Port(), 0);
    settings.MailSMTPPort = server.Port();
    queue->AddMailQueue("HostA, drive 0 fails");
    queue->AddMailQueue("HostB, too hot");
    const QStringList lines = queue->MailQueue();

    Advance(10);
    EXPECT_EQ(Try(false), TTry::NotStarted); // not more than 10 seconds yet
    Advance(1);
    ASSERT_EQ(Try(false), TTry::Sent);

    const QList<QJsonObject> mails = server.Mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0]["subject"].toString(), "Status Report - Korvanel Fleetwise Server - HostA");
    EXPECT_EQ(mails[0]["body"].toString().replace("\r\n", "\n"),
              lines[0] + "\n" + lines[1] + "\n\nKorvanel Fleetwise Server");
    EXPECT_EQ(mails[0]["priority"].toString(), "1 (Highest)");
    EXPECT_TRUE(queue->MailQueue().isEmpty());
    EXPECT_TRUE(FileLines().isEmpty());
    EXPECT_TRUE(queue->MailSentFlag());
    ASSERT_EQ(balloons.Balloons.size(), 1);
    EXPECT_EQ(balloons.Balloons[0].Text, lines[0] + "\n" + lines[1] + "\n\nAlert e-mail sent.");
}

// A server that is down or refuses the login: the queue stays and the next try waits 60
// seconds after the last change; once the server works the whole queue goes out.
class MailQueueFailureTest : public MailQueueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MailQueueFailureTest, KeepsTheQueueAndRetriesOnSchedule)
{
    const bool refuseLogin = GetParam();
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain, QStringLiteral("bob"), QStringLiteral("s3cret"));
    ASSERT_NE(server.Port(), 0);
    settings.MailSMTPUser = QStringLiteral("bob");
    settings.MailSMTPPass = QStringLiteral("wrong");
    if (refuseLogin)
        settings.MailSMTPPort = server.Port();

    queue->AddMailQueue("HostA, drive 0 fails");
    Advance(11);
    ASSERT_EQ(Try(false), TTry::Failed);
    EXPECT_TRUE(queue->LastSendFailed());
    EXPECT_EQ(queue->LastFailureTime(), clock.Now());
    EXPECT_EQ(queue->MailQueue().size(), 1);
    EXPECT_EQ(FileLines().size(), 1);
    EXPECT_EQ(balloons.Balloons.value(0).Kind, TBalloonKind::Error);

    // A new alert 20 seconds later moves the time of the last change.
    Advance(20);
    queue->AddMailQueue("HostB, too hot");
    EXPECT_FALSE(queue->LastFailureTime().isValid());
    Advance(60);
    EXPECT_EQ(Try(false), TTry::NotStarted);

    settings.MailSMTPPort = server.Port();
    settings.MailSMTPPass = QStringLiteral("s3cret");
    Advance(1);
    ASSERT_EQ(Try(false), TTry::Sent);
    EXPECT_FALSE(queue->LastSendFailed());
    EXPECT_TRUE(queue->MailQueue().isEmpty());
    const QList<QJsonObject> mails = server.Mails();
    ASSERT_EQ(mails.size(), 1);
    EXPECT_TRUE(mails[0]["body"].toString().contains("HostA") && mails[0]["body"].toString().contains("HostB"));
}

INSTANTIATE_TEST_SUITE_P(Servers, MailQueueFailureTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "RefusedLogin" : "ServerDown"; });

// A fleet that raises an alert every 2 seconds never leaves the queue quiet for 10: its
// oldest alert still goes out at the first try after it waited MaxHoldSeconds, and after a
// failure at the first try once the failure wait has passed. Three minutes of alerts; each
// reaches the server once, within its bound, and the queue is left empty.
class MailQueueBusyFleetTest : public MailQueueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MailQueueBusyFleetTest, AlertsGoOutWithinTheirBoundWhileTheQueueKeepsChanging)
{
    const bool serverDownAtFirst = GetParam();
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain);
    ASSERT_NE(server.Port(), 0);
    if (!serverDownAtFirst)
        settings.MailSMTPPort = server.Port();

    constexpr int kAlertSeconds = 180;
    constexpr int kBound = TMailQueue::MaxHoldSeconds + TMailQueue::TicksPerTry;
    int second = 0;
    int failedAt = -1;
    QObject::connect(queue.get(), &TMailQueue::SendFinished, queue.get(), [&](bool ok) {
        if (ok)
            return;
        ASSERT_EQ(failedAt, -1) << "a second failure at " << second;
        failedAt = second;
        settings.MailSMTPPort = server.Port(); // the server is back for the next try
    });
    QHash<QString, int> queuedAt, sentAt;
    qsizetype mailsSeen = 0;
    // One timer tick a simulated second, as the mail timer gives them while monitoring runs.
    for (second = 1; second <= kAlertSeconds || (!queue->MailQueue().isEmpty() && second <= kAlertSeconds + 120);
         ++second) {
        Advance(1);
        if (second <= kAlertSeconds && second % 2 == 0) {
            const QString alert = QStringLiteral("HOST-%1, temperature 61 C").arg(second);
            queue->AddMailQueue(alert);
            queuedAt.insert(alert, second);
        }
        queue->TimerSendUnsentMessagesTimer(true);
        ASSERT_TRUE(WaitForSend(*sender));
        const QList<QJsonObject> mails = server.Mails();
        for (; mailsSeen < mails.size(); ++mailsSeen) {
            for (QString line : mails[mailsSeen]["body"].toString().split(QLatin1Char('\n'))) {
                line.remove(QLatin1Char('\r'));
                if (!line.contains(" - HOST-"))
                    continue;
                const QString alert = line.section(" - ", 1);
                EXPECT_FALSE(sentAt.contains(alert)) << alert.toStdString();
                sentAt.insert(alert, second);
            }
        }
    }
    EXPECT_EQ(failedAt >= 0, serverDownAtFirst);
    ASSERT_EQ(queuedAt.size(), kAlertSeconds / 2);
    EXPECT_EQ(sentAt.size(), queuedAt.size());
    for (auto it = queuedAt.cbegin(); it != queuedAt.cend(); ++it) {
        ASSERT_TRUE(sentAt.contains(it.key())) << it.key().toStdString();
        int deadline = it.value() + kBound;
        // Alerts that were waiting at a failure wait for the retry after the failure wait.
        if (failedAt >= 0 && it.value() <= failedAt)
            deadline = std::max(deadline, failedAt + TMailQueue::SendWaitAfterFailureSeconds + TMailQueue::TicksPerTry);
        EXPECT_LE(sentAt[it.key()], deadline) << it.key().toStdString() << " queued at " << it.value();
    }
    // Batched still: far fewer mails than alerts.
    EXPECT_LE(server.Mails().size(), kAlertSeconds / TMailQueue::MaxHoldSeconds + 2);
    EXPECT_TRUE(queue->MailQueue().isEmpty());
    EXPECT_TRUE(FileLines().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Servers, MailQueueBusyFleetTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "DownAtFirst" : "Working"; });

TEST_F(MailQueueTest, AQueueLeftByAFailedRunIsSentAfterRestart)
{
    queue->AddMailQueue("HostA, drive 0 fails");
    ASSERT_EQ(Try(true), TTry::Failed);

    TSmtpTestServer server(TSmtpTestServer::TMode::Plain);
    ASSERT_NE(server.Port(), 0);
    settings.MailSMTPPort = server.Port();
    Rebuild();
    Advance(11);
    ASSERT_EQ(Try(false), TTry::Sent);
    ASSERT_EQ(server.Mails().size(), 1);
    EXPECT_TRUE(server.Mails()[0]["body"].toString().contains("HostA, drive 0 fails"));
    EXPECT_TRUE(FileLines().isEmpty());
}

TEST_F(MailQueueTest, AlertsQueuedDuringASendStayForTheNextMail)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain);
    ASSERT_NE(server.Port(), 0);
    settings.MailSMTPPort = server.Port();
    queue->AddMailQueue("first");
    ASSERT_TRUE(queue->ProcessMailQueue(true));
    // The outcome is applied by the event loop, so this line lands while the mail is out.
    queue->AddMailQueue("late");
    EXPECT_FALSE(queue->ProcessMailQueue(true)); // one send at a time
    ASSERT_TRUE(WaitForSend(*sender));

    ASSERT_EQ(queue->MailQueue().size(), 1);
    EXPECT_TRUE(queue->MailQueue()[0].endsWith(" - late"));
    EXPECT_EQ(FileLines(), queue->MailQueue());
    EXPECT_FALSE(server.Mails().value(0)["body"].toString().contains("late"));
}

TEST_F(MailQueueTest, IncompleteSettingsLeaveTheQueueWaiting)
{
    settings.MailSenderMail.clear();
    queue->AddMailQueue("alert");
    EXPECT_EQ(Try(true), TTry::NotStarted);
    EXPECT_EQ(queue->MailQueue().size(), 1);
    EXPECT_FALSE(queue->LastSendFailed());
}

TEST_F(MailQueueTest, OneMailSetting_StopsUntilTheUserReArms)
{
    TSmtpTestServer server(TSmtpTestServer::TMode::Plain);
    ASSERT_NE(server.Port(), 0);
    settings.MailSMTPPort = server.Port();
    settings.MailOneMail = true;
    queue->AddMailQueue("first");
    ASSERT_EQ(Try(true), TTry::Sent);

    queue->AddMailQueue("second");
    EXPECT_EQ(Try(true), TTry::NotStarted); // even a force waits for the user
    EXPECT_TRUE(queue->TimerSendUnsentMessagesTimer(true).Enabled);
    EXPECT_TRUE(queue->ToolButtonUnsentMessagesClick()); // mail waits: show the window
    EXPECT_TRUE(queue->MailSentFlag());

    queue->ClearMailSentFlag(); // the window's send button
    ASSERT_EQ(Try(true), TTry::Sent);
    EXPECT_EQ(server.Mails().size(), 2);

    const TUnsentButtonState armed = queue->TimerSendUnsentMessagesTimer(true);
    EXPECT_TRUE(armed.Enabled);
    EXPECT_EQ(armed.Hint, "Only one mail is sent until the unsent messages are viewed.");
    EXPECT_FALSE(queue->ToolButtonUnsentMessagesClick()); // empty queue: re-armed, no window
    EXPECT_FALSE(queue->MailSentFlag());
    EXPECT_FALSE(queue->TimerSendUnsentMessagesTimer(true).Enabled);
}

TEST_F(MailQueueTest, TimerTriesEveryThirtyTicksWhileMonitoring)
{
    EXPECT_FALSE(queue->TimerSendUnsentMessagesTimer(true).Enabled);
    queue->AddMailQueue("alert");
    Advance(60);

    const TUnsentButtonState stopped = queue->TimerSendUnsentMessagesTimer(false);
    EXPECT_EQ(stopped.Hint, "Unsent messages\nMessages are sent while monitoring runs.");
    EXPECT_FALSE(sender->IsSending());

    QList<int> images{stopped.ImageIndex};
    for (int tick = 1; tick < TMailQueue::TicksPerTry; ++tick) {
        const TUnsentButtonState state = queue->TimerSendUnsentMessagesTimer(true);
        images.append(state.ImageIndex);
        EXPECT_EQ(state.Hint, "Unsent messages (1)");
        ASSERT_FALSE(sender->IsSending()) << tick;
    }
    EXPECT_EQ(images.mid(0, 4), QList<int>({23, 5, 23, 5}));
    queue->TimerSendUnsentMessagesTimer(true);
    EXPECT_TRUE(sender->IsSending());
    EXPECT_TRUE(WaitForSend(*sender));
}

} // namespace
