// The main window's commands on hosts over real polls of simulated agents and real host
// folders, the alert tool buttons, and the rule that no command is offered without
// doing anything.
#include "console/drive_list_view.h"
#include "console/form_hosts.h"
#include "console/main_form.h"
#include "main_form_fixture.h"
#include "core/alerts/mail_queue.h"
#include "core/model/host_keys.h"
#include "core/model/model_test_files.h"
#include "core/server/poll_list.h"
#include "core/server/poll_schedule.h"
#include "foundation/ini_file.h"
#include "foundation/lang_text.h"
#include "support/agent_sim_process.h"
#include "support/temp_data_folder.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <gtest/gtest.h>

using namespace kvl;
using test::WriteFile;

namespace {

const QString kGuid = QStringLiteral(".GUID-0F1E2D3C4B5A6978");

} // namespace

class MainFormCommands : public ::testing::Test {
protected:
    test::TTempDataFolder data;

    QString HostFolder(const QString &name) { return data.File(QStringLiteral("HostData/") + name); }

    void WriteHost(const QString &folder, const QString &serial) { test::WriteStoredHost(data, folder, serial); }

    void WritePollList(const QStringList &lines)
    {
        QByteArray bytes;
        for (const QString &line : lines)
            bytes += line.toUtf8() + "\r\n";
        WriteFile(data.File(QStringLiteral("hosts.cfg")), bytes);
    }

    std::unique_ptr<TFormKVLS> Make(const QStringList &arguments = {}) { return test::MakeShownMainForm(data, arguments); }

    static int RowOf(TFormKVLS &form, const std::function<bool(const TDriveRecord &)> &match)
    {
        TDriveListView &view = form.DriveListView();
        for (int row = 0; row < view.model()->rowCount(); ++row)
            if (match(*view.ListModel().DriveAt(row)))
                return row;
        return -1;
    }

