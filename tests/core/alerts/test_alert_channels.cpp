/*
 * These tests check that TAlertChannels hands each kind of alert to its delivery. Mail goes into
 * TMailQueue, network messages go to the callback set with SetNetSend, popups go to an
 * IAlertPopup, and sound goes to TAlertSound. The fixture wires a real queue, sender and sound to
 * a manual clock and a player that makes no noise. Where a delivery is missing or fails, the tests
 * read Log.txt in the temporary data folder for the line that reports it.
 */
#include "core/alerts/alert_channels.h"
#include "core/alerts/alert_sound.h"
#include "core/alerts/mail_queue.h"
#include "core/alerts/smtp_sender.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "support/stand_in_program.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace kvl;

namespace {

// PlayFile reports success without ever calling the info handler; only tone rounds are counted.
class TSilentPlayer : public IAlertSoundPlayer {
public:
    Status PlayFile(const QString &, TSoundInfoHandler) override { return Status::Ok(); }
    void PlayTones(int, int, int, int) override { ++Rounds; }
    int Rounds = 0;
};

class TPopupRecorder : public IAlertPopup {
public:
    // Each alert is recorded as title|text, with "|critical" added when the flag is set.
    void AddAlert(const QString &title, const QString &text, bool critical, const QString &) override
    {
        Alerts << title + QLatin1Char('|') + text + (critical ? QStringLiteral("|critical") : QString());
    }
    QStringList Alerts;
};

// Members are built in declaration order and each takes references to earlier ones; the folder
// comes first so it outlives everything that writes into it.
class AlertChannelsTest : public ::testing::Test {
protected:
    test::TTempDataFolder folder;
    TManualClock clock;
    TServerSettings settings;
    TSilentPlayer player;
    TAlertSound sound{player, settings, clock};
    TMailSender sender{settings, nullptr, nullptr, clock};
    TMailQueue queue{sender, settings, clock};
    TAlertChannels channels{queue, sound};
};

} // namespace

TEST_F(AlertChannelsTest, EachChannelReachesItsDelivery)
{
    queue.InitMailQueue(folder.File(QStringLiteral("MessageQueue.dat")));
    QStringList sent;
    // The callback's return value is the send status; 0 counts as delivered, so nothing is logged.
    channels.SetNetSend([&](const QString &to, const QString &text) {
        sent << to + QLatin1Char(':') + text;
        return 0;
    });
    TPopupRecorder popup;
    channels.SetPopup(&popup);

    channels.QueueMail(QStringLiteral("Disk 0 of WS-ALPHA: temperature 56"));
    channels.SendNetworkMessage(QStringLiteral("ops1,ops2"), QStringLiteral("hot"));
    channels.ShowPopup(QStringLiteral("WS-ALPHA"), QStringLiteral("hot"), true, QString());
    // No sound file is set, so the start falls back to one beep round.
    channels.StartAlertSound(true);

    ASSERT_EQ(queue.MailQueue().size(), 1);
    EXPECT_TRUE(queue.MailQueue().first().contains(QStringLiteral("temperature 56")));
    EXPECT_TRUE(QFile::exists(folder.File(QStringLiteral("MessageQueue.dat"))));
    EXPECT_EQ(sent, QStringList{QStringLiteral("ops1,ops2:hot")});
    EXPECT_EQ(popup.Alerts, QStringList{QStringLiteral("WS-ALPHA|hot|critical")});
    EXPECT_TRUE(sound.SoundRepeating());
    EXPECT_EQ(player.Rounds, 1); // no sound file set: the beep
}

TEST_F(AlertChannelsTest, WithoutWindowsAlertsAreLoggedAndFailuresNoted)
{
    // A nonzero status makes the send fail, and the log line carries the number 5.
    channels.SetNetSend([](const QString &, const QString &) { return 5; });
    // No popup has been set, so the alert is written to the log as "host - text".
    channels.ShowPopup(QStringLiteral("WS-ALPHA"), QStringLiteral("hot"), false, QString());
    channels.SendNetworkMessage(QStringLiteral("ops1"), QStringLiteral("hot"));
    channels.ShowBalloon(QStringLiteral("t"), QStringLiteral("x"), 10, TAlertIcon::Info); // no tray: nothing

    QFile log(folder.File(QStringLiteral("Log.txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("WS-ALPHA - hot")));
    EXPECT_TRUE(text.contains(QStringLiteral("Network message to ops1 failed with code 5")));
}

// The log says why the alert's network message did not go, in words and not as the
// client's status number: without the message client; to a host whose message port is
// closed.
TEST_F(AlertChannelsTest, NetworkMessageFailureNamesItsReason)
{
    QTemporaryDir bin;
    ASSERT_TRUE(bin.isValid());
    // PATH is pointed at an empty temporary folder so no message client can be found; the scope
    // guard restores it even when an ASSERT leaves the test early.
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
    const struct {
        const char *script; // nullptr: no message client
        const char *logged;
    } cases[] = {
        {nullptr, "Network message to ops1 failed: network messages are not available: the message client smbclient "
                  "is not installed"},
        {"#!/bin/sh\necho 'Connection to ops1 failed (Error NT_STATUS_CONNECTION_REFUSED)'\nexit 1\n",
         "Network message to ops1 failed: host ops1 takes no messages: nothing listens on its message port "
         "(Connection to ops1 failed (Error NT_STATUS_CONNECTION_REFUSED))"},
    };
    int logged = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.logged);
        // The second case puts an executable smbclient script in that folder; it prints a refused
        // connection and exits with 1.
        if (c.script)
            ASSERT_TRUE(test::WriteStandInProgram(bin.filePath(QStringLiteral("smbclient")), c.script));
        channels.SendNetworkMessage(QStringLiteral("ops1"), QStringLiteral("hot"));
        const QStringList log = test::ReadFileLines(folder.File(QStringLiteral("Log.txt")));
        // Each send must add exactly one line to Log.txt, and the case's text is searched in that
        // last line.
        ASSERT_EQ(log.size(), ++logged);
        EXPECT_TRUE(log.last().contains(QLatin1String(c.logged))) << log.last().toStdString();
    }
}
