/*
 * These tests drive TAlertSound with a manual clock and a fake player to check when alert rounds
 * start, repeat and stop. A round plays the settings' sound file through the player, or beeps when
 * the file is missing or the PC speaker is chosen. The player reports the file's length later
 * through a handler, and a repeating alert waits that length in whole seconds plus one. Ticks
 * calls PollTick once per simulated second; PollTick starts due rounds and returns the acknowledge
 * button's state. Failures come back at once through an error out-parameter, or later through the
 * handler, which raises PlaybackError and writes Log.txt.
 */
#include "core/alerts/alert_sound.h"
#include "core/server/settings.h"
#include "foundation/clock.h"
#include "support/temp_data_folder.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace kvl;
using namespace kvl::test;

namespace {

// Records what would be heard; a test decides when the length of a file becomes known.
class TFakePlayer : public IAlertSoundPlayer {
public:
    // The path is recorded first, so a failing play still counts as an attempt. On failure no
    // handler is kept, so a later Tell does nothing.
    Status PlayFile(const QString &path, TSoundInfoHandler onInfo) override
    {
        Files.append(path);
        if (!FailWith.isEmpty())
            return Status::Fail(FailWith);
        Pending = std::move(onInfo);
        if (LengthAtOnce >= 0)
            Tell(LengthAtOnce);
        return Status::Ok();
    }
    void PlayTones(int frequencyHz, int toneMs, int pauseMs, int count) override
    {
        Tones.append(QStringLiteral("%1Hz %2ms/%3ms x%4").arg(frequencyHz).arg(toneMs).arg(pauseMs).arg(count));
    }
    // std::exchange clears Pending before the call, so each handler fires at most once, and a play
    // it triggers can store a new one.
    void Tell(qint64 lengthMs, const QString &error = QString())
    {
        if (auto handler = std::exchange(Pending, nullptr))
            handler(lengthMs, error);
    }

    QStringList Files;
    QStringList Tones;
    QString FailWith;
    qint64 LengthAtOnce = -1; // below 0: the test tells it later
    TSoundInfoHandler Pending;
};

class AlertSoundTest : public ::testing::Test {
protected:
    AlertSoundTest()
    {
        // Creating the file makes it count as present; the fake player never reads its contents.
        settings.SoundAlertFile = folder.File("alert.wav");
        QFile file(settings.SoundAlertFile);
        file.open(QIODevice::WriteOnly);
        file.write("RIFF");
    }
    // Poll ticks one second apart; how many new rounds they started.
    int Ticks(int count)
    {
        // The count includes both file plays and tone rounds, so a beep fallback counts as a
        // round.
        const qsizetype before = player.Files.size() + player.Tones.size();
        for (int i = 0; i < count; ++i) {
            clock.AdvanceMs(1000);
            sound.PollTick();
        }
        return int(player.Files.size() + player.Tones.size() - before);
    }