    static void Choose(TFormKVLS &form, int row)
    {
        ASSERT_GE(row, 0);
        TDriveListView &view = form.DriveListView();
        view.selectionModel()->setCurrentIndex(view.model()->index(row, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    static QAction *Action(TFormKVLS &form, const char *name) { return form.findChild<QAction *>(QLatin1String(name)); }

    // Runs the event loop until the condition holds or the simulator's wait passed.
    static bool WaitFor(const std::function<bool()> &done)
    {
        const QDeadlineTimer deadline(test::TAgentSimProcess::WaitMs);
        while (!done() && !deadline.hasExpired())
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        return done();
    }
};

// Without a drive chosen, poll now asks every host once and monitoring stays off; with a
// drive chosen, only that drive's host is asked and its new report is loaded.
TEST_F(MainFormCommands, PollNowAsksAllHostsOnceOrTheChosenDrivesHost)
{
    test::TAgentSimProcess sim;
    ASSERT_TRUE(sim.Start(2));
    WritePollList({MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(sim.Ports[0])),
                   MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(sim.Ports[1]))});
    const auto form = Make({QStringLiteral("/DEBUG")});
    TPollSchedule &schedule = form->Core().Schedule();
    ASSERT_EQ(form->DriveListView().model()->rowCount(), 0);

    Action(*form, "ToolButtonUpdateHostInfo")->trigger();
    ASSERT_TRUE(WaitFor([&] { return !schedule.TimerActive() && schedule.RunningDownloads() == 0; }));
    EXPECT_EQ(schedule.State(), TMonitoringState::Stopped);
    const auto polls = [&](int agent) {
        return sim.Control({{"cmd", "get"}, {"agent", agent}}).value("agent").toObject().value("polls").toInt();
    };
    ASSERT_EQ(polls(0), 1);
    ASSERT_EQ(polls(1), 1);
    ASSERT_TRUE(WaitFor([&] { return form->DriveListView().model()->rowCount() == 5; })); // 3 + 2 disks

    sim.Control({{"cmd", "disk"}, {"agent", 0}, {"disk", 0}, {"temperature", 57}});
    const int port = sim.Ports[0];
    Choose(*form, RowOf(*form, [port](const TDriveRecord &d) { return d.Host->Port == port && d.DiskNumber == 0; }));
    // The pop-up's item, as the menu offers it for the chosen drive.
    Action(*form, "UpdateHostInformationNow1")->trigger();
    ASSERT_TRUE(WaitFor([&] { return polls(0) == 2 && schedule.RunningDownloads() == 0; }));
    EXPECT_EQ(polls(1), 1);
    const PDriveRecord drive = form->DriveListView().FocusedDrive();
    ASSERT_TRUE(drive);
    EXPECT_EQ(drive->Temperature, 57);
    EXPECT_TRUE(QFile::exists(GetHostDataFolder(QStringLiteral("127.0.0.1"), QString::number(port)).Value()
                              + QDate::currentDate().toString(QStringLiteral("/'data_'yyyy_MM_dd'.xml'"))));

    // The activity log and the statistics of the debug page saw the downloads.
    const QString activity = form->ActivityLogMemo().toPlainText();
    EXPECT_EQ(activity.count(QLatin1String("Downloading ")), 3) << activity.toStdString();
    EXPECT_EQ(activity.count(QLatin1String(" Conn: ")), 3);
    EXPECT_FALSE(form->findChild<QLabel *>(QStringLiteral("LabelAvgCompleteTime"))->text().isEmpty());
    EXPECT_TRUE(form->findChild<QLabel *>(QStringLiteral("LabelMaxCompleteTime"))->text().contains(QLatin1String(" at ")));
}

// Configure Hosts while monitoring runs pauses it rather than stopping it: the status bar
// says so, Start stays off and the hosts stay online; a host added there is polled by the
// sweep after the dialog, and its first contact is logged as "Host online".
TEST_F(MainFormCommands, AHostAddedWhileMonitoringRunsComesOnlineInTheLog)
{
    test::TAgentSimProcess sim;
    ASSERT_TRUE(sim.Start(2));
    const QString added = QString::number(sim.Ports[1]);
    WritePollList({MakePollListLine(QStringLiteral("127.0.0.1"), QString::number(sim.Ports[0]))});
    const auto form = Make();
    TPollSchedule &schedule = form->Core().Schedule();
    Action(*form, "ToolButtonStart")->trigger();
    ASSERT_TRUE(WaitFor([&] { return form->DriveListView().model()->rowCount() == 3; }));

    const auto status = [&form] { return form->findChild<QLabel *>(QStringLiteral("LabelStatus"))->text(); };
    bool shown = false;
    QString statusWhileOpen;
    bool startOffered = true;
    bool hostsOnline = false;
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [&, poll] {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            auto *hosts = qobject_cast<TFormHosts *>(widget);
            if (!hosts || !hosts->isVisible())
                continue;
            poll->stop();
            poll->deleteLater();
            shown = true;
            statusWhileOpen = status();
            startOffered = Action(*form, "ToolButtonStart")->isEnabled();
            hostsOnline = form->DriveListView().ListModel().DriveAt(0)->Online;
            hosts->AddHost(QStringLiteral("127.0.0.1"), sim.Ports[1], QString());
            QTest::mouseClick(hosts->findChild<QPushButton *>(QStringLiteral("XiButtonOk")), Qt::LeftButton);
            return;
        }
    });
    poll->start();
    Action(*form, "ConfigureHosts1")->trigger();
    ASSERT_TRUE(shown);
    EXPECT_EQ(statusWhileOpen, LangText(200034));
    EXPECT_NE(statusWhileOpen, LangText(200033));
    EXPECT_FALSE(startOffered);
    EXPECT_TRUE(hostsOnline);
    EXPECT_EQ(schedule.State(), TMonitoringState::Running);
    EXPECT_EQ(status(), LangText(200032));

    ASSERT_TRUE(WaitFor([&] { return form->DriveListView().model()->rowCount() == 5; })); // 3 + 2 disks
    const auto onlineLines = [&](const QString &port) {
        QFile file(data.File(QStringLiteral("hostlog.txt")));
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        int count = 0;
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(LangText(200006)) && line.contains(port))
                ++count;
        return count;
    };
    ASSERT_TRUE(WaitFor([&] { return onlineLines(added) == 1; })) << onlineLines(added);
    // The host polled before the dialog did not go offline, so it is not announced again.
    EXPECT_EQ(onlineLines(QString::number(sim.Ports[0])), 1);
}

// A polled host leaves the list and its folder at once and "hosts.cfg" at the next
// start; a pushed host is archived and excluded. No answers leave everything.
TEST_F(MainFormCommands, RemoveHostAfterTheQuestion)
{
    WriteHost(QStringLiteral("ALPHA_61230"), QStringLiteral("A-1"));
    WriteHost(QStringLiteral("BRAVO_61230"), QStringLiteral("B-1"));
    WriteHost(kGuid, QStringLiteral("P-1"));
    WritePollList({MakePollListLine(QStringLiteral("ALPHA"), QStringLiteral("61230")),
                   MakePollListLine(QStringLiteral("BRAVO"), QStringLiteral("61230"))});
    {
        const auto form = Make();
        ASSERT_EQ(form->DriveListView().model()->rowCount(), 3);
        QStringList asked;
        bool yes = false;
        form->AskYesNo = [&](const QString &title, const QString &text) {
            asked << title << text;
            return yes;
        };
        const auto serialRow = [&](const char *serial) {
            return RowOf(*form, [serial](const TDriveRecord &d) { return d.Serial == QLatin1String(serial); });
        };

        Choose(*form, serialRow("A-1"));
        Action(*form, "TTest1")->trigger();
        ASSERT_EQ(asked.size(), 2);
        EXPECT_EQ(asked[0], LangText(200264));
        EXPECT_TRUE(asked[1].contains(QLatin1String("ALPHA"), Qt::CaseInsensitive));
        EXPECT_EQ(form->DriveListView().model()->rowCount(), 3);
        EXPECT_TRUE(QDir(HostFolder(QStringLiteral("ALPHA_61230"))).exists());

        yes = true;
        Action(*form, "TTest1")->trigger();
        EXPECT_EQ(form->DriveListView().model()->rowCount(), 2);
        EXPECT_EQ(serialRow("A-1"), -1);
        EXPECT_FALSE(QDir(HostFolder(QStringLiteral("ALPHA_61230"))).exists());
        EXPECT_TRUE(form->Core().Schedule().RemoveList().IsHostSetPollRemoved(QStringLiteral("ALPHA"),
                                                                               QStringLiteral("61230")));
        EXPECT_EQ(form->HostLogHost(), nullptr);

        Choose(*form, serialRow("P-1"));
        Action(*form, "TTest1")->trigger();
        EXPECT_TRUE(form->DriveListView().FocusedDrive() == nullptr || form->DriveListView().FocusedDrive()->Host->Archived);
        EXPECT_TRUE(form->Core().Settings().GUIDs.contains(kGuid));
        form->Core().Shutdown();
    }
    IniFile settings;
    settings.SetPath(data.File(QStringLiteral("korvanel-server.ini")));
    ASSERT_TRUE(settings.Load());
    EXPECT_TRUE(settings.ReadString(QStringLiteral("FilterGUID"), QStringLiteral("GUIDs"), QString()).contains(kGuid));

    // The next start drops the removed host from the poll list.
    const auto next = Make();
    TPollList list;
    ASSERT_TRUE(list.LoadFromFile(data.File(QStringLiteral("hosts.cfg"))));
    EXPECT_EQ(list.Names(), QStringList{MakePollListLine(QStringLiteral("BRAVO"), QStringLiteral("61230"))});
}

