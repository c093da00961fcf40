#pragma once
// The alert sound: a sound file, or two beeps when there is none or the speaker is chosen,
// started again on each poll tick until the user acknowledges it.
#include "foundation/result.h"

#include <QObject>
#include <QString>
#include <functional>

namespace kvl {

class IClock;
class TServerSettings;

// Plays sounds; the console implements it with the system's audio output.
class IAlertSoundPlayer {
public:
    virtual ~IAlertSoundPlayer() = default;
    // What the player learns about a file after it started: its length in milliseconds
    // (0 when unknown or when the file holds more than one track), or an error.
    using TSoundInfoHandler = std::function<void(qint64 lengthMs, const QString &error)>;
    // Starts the file; an error when it cannot even start. The handler runs in the
    // caller's thread, at once or later, at most once.
    virtual Status PlayFile(const QString &path, TSoundInfoHandler onInfo) = 0;
    // `count` tones of the frequency, each lasting toneMs, with pauseMs between them.
    virtual void PlayTones(int frequencyHz, int toneMs, int pauseMs, int count) = 0;
};

// The acknowledge tool button of the main window.
struct TAckButtonState {
    bool Enabled = false;
    int ImageIndex = 21;
};

class TAlertSound : public QObject {
    Q_OBJECT
public:
    static constexpr int BeepFrequencyHz = 1000;
    static constexpr int BeepMs = 200;
    static constexpr int BeepPauseMs = 100;
    static constexpr int BeepCount = 2;
    // How long a file whose length the player has not told yet counts as playing.
    static constexpr int LengthWaitSeconds = 5;

    TAlertSound(IAlertSoundPlayer &player, const TServerSettings &settings, const IClock &clock,
                QObject *parent = nullptr);

    // Starts a round when forced or when none is playing; true when one was started. The
    // error of a file that could not be played goes to *errorText (emptied otherwise).
    // An alert sound that fails, at once or once the player finds out, is logged (once
    // while the same error repeats).
    bool PlaySoundAlert(bool force, bool pcSpeaker, QString *errorText = nullptr);
    bool IsPlayingSoundAlert() const;
    // The error of a test round, whether the player refuses the file at once or finds
    // out later.
    using TTestFailureHandler = std::function<void(const QString &error)>;
    // A test round with a file and speaker choice not applied yet; the settings' own
    // speaker choice does not count here. A failure reaches onFailure, not the log.
    void PlaySoundTest(const QString &file, bool pcSpeaker, TTestFailureHandler onFailure);

    // An alert with the sound kind: repeat until acknowledged when the setting asks,
    // and play.
    void SoundAlert();
    bool SoundRepeating() const { return m_soundRepeating; }
    void SetSoundRepeating(bool repeating) { m_soundRepeating = repeating; }

    // One poll tick: while repeating, a new round once the last one is over, and the
    // acknowledge button enabled and blinking.
    TAckButtonState PollTick();
    // Stops the repeating; a sound that is playing plays to its end.
    void AcknowledgeSoundAlerts();
    // The acknowledge tool button: acknowledges when it is enabled or a sound plays.
    void ToolButtonAckSoundClick();
    TAckButtonState AckButton() const { return m_ackButton; }

    // Length of the current file in whole seconds plus 1; 0 when unknown.
    int SoundLength() const { return m_soundLength; }

signals:
    // Sent by AcknowledgeSoundAlerts: the pop-up disables its acknowledge button.
    void Acknowledged();
    // A file failed after it started.
    void PlaybackError(const QString &error);

private:
    qint64 SecondsSinceStart() const;
    // The error of a file that could not even start; a later one goes to onFailure.
    QString StartSoundPlayback(const QString &file, bool pcSpeaker, TTestFailureHandler onFailure);
    void LogFailure(const QString &file, const QString &error);

    IAlertSoundPlayer &m_player;
    const TServerSettings &m_settings;
    const IClock &m_clock;
    bool m_soundRepeating = false;
    bool m_started = false;
    qint64 m_lastSoundStartMs = 0;
    int m_soundLength = 0;
    bool m_lengthPending = false;
    quint64 m_round = 0;
    QString m_loggedError;
    TAckButtonState m_ackButton;
};

} // namespace kvl