    TTempDataFolder folder;
    TManualClock clock;
    TServerSettings settings;
    TFakePlayer player;
    TAlertSound sound{player, settings, clock};
};

TEST_F(AlertSoundTest, FileRepeatsOnlyAfterItsLength)
{
    // 3500 ms is 3 whole seconds, plus one, which gives 4.
    player.LengthAtOnce = 3500; // whole seconds plus one: 4
    sound.SoundAlert();
    ASSERT_EQ(player.Files, QStringList{settings.SoundAlertFile});
    EXPECT_EQ(sound.SoundLength(), 4);
    // Four one-second ticks land within the 4-second round, so nothing restarts; the fifth tick
    // starts the next round.
    EXPECT_EQ(Ticks(4), 0);
    EXPECT_TRUE(sound.IsPlayingSoundAlert());
    EXPECT_EQ(Ticks(1), 1);
}

TEST_F(AlertSoundTest, BeepsWhenTheFileIsMissingOrTheSpeakerIsChosen)
{
    const struct {
        bool RemoveFile;
        bool SpeakerSetting;
        bool SpeakerArgument;
    } cases[] = {{true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto &c : cases) {
        if (c.RemoveFile)
            QFile::remove(settings.SoundAlertFile);
        settings.SoundPCSpeaker = c.SpeakerSetting;
        player.Tones.clear();
        sound.PlaySoundAlert(true, c.SpeakerArgument);
        // The beep is 1000 Hz, with 200 ms of tone and a 100 ms pause, twice.
        EXPECT_EQ(player.Tones, QStringList{"1000Hz 200ms/100ms x2"});
    }
    EXPECT_TRUE(player.Files.isEmpty());
}

TEST_F(AlertSoundTest, MissingFileBeepsOnEveryRound)
{
    QFile::remove(settings.SoundAlertFile);
    sound.SoundAlert();
    EXPECT_EQ(Ticks(3), 3);
    // The start beeps once and each of the 3 ticks beeps again, giving 4 tone rounds.
    EXPECT_EQ(player.Tones.size(), 4);
}

TEST_F(AlertSoundTest, SpeakerRoundLastsOneWholeSecond)
{
    settings.SoundPCSpeaker = true;
    sound.SoundAlert();
    // The round is still on 1999 ms after it starts and is over at 2000 ms.
    clock.AdvanceMs(1999);
    EXPECT_TRUE(sound.IsPlayingSoundAlert());
    clock.AdvanceMs(1);
    EXPECT_FALSE(sound.IsPlayingSoundAlert());
}

TEST_F(AlertSoundTest, RoundWaitsForTheLengthOnlyForAWhile)
{
    sound.SoundAlert();
    // With no length reported, the round waits LengthWaitSeconds ticks; the tick that reaches that
    // count starts again.
    EXPECT_EQ(Ticks(TAlertSound::LengthWaitSeconds - 1), 0);
    EXPECT_EQ(Ticks(1), 1); // the player never told: the next tick starts again
    // The length goes to the handler of the new round: 10000 ms gives 10 whole seconds plus one,
    // which is 11.
    player.Tell(10000);
    EXPECT_EQ(sound.SoundLength(), 11);
}

TEST_F(AlertSoundTest, LengthOfAnEarlierRoundIsIgnored)
{
    sound.PlaySoundAlert(true, false);
    // The first round's handler is taken out before the second play replaces it.
    TFakePlayer::TSoundInfoHandler first = std::exchange(player.Pending, nullptr);
    sound.PlaySoundAlert(true, false);
    // A length from a round that has been superseded is ignored, so no length is set.
    first(60000, QString());
    EXPECT_EQ(sound.SoundLength(), 0);
}

TEST_F(AlertSoundTest, PlayerErrorsGiveNoLengthAndReachTheCaller)
{
    player.FailWith = QStringLiteral("no audio device");
    QString error;
    // The call still returns true, and the player's error comes back through the out-parameter.
    EXPECT_TRUE(sound.PlaySoundAlert(true, false, &error));
    EXPECT_EQ(error, "no audio device");
    EXPECT_EQ(sound.SoundLength(), 0);
    EXPECT_FALSE(sound.IsPlayingSoundAlert());

    player.FailWith.clear();
    QStringList late;
    QObject::connect(&sound, &TAlertSound::PlaybackError, [&](const QString &e) { late.append(e); });
    sound.PlaySoundAlert(true, false, &error);
    EXPECT_TRUE(error.isEmpty());
    // A decode error reported later raises PlaybackError and ends the playing state.
    player.Tell(0, QStringLiteral("cannot decode"));
    EXPECT_EQ(late, QStringList{"cannot decode"});
    EXPECT_FALSE(sound.IsPlayingSoundAlert());
}

// Nobody waits for an alert's sound: its failure goes to the log, once while the alert
// repeats, and again for the next alert after an acknowledgement.
TEST_F(AlertSoundTest, AlertSoundThatFailsIsLogged)
{
    // This counts occurrences of "cannot be played" in Log.txt, or returns 0 while the file does
    // not exist.
    const auto logged = [this] {
        QFile log(folder.File("Log.txt"));
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count("cannot be played")) : 0;
    };
    settings.SoundRepeat = true;
    sound.SoundAlert();
    player.Tell(0, QStringLiteral("cannot decode"));
    EXPECT_EQ(logged(), 1);
    // The same decode error on each repeat round adds no log line.
    for (int i = 0; i < 3; ++i) {
        Ticks(1);
        player.Tell(0, QStringLiteral("cannot decode"));
    }
    player.FailWith = QStringLiteral("no audio device");
    Ticks(3);
    // The immediate "no audio device" failure is new text and adds one line, giving 2.
    EXPECT_EQ(logged(), 2);
    QFile log(folder.File("Log.txt"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("Alert sound " + settings.SoundAlertFile.toUtf8() + " cannot be played: cannot decode"));
    EXPECT_TRUE(text.contains("cannot be played: no audio device"));

    sound.AcknowledgeSoundAlerts();
    // After an acknowledgement the next alert's failure is logged again (FailWith is still set),
    // giving 3.
    sound.SoundAlert();
    EXPECT_EQ(logged(), 3);
}

TEST_F(AlertSoundTest, ForceStartsWhilePlayingAndWithoutForceNothingOverlaps)
{
    // A 30 s length keeps the first round playing through the calls below.
    player.LengthAtOnce = 30000;
    EXPECT_TRUE(sound.PlaySoundAlert(false, false));
    // Without force, a play during a round is refused and does not reach the player.
    EXPECT_FALSE(sound.PlaySoundAlert(false, false));
    EXPECT_TRUE(sound.PlaySoundAlert(true, false));
    EXPECT_EQ(player.Files.size(), 2);
}

TEST_F(AlertSoundTest, AcknowledgeStopsRepeatingButLetsTheSoundFinish)
{
    player.LengthAtOnce = 30000;
    sound.SoundAlert();
    // Successive polls give different image indexes while the alert is live.
    const TAckButtonState first = sound.PollTick();
    const TAckButtonState second = sound.PollTick();
    EXPECT_TRUE(first.Enabled);
    EXPECT_NE(first.ImageIndex, second.ImageIndex);

    int acknowledged = 0;
    QObject::connect(&sound, &TAlertSound::Acknowledged, [&] { ++acknowledged; });
    sound.ToolButtonAckSoundClick();
    EXPECT_EQ(acknowledged, 1);
    EXPECT_FALSE(sound.SoundRepeating());
    EXPECT_FALSE(sound.AckButton().Enabled);
    EXPECT_EQ(sound.AckButton().ImageIndex, 21);
    EXPECT_TRUE(sound.IsPlayingSoundAlert()); // still playing: nothing stops it
    // Sixty seconds pass the 31-second repeat point, yet no round starts after the
    // acknowledgement.
    EXPECT_EQ(Ticks(60), 0);                  // and no new round begins

    // Disabled and silent: the button does nothing.
    sound.ToolButtonAckSoundClick();
    EXPECT_EQ(acknowledged, 1);
}

TEST_F(AlertSoundTest, WithoutTheRepeatSettingAnAlertPlaysOnce)
{
    settings.SoundRepeat = false;
    // A 1 s file would be due again within 10 ticks if the alert repeated.
    player.LengthAtOnce = 1000;
    sound.SoundAlert();
    EXPECT_FALSE(sound.SoundRepeating());
    EXPECT_EQ(Ticks(10), 0);
    EXPECT_FALSE(sound.PollTick().Enabled);
}

} // namespace
