#pragma once
// The alert sound on the system's audio output: sound files through the media player,
// beeps as generated tones. Without an audio device nothing is heard and nothing fails.
#include "core/alerts/alert_sound.h"

#include <QBuffer>
#include <QObject>

class QAudioOutput;
class QAudioSink;
class QMediaPlayer;

namespace kvl {

class TAlertSoundPlayer : public QObject, public IAlertSoundPlayer {
    Q_OBJECT
public:
    explicit TAlertSoundPlayer(QObject *parent = nullptr);
    ~TAlertSoundPlayer() override;

    Status PlayFile(const QString &path, TSoundInfoHandler onInfo) override;
    void PlayTones(int frequencyHz, int toneMs, int pauseMs, int count) override;

    // 16-bit mono samples of the tones at the given rate.
    static QByteArray ToneSamples(int sampleRate, int frequencyHz, int toneMs, int pauseMs, int count);

private:
    void Report(qint64 lengthMs, const QString &error);

    QMediaPlayer *m_player = nullptr;
    QAudioOutput *m_output = nullptr;
    QAudioSink *m_sink = nullptr;
    QBuffer m_tones;
    TSoundInfoHandler m_onInfo;
};

} // namespace kvl
