// The main window's packet runs offscreen: the progress window shows while the window
// waits, and the window is usable again once every job ended.
#include "console/form_host_companions.h"
#include "console/main_form.h"
#include "console/packet_commands.h"
#include "main_form_fixture.h"
#include "foundation/lang_text.h"
#include "support/agent_sim_process.h"
#include "support/file_bytes.h"

#include <QEventLoop>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

TEST(MainFormPackets, RunShowsProgressAndGivesTheWindowBack)
{
    TAgentSimProcess sim;
    ASSERT_TRUE(sim.Start(1));
    TTempDataFolder data;
    std::unique_ptr<TFormKVLS> form = MakeMainForm(data);
    form->show();
    WriteBytes(data.File("Korvanel.ini"), "[KVL]\r\nDisplay=No\r\n");
    ASSERT_NE(form->PacketCommands(), nullptr);
    ASSERT_TRUE(form->PacketCommands()->SendConfigurationBackToSingleHost(
        QStringLiteral("127.0.0.1"), sim.Ports[0], data.File("Korvanel.ini"), data.File("KVLActions.ini"), QString()));
    TFormHostProcessing *window = form->PacketProcessing();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(form->isEnabled());

    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (form->isEnabled())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_TRUE(form->isEnabled());
    EXPECT_EQ(window->CountLabel()->text(), QStringLiteral("1 / 1"));
    EXPECT_TRUE(window->Memo1()->toPlainText().endsWith(LangText(200035)));
    window->close();
    EXPECT_TRUE(form->isEnabled());
}
