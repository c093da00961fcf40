// The main window's packet runs offscreen: commands on drives chosen in the drive list
// reach their hosts' agents, the progress window shows while the window waits, and the
// window is usable again once every job ended.
#include "console/drive_list_view.h"
#include "console/form_host_companions.h"
#include "console/main_form.h"
#include "console/packet_commands.h"
#include "main_form_fixture.h"
#include "core/model/model_test_files.h"
#include "foundation/lang_text.h"
#include "support/agent_sim_process.h"
#include "support/file_bytes.h"
#include "support/report_builder.h"
#include "support/temp_data_folder.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

class MainFormPackets : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start(2)); }

    // A stored report of the agent's host with disks numbered as given.
    void StoreHost(int agent, QList<int> disks)
    {
        const QString folder = data.File(QStringLiteral("HostData/127.0.0.1_%1").arg(sim.Ports[agent]));
        QDir().mkpath(folder);
        TReportSpec spec;
        spec.ComputerName = QStringLiteral("127.0.0.1");
        for (const int number : disks) {
            TDiskSpec disk = MakeDisk(QStringLiteral("S%1-%2").arg(agent).arg(number));
            disk.Number = number;
            spec.Disks.append(disk);
        }
        WriteFile(folder + QStringLiteral("/data_2026_01_15.xml"), BuildReport(spec));
    }

    std::unique_ptr<TFormKVLS> Make()
    {
        std::unique_ptr<TFormKVLS> form = MakeMainForm(data);
        form->Init();
        form->show();
        return form;
    }

    // Waits until the main window is usable again (the run ended).
    static void WaitForWindow(TFormKVLS &form)
    {
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (form.isEnabled())
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
    }

    TAgentSimProcess sim;
    TTempDataFolder data;
};

TEST_F(MainFormPackets, SelfTestOnTheChosenDrives)
{
    StoreHost(0, {0, 10});
    StoreHost(1, {3});
    std::unique_ptr<TFormKVLS> form = Make();
    TDriveListView &view = form->DriveListView();
    ASSERT_EQ(view.model()->rowCount(), 3);
    // Both drives of the first host.
    for (int row = 0; row < view.model()->rowCount(); ++row)
        if (view.ListModel().DriveAt(row)->Host->Port == sim.Ports[0])
            view.selectionModel()->select(view.model()->index(row, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    sim.Received(0);
    form->findChild<QAction *>(QStringLiteral("StartShortSelfTest1"))->trigger();
    TFormHostProcessing *window = form->PacketProcessing();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(form->isEnabled());
    WaitForWindow(*form);
    ASSERT_TRUE(form->isEnabled());
    EXPECT_EQ(sim.Received(0), QByteArrayList{"CMDISKTEST0001\r\nCMDISKTEST0A01\r\n"});
    EXPECT_TRUE(sim.Received(1).isEmpty());
    EXPECT_EQ(window->CountLabel()->text(), QStringLiteral("1 / 1"));
    EXPECT_TRUE(window->Memo1()->toPlainText().endsWith(LangText(200035)));
    window->close();
    EXPECT_TRUE(form->isEnabled());
}

// The editor's test button: a packet for one host while the modal editor is open. Its
// progress shows over the editor; the main window is left as it was.
TEST_F(MainFormPackets, SingleHostConfigurationFromTheEditor)
{
    std::unique_ptr<TFormKVLS> form = Make();
    QDialog editor(form.get());
    editor.setModal(true);
    editor.show();
    ASSERT_EQ(QApplication::activeModalWidget(), &editor);
    WriteBytes(data.File("Korvanel.ini"), "[KVL]\r\nDisplay=No\r\n");
    ASSERT_NE(form->PacketCommands(), nullptr);
    ASSERT_TRUE(form->PacketCommands()->SendConfigurationBackToSingleHost(
        QStringLiteral("127.0.0.1"), sim.Ports[1], data.File("Korvanel.ini"), data.File("KVLActions.ini"),
        QStringLiteral("CmCfgTestSound")));
    auto *window = editor.findChild<TFormHostProcessing *>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(form->PacketProcessing()->isVisible());
    EXPECT_TRUE(form->isEnabled());
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (window->CustomReply == QStringLiteral("CmCfgTestSound"))
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(window->CustomReply, QStringLiteral("CmCfgTestSound"));
    EXPECT_EQ(sim.Received(1),
              QByteArrayList{"CMSETCFG\r\n[KVL]\r\nDisplay=No\r\n!!Custom=CmCfgTestSound\r\n:EOD:\r\n"});
    EXPECT_TRUE(form->isEnabled());
}

} // namespace
