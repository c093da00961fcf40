// The unsent mail viewer over a real mail queue, sending to the loopback SMTP server:
// Send and its outcomes, Clear of chosen rows, the one-mail flag, and the list's model.
#include "console/form_unsent_messages.h"
#include "main_form_fixture.h"

#include "core/alerts/mail_queue.h"
#include "core/alerts/mail_test_support.h"
#include "foundation/clock.h"
#include "foundation/lang_text.h"
#include "foundation/widgets/drawing.h"
#include "support/closed_port.h"
#include "support/temp_data_folder.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeView>
#include <gtest/gtest.h>
#include <memory>

using namespace kvl;
using namespace kvl::test;

namespace {

// One entry per ShowResult call, in call order.
struct TShownResult {
    bool Ok = false;
    QString Title;
    QString Text;
};

class UnsentMessages : public ::testing::Test {
protected:
    UnsentMessages()
    {
        // Connection defaults with a 5-second connect timeout, so a failed connection does not
        // hold up a test for long.
        sender.SetConnectionDefaults([] {
            TSmtpConnection defaults;
            defaults.LocalName = QStringLiteral("kvl-test");
            defaults.ConnectTimeoutMs = 5000;
            return defaults;
        }());
        queue.InitMailQueue();
        // Replacing ShowResult records each outcome instead of showing it, so no test waits on a
        // box.
        form.ShowResult = [this](bool ok, const QString &title, const QString &text) {
            results.append({ok, title, text});
        };
    }
    // A loopback mail server that the settings point at.
    std::unique_ptr<TSmtpTestServer> StartServer()
    {
        auto server = std::make_unique<TSmtpTestServer>(TSmtpTestServer::TMode::Plain);
        settings.MailSMTPPort = server->Port();
        return server;
    }
    void Fill(int lines)
    {
        for (int i = 0; i < lines; ++i)
            queue.AddMailQueue(QStringLiteral("HOST-%1, drive 0 too hot").arg(i));
    }
    // Runs the event loop until the viewer told an outcome.
    bool WaitForResult()
    {
        // Waits at most 60 seconds; each processEvents call waits no more than 50 ms, so the
        // deadline is checked regularly.
        QDeadlineTimer deadline(60000);
        while (results.isEmpty() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        return !results.isEmpty();
    }
    QPushButton *Button(const char *name) { return form.findChild<QPushButton *>(QLatin1String(name)); }
    QLabel *Label(const char *name) { return form.findChild<QLabel *>(QLatin1String(name)); }
    void Select(const QList<int> &rows, int current)
    {
        QItemSelectionModel *selection = form.ListView()->selectionModel();
        selection->clearSelection();
        for (const int row : rows)
            selection->select(form.Model().index(row), QItemSelectionModel::Select);
        // NoUpdate moves the current row without changing the selection that was just made.
        selection->setCurrentIndex(form.Model().index(current), QItemSelectionModel::NoUpdate);
    }

    // Members are built in declaration order: settings uses closedPort, sender uses settings, the
    // queue uses sender, and the form uses the queue, so this order must stay.
    TTempDataFolder folder;
    TManualClock clock;
    TClosedPort closedPort;
    TServerSettings settings = LoopbackMailSettings(closedPort.Port());
    TBalloonRecorder balloons;
    TMailSender sender{settings, &balloons, nullptr, clock};
    TMailQueue queue{sender, settings, clock};
    TFormUnsentMessages form{queue, settings};
    QList<TShownResult> results;
};

} // namespace

TEST_F(UnsentMessages, SendGoesOutTellsSoAndCloses)
{
    const auto server = StartServer();
    ASSERT_NE(server->Port(), 0);
    Fill(2);
    form.show();
    EXPECT_TRUE(Button("XiButton3")->isEnabled());
    EXPECT_FALSE(Label("Label2")->isVisible()); // nothing tried yet

    Button("XiButton3")->click();
    ASSERT_TRUE(WaitForResult());
    EXPECT_TRUE(results[0].Ok);
    EXPECT_EQ(results[0].Title, LangTextPlain(127));
    EXPECT_EQ(results[0].Text, LangTextPlain(143));
    EXPECT_TRUE(queue.MailQueue().isEmpty());
    EXPECT_FALSE(form.isVisible());
    // Both queued lines go out in a single mail, and its body contains the last one.
    ASSERT_EQ(server->Mails().size(), 1);
    EXPECT_TRUE(server->Mails()[0]["body"].toString().contains(QLatin1String("HOST-1, drive 0 too hot")));
}

TEST_F(UnsentMessages, FailuresAreToldAndTheWindowStays)
{
    struct {
        const char *Name;
        bool CompleteSettings;
    } cases[] = {{"server down", true}, {"no sender address", false}};
    for (const auto &c : cases) {
        results.clear();
        settings.MailSenderMail = c.CompleteSettings ? QStringLiteral("watch@example.test") : QString();
        // A failed send keeps the line, so the second case reuses the line left by the first.
        if (queue.MailQueue().isEmpty())
            Fill(1);
        form.show();
        Button("XiButton3")->click();
        ASSERT_TRUE(WaitForResult()) << c.Name;
        EXPECT_FALSE(results[0].Ok) << c.Name;
        EXPECT_EQ(results[0].Text, LangTextPlain(142)) << c.Name;
        EXPECT_TRUE(form.isVisible()) << c.Name;
        EXPECT_EQ(queue.MailQueue().size(), 1) << c.Name;
        EXPECT_EQ(form.Model().rowCount(), 1) << c.Name;
        EXPECT_TRUE(Button("XiButton3")->isEnabled()) << c.Name;
    }
    // The failed attempt shows its time, labelled as the last attempt (not as the mails'
    // waiting time).
    EXPECT_TRUE(Label("Label2")->isVisible());
    EXPECT_EQ(Label("Label1")->text(), QStringLiteral("Last attempt:"));
    // The clock is manual, so Now() is exactly the time of the attempt.
    EXPECT_EQ(Label("Label2")->text(), FormatQueueTime(clock.Now()));
}

TEST_F(UnsentMessages, SendDuringARunningSendWaitsForItsOutcome)
{
    const auto server = StartServer();
    ASSERT_NE(server->Port(), 0);
    Fill(1);
    form.show();
    // Starts a send before Send is clicked; the click then waits for that send's outcome instead
    // of starting a second one.
    ASSERT_TRUE(queue.ProcessMailQueue(true));
    Button("XiButton3")->click();
    EXPECT_TRUE(form.Waiting());
    EXPECT_FALSE(Button("XiButton3")->isEnabled());
    ASSERT_TRUE(WaitForResult());
    EXPECT_TRUE(results[0].Ok);
    EXPECT_EQ(server->Mails().size(), 1); // the queue went once
    EXPECT_TRUE(queue.MailQueue().isEmpty());
}

TEST_F(UnsentMessages, ClearRemovesExactlyTheChosenLinesInOneChange)
{
    Fill(6);
    const QStringList before = queue.MailQueue();
    form.show();
    QSignalSpy changes(&queue, &TMailQueue::QueueChanged);
    Select({1, 3, 4}, 4);
    Button("XiButton2")->click();
    // Three lines are removed, yet only one QueueChanged signal is emitted.
    EXPECT_EQ(changes.count(), 1);
    const QStringList expected{before[0], before[2], before[5]};
    EXPECT_EQ(queue.MailQueue(), expected);
    // The queue file on disk is rewritten to match the remaining lines.
    EXPECT_EQ(ReadLogLines(folder.File(MailQueueFileName)), expected);
    EXPECT_EQ(form.Model().rowCount(), 3);
    // The focused row (4) is past the new end: the new last row takes it.
    EXPECT_EQ(form.ListView()->currentIndex().row(), 2);
    EXPECT_TRUE(form.ListView()->selectionModel()->isRowSelected(2, QModelIndex()));

    // Deleting the last row selects the new last row; emptying disables Send and Clear.
    Select({2}, 2);
    Button("XiButton2")->click();
    EXPECT_EQ(form.ListView()->currentIndex().row(), 1);
    form.ListView()->selectAll();
    Button("XiButton2")->click();
    EXPECT_TRUE(queue.MailQueue().isEmpty());
    EXPECT_FALSE(Button("XiButton3")->isEnabled());
    EXPECT_FALSE(Button("XiButton2")->isEnabled());
}

TEST_F(UnsentMessages, OneMailFlagIsShownInTheHintsAndClosingClearsIt)
{
    const auto server = StartServer();
    ASSERT_NE(server->Port(), 0);
    settings.MailOneMail = true;
    Fill(1);
    // After one mail is sent under the one-mail setting, the sent flag is set, and further
    // processing returns false.
    ASSERT_TRUE(queue.ProcessMailQueue(true));
    ASSERT_TRUE(WaitForSend(sender));
    ASSERT_TRUE(queue.MailSentFlag());
    Fill(1);
    EXPECT_FALSE(queue.ProcessMailQueue(true)); // held until the user re-arms

    form.show();
    for (const char *name : {"XiButton1", "XiButton2", "XiButton3"})
        EXPECT_EQ(Button(name)->toolTip(), LangText(200236)) << name;
    // Closing clears the flag but keeps the queued line.
    form.close();
    EXPECT_FALSE(queue.MailSentFlag());
    EXPECT_EQ(queue.MailQueue().size(), 1);
}

TEST_F(UnsentMessages, RowsCarryTheLineAsTipTheImageAndTheBands)
{
    Fill(7);
    // With Fatal mode, the tester checks the model's consistency throughout, including the row
    // inserted at the end.
    QAbstractItemModelTester tester(&form.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    form.show();
    TUnsentMessagesModel &model = form.Model();
    ASSERT_EQ(model.rowCount(), 7);
    EXPECT_EQ(form.windowTitle(), LangText(200163));
    EXPECT_EQ(form.ListView()->currentIndex().row(), 0);
    EXPECT_EQ(model.index(2).data(Qt::ToolTipRole).toString(), queue.MailQueue()[2]);
    EXPECT_EQ(model.index(2).data().toString(), queue.MailQueue()[2]);
    EXPECT_FALSE(model.index(0).data(Qt::DecorationRole).value<QIcon>().isNull());
    // Even rows have a white background and odd rows the light grey band.
    for (const int row : {0, 2, 6})
        EXPECT_EQ(model.index(row).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::white)) << row;
    for (const int row : {3, 5})
        EXPECT_EQ(model.index(row).data(Qt::BackgroundRole).value<QColor>(), ColorFromWinRGB(0xF3F3F3)) << row;
    // A line added while the viewer is open appears in it.
    queue.AddMailQueue(QStringLiteral("late"));
    EXPECT_EQ(model.rowCount(), 8);
}

TEST(UnsentMessagesButton, FollowsTheMailTimerAndOpensTheViewerOrReArms)
{
    TTempDataFolder data;
    const auto owner = test::MakeMainForm(data);
    TFormKVLS &form = *owner;
    auto *button = form.findChild<QAction *>(QStringLiteral("ToolButtonUnsentMessages"));
    EXPECT_FALSE(button->isEnabled());
    TMailQueue &queue = form.Core().Mail();
    queue.AddMailQueue(QStringLiteral("HOST-1, too hot"));
    // A line is queued and the timer and a MailTick run, which enables the button with the
    // two-line tip.
    queue.TimerSendUnsentMessagesTimer(false);
    emit form.Core().MailTick();
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->toolTip(), LangText(200161) + QLatin1Char('\n') + LangText(200162));
    button->trigger();
    EXPECT_TRUE(form.FormUnsentMessages().isVisible());
    EXPECT_EQ(form.FormUnsentMessages().Model().rowCount(), 1);
    form.FormUnsentMessages().close();

    // With the queue empty and one mail per burst, the button only re-arms sending.
    form.Core().Settings().MailOneMail = true;
    // With the queue empty and the one-mail setting on, triggering the button re-arms sending
    // without opening the viewer.
    queue.RemoveMailQueueLines({0});
    button->trigger();
    EXPECT_FALSE(form.FormUnsentMessages().isVisible());
}