// The acknowledge button follows the repeating alert sound; the unsent-mail button follows
// the queue.
TEST_F(MainFormCommands, AlertButtonsFollowTheSoundAndTheMailQueue)
{
    const auto form = Make();
    QAction *ack = Action(*form, "ToolButtonAckSound");
    QAction *unsent = Action(*form, "ToolButtonUnsentMessages");
    EXPECT_FALSE(ack->isEnabled());
    EXPECT_FALSE(unsent->isEnabled());

    TAlertSound &sound = form->Core().Sound();
    sound.SetSoundRepeating(true);
    sound.PollTick();
    emit form->Core().PollTick();
    EXPECT_TRUE(ack->isEnabled());
    ack->trigger();
    EXPECT_FALSE(sound.SoundRepeating());
    EXPECT_FALSE(ack->isEnabled());

    form->Core().Mail().AddMailQueue(QStringLiteral("Drive failure"));
    form->Core().Mail().TimerSendUnsentMessagesTimer(false);
    emit form->Core().MailTick();
    EXPECT_TRUE(unsent->isEnabled());
    EXPECT_TRUE(unsent->toolTip().startsWith(LangText(200161))) << unsent->toolTip().toStdString();
}

// Every command the window offers does something.
TEST_F(MainFormCommands, NoCommandIsOfferedWithoutAHandler)
{
    WriteHost(QStringLiteral("ALPHA_61230"), QStringLiteral("A-1"));
    const auto form = Make();
    Choose(*form, 0); // an agent's drive: the agent commands are offered
    QList<QObject *> receivers{form.get()};
    // Command objects, and the widgets a command drives (a check box, the list); menus,
    // menu bars, tool bars and their buttons only show actions.
    for (QObject *child : form->findChildren<QObject *>())
        if (!qobject_cast<QAction *>(child) && !qobject_cast<QMenu *>(child) && !qobject_cast<QMenuBar *>(child)
            && !qobject_cast<QToolBar *>(child) && !qobject_cast<QToolButton *>(child))
            receivers.append(child);
    int checked = 0;
    for (QAction *action : form->findChildren<QAction *>()) {
        const QString name = action->objectName();
        // Qt's own actions (a line edit's clear button) are not commands.
        if (name.isEmpty() || name.startsWith(QLatin1String("_q_")) || action->isSeparator() || action->menu())
            continue;
        ++checked;
        // A handler is a connection of the action's signal to the window or to one of its
        // command objects; the menus' and tool bars' own connections do not count.
        bool handled = false;
        for (QObject *receiver : receivers)
            handled = QObject::disconnect(action, &QAction::triggered, receiver, nullptr)
                || QObject::disconnect(action, &QAction::toggled, receiver, nullptr) || handled;
        EXPECT_TRUE(handled) << name.toStdString();
    }
    EXPECT_GT(checked, 60);
    // The management menu repeats the drive list's menu, the disabled state included.
    const auto *popup = form->findChild<QMenu *>(QStringLiteral("PopupMenu1"));
    const auto *management = form->findChild<QMenu *>(QStringLiteral("Management1"));
    for (int i = 0; i < popup->actions().size(); ++i)
        EXPECT_EQ(management->actions()[i]->isEnabled(), popup->actions()[i]->isEnabled()) << i;
    QAction *remove = Action(*form, "TTest1");
    remove->setEnabled(false);
    EXPECT_FALSE(management->actions()[popup->actions().indexOf(remove)]->isEnabled());
}
