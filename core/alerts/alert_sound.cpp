/*
 * Plays the alert sound, as a file through the player or as beeps, and judges whether a round
 * still counts as playing so that alerts and poll ticks do not restart it. Each start bumps a
 * round counter; the player's later callback is ignored unless it belongs to the latest round, and
 * then sets the length in seconds that IsPlayingSoundAlert checks. While repeating, each PollTick
 * tries another round and blinks the acknowledge button until AcknowledgeSoundAlerts stops it.
 */
#include "core/alerts/alert_sound.h"

#include "core/server/settings.h"
#include "foundation/clock.h"
#include "foundation/log.h"

#include <QFileInfo>

namespace kvl {

namespace {

constexpr int kAckImage = 21;
constexpr int kAckBlinkImage = 22;
// The two beeps count as playing for this many whole seconds.
constexpr int kBeepSeconds = 1;

} // namespace

TAlertSound::TAlertSound(IAlertSoundPlayer &player, const TServerSettings &settings, const IClock &clock,
                         QObject *parent)
    : QObject(parent), m_player(player), m_settings(settings), m_clock(clock)
{
}

qint64 TAlertSound::SecondsSinceStart() const
{
    // Whole seconds by integer division: 2999 ms gives 2.
    return (m_clock.MonotonicMs() - m_lastSoundStartMs) / 1000;
}

bool TAlertSound::IsPlayingSoundAlert() const
{
    if (!m_started)
        return false;
    const qint64 seconds = SecondsSinceStart();
    if (m_settings.SoundPCSpeaker)
        return seconds <= kBeepSeconds;
    // The player tells the length only once it has opened the file; until then (within
    // reason) the round counts as playing, so the next tick does not start it again.
    if (m_lengthPending)
        return seconds < LengthWaitSeconds;
    // A length of 0 means unknown or failed, so a new round may start at once.
    return m_soundLength != 0 && seconds <= m_soundLength;
}

bool TAlertSound::PlaySoundAlert(bool force, bool pcSpeaker, QString *errorText)
{
    QString error;
    // force starts a round even while one still counts as playing.
    const bool start = force || !IsPlayingSoundAlert();
    if (start) {
        const QString file = m_settings.SoundAlertFile;
        error = StartSoundPlayback(file, pcSpeaker || m_settings.SoundPCSpeaker,
                                   [this, file](const QString &late) { LogFailure(file, late); });
        if (!error.isEmpty())
            LogFailure(file, error);
    }
    if (errorText)
        *errorText = error;
    return start;
}

void TAlertSound::PlaySoundTest(const QString &file, bool pcSpeaker, TTestFailureHandler onFailure)
{
    const QString error = StartSoundPlayback(file, pcSpeaker, onFailure);
    if (!error.isEmpty() && onFailure)
        onFailure(error);
}

void TAlertSound::LogFailure(const QString &file, const QString &error)
{
    // A repeating alert starts a round on every poll tick: one line tells it.
    if (m_soundRepeating && error == m_loggedError)
        return;
    m_loggedError = error;
    WriteLog(QStringLiteral("Alert sound %1 cannot be played: %2").arg(file, error));
}

QString TAlertSound::StartSoundPlayback(const QString &file, bool pcSpeaker, TTestFailureHandler onFailure)
{
    m_started = true;
    m_lastSoundStartMs = m_clock.MonotonicMs();
    m_lengthPending = false;
    const quint64 round = ++m_round;
    // A missing file falls back to the beeps and reports no error.
    if (pcSpeaker || !QFileInfo::exists(file)) {
        m_player.PlayTones(BeepFrequencyHz, BeepMs, BeepPauseMs, BeepCount);
        return QString();
    }
    m_lengthPending = true;
    const Status started =
        m_player.PlayFile(file, [this, round, onFailure](qint64 lengthMs, const QString &error) {
            if (round != m_round)
                return; // a later round has begun
            m_lengthPending = false;
            // Whole seconds plus one: 2500 ms gives 3, 3000 ms gives 4.
            m_soundLength = error.isEmpty() && lengthMs > 0 ? int(lengthMs / 1000 + 1) : 0;
            if (error.isEmpty()) {
                // A success clears the logged error, so the next failure is logged again.
                m_loggedError.clear();
                return;
            }
            emit PlaybackError(error);
            if (onFailure)
                onFailure(error);
        });
    if (started)
        return QString();
    // A file that cannot start leaves nothing pending and no length, so the next tick may try
    // again.
    m_lengthPending = false;
    m_soundLength = 0;
    return started.Error();
}

void TAlertSound::SoundAlert()
{
    if (m_settings.SoundRepeat)
        m_soundRepeating = true;
    PlaySoundAlert(false, false);
}

TAckButtonState TAlertSound::PollTick()
{
    if (m_soundRepeating) {
        PlaySoundAlert(false, false);
        m_ackButton.Enabled = true;
        // Each tick alternates between image 21 and 22 to make the button blink.
        m_ackButton.ImageIndex = m_ackButton.ImageIndex == kAckImage ? kAckBlinkImage : kAckImage;
    }
    return m_ackButton;
}

void TAlertSound::AcknowledgeSoundAlerts()
{
    m_soundRepeating = false;
    m_loggedError.clear();
    m_ackButton.ImageIndex = kAckImage;
    m_ackButton.Enabled = false;
    emit Acknowledged();
}

void TAlertSound::ToolButtonAckSoundClick()
{
    // Acknowledges only when the button is enabled or a sound still counts as playing.
    if (m_ackButton.Enabled || IsPlayingSoundAlert())
        AcknowledgeSoundAlerts();
}

} // namespace kvl
