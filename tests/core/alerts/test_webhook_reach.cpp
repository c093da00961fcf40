// Events reach the webhooks and the alert program from where they arise, through the
// event processor and the server's alert channels: a pushed host that fell silent goes
// offline, and its HostOffline event arrives at a loopback receiver as any other event.
#include "core/alerts/alert_channels.h"
#include "core/alerts/alert_sound.h"
#include "core/alerts/events.h"
#include "core/alerts/mail_queue.h"
#include "core/alerts/program_alert.h"
#include "core/alerts/smtp_sender.h"
#include "core/alerts/webhook_queue.h"
#include "core/model/containers.h"
#include "core/model/report_loader.h"
#include "core/server/fake_downloads.h"
#include "core/server/poll_complete.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "support/temp_data_folder.h"
#include "webhook_test_support.h"

#include <QDir>
#include <QTest>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// An alert sound player that plays nothing and always returns Ok, so the fixture's TAlertSound can
// be built and used without producing any sound.
class TSilentPlayer : public IAlertSoundPlayer {
public:
    Status PlayFile(const QString &, TSoundInfoHandler) override { return Status::Ok(); }
    void PlayTones(int, int, int, int) override {}
};

QByteArray Fixture(const char *name)
{
    QFile file(QStringLiteral(KVL_FIXTURES_DIR "/reports/") + name);
    // A fixture that cannot be opened comes back as an empty array, so the failure shows up in the
    // assertions that use the report rather than here.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The members are declared in dependency order because each later one takes references to earlier
// ones, and C++ builds members in declaration order; moving a member above one it uses would hand
// its constructor an object that is not yet constructed.
class WebhookReach : public ::testing::Test {
protected:
    WebhookReach()
    {
        // The hooks settings are passed by address, and the test relies on this: it appends its
        // webhook target and program command to settings.Hooks only after construction.
        channels.SetEventHooks(&settings.Hooks, &webhooks, &program);
        schedule.SetExternalTicks(true);
        completion.SetDebugCopies(false);
        webhooks.Init();
    }

    TTempDataFolder folder;
    TManualClock clock;
    TServerSettings settings;
    TDataModel model;
    TMailSender sender{settings, nullptr, nullptr, clock};
    TMailQueue mail{sender, settings, clock};
    TSilentPlayer player;
    TAlertSound sound{player, settings, clock};
    TWebhookQueue webhooks{settings.Hooks, clock};
    TAlertProgram program{settings.Hooks.Program};
    TAlertChannels channels{mail, sound};
    TEventProcessor events{model, settings, channels, clock};
    TFakeDownloads downloads;
    TPollSchedule schedule{model, settings, downloads, clock};
    TReportLoader loader{model, settings, events, clock};
    TReportCompletion completion{model, settings, loader, events, schedule, clock};
};

// No alert mask is set, so only the webhook and the program hear of the event; the
// program gets the same event in its environment.
TEST_F(WebhookReach, APushedHostThatFellSilentReachesTheWebhookAsHostOffline)
{
    TWebhookReceiver receiver;
    ASSERT_NE(receiver.Port(), 0);
    TWebhookTarget target;
    target.Number = 1;
    target.URL = receiver.URL(QStringLiteral("/offline"));
    target.Events = TEventKinds(1) << HostOffline;
    settings.Hooks.Webhooks.append(target);
    const QString envFile = folder.File(QStringLiteral("env.txt"));
    // The shell writes the program's whole environment into a file in the temporary folder, so the
    // test can look for the event variables at the end.
    settings.Hooks.Program.Command = QStringLiteral("/bin/sh -c \"env > '%1'\"").arg(envFile);
    settings.Hooks.Program.Events = target.Events;

    const QString key = QStringLiteral(".GUID-7");
    // The host's folder under the data root, named by the key, is created first so that the
    // download's target path lies in an existing folder.
    const QString hostFolder = GetHostDataRoot() + QLatin1Char('/') + key;
    QDir().mkpath(hostFolder);
    const QByteArray report = Fixture("three_disks.xml");
    // This simulates a pushed report: a download of the fixture is started, and finishing it
    // successfully adds the host to the model as online.
    schedule.StartDownload({key, -1, hostFolder + "/data_2026_01_15.xml.new", QString::fromUtf8(report), -1});
    downloads.Finish(0, true, report);
    PHostData host = model.HostList.FirstWithKey(key);
    ASSERT_TRUE(host && host->Online);
    // The interval is set after the first report, so the silence check below measures the host
    // against 300 seconds.
    host->UpdateInterval = 300;
    // A host coming online queues no webhook event.
    EXPECT_EQ(webhooks.QueuedCount(), 0);

    // Moving the clock 661 seconds puts it well past the 300-second interval, so the silence check
    // finds this pushed host silent.
    clock.AdvanceMs(661 * 1000);
    completion.CheckPushedHostsSilence();
    ASSERT_EQ(downloads.Pending.size(), 1);
    // The silence check starts one download, and it is this download failing that takes the host
    // offline and raises HostOffline.
    downloads.Finish(0, false);
    ASSERT_FALSE(host->Online);
    EXPECT_EQ(webhooks.QueuedCount(), 1);

    // The receiver runs in another process, so the test spins the event loop for up to 30 seconds
    // until the sent request has been recorded and answered.
    webhooks.Tick(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return receiver.TakenEvents().size() == 1; }, 30000));
    const QJsonObject event = receiver.TakenEvents()[0];
    EXPECT_EQ(event.value("kind").toString(), "HostOffline");
    EXPECT_EQ(event.value("severity").toString(), "warning");
    EXPECT_EQ(event.value("host").toString(), key);
    // HostOffline concerns a whole host, not one disk, so the event carries a null drive.
    EXPECT_TRUE(event.value("drive").isNull());
    EXPECT_FALSE(event.value("text").toString().isEmpty());
    EXPECT_TRUE(QDateTime::fromString(event.value("time").toString(), Qt::ISODate).isValid());

    // The program runs asynchronously, so the test waits both for no instance to be running and
    // for its output file to exist.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.Running() == 0 && QFile::exists(envFile); }, 30000));
    QFile env(envFile);
    ASSERT_TRUE(env.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(env.readAll());
    // The trailing newline in the match makes sure the whole value is checked: a longer value that
    // only starts with HostOffline would not pass.
    EXPECT_TRUE(text.contains("KORVANEL_EVENT=HostOffline\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("KORVANEL_HOST=" + key + "\n")) << text.toStdString();
}

} // namespace
