/*
 * Plays alert sounds through Qt Multimedia. Files go through a QMediaPlayer wired to an audio
 * output. Tones are built as 16-bit mono samples in a QBuffer and fed to a QAudioSink. A file's
 * callback waits in m_onInfo until Report hands it either the length or an error. Each PlayTones
 * replaces the sink before it.
 */
#include "console/alert_sound_player.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioOutput>
#include <QAudioSink>
#include <QMediaDevices>
#include <QMediaMetaData>
#include <QMediaPlayer>
#include <QUrl>
#include <QtEndian>
#include <cmath>
#include <numbers>

namespace kvl {

namespace {

constexpr int kToneSampleRate = 44100;
constexpr double kToneAmplitude = 0.5 * 32767;

} // namespace

TAlertSoundPlayer::TAlertSoundPlayer(QObject *parent)
    : QObject(parent), m_player(new QMediaPlayer(this)), m_output(new QAudioOutput(this))
{
    m_player->setAudioOutput(m_output);
    // A duration of 0 or less says nothing yet, so the handler waits for a real length or an
    // error.
    connect(m_player, &QMediaPlayer::durationChanged, this, [this](qint64 durationMs) {
        if (durationMs <= 0)
            return;
        // A file of several tracks has no single length to wait for.
        Report(m_player->audioTracks().size() > 1 ? 0 : durationMs, QString());
    });
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &message) { Report(0, message); });
}

TAlertSoundPlayer::~TAlertSoundPlayer()
{
    if (m_sink)
        m_sink->stop();
}

void TAlertSoundPlayer::Report(qint64 lengthMs, const QString &error)
{
    // The handler is taken out before the call, so it fires at most once, and a PlayFile started
    // from inside it keeps its new handler.
    TSoundInfoHandler handler = std::move(m_onInfo);
    m_onInfo = nullptr;
    if (handler)
        handler(lengthMs, error);
}

Status TAlertSoundPlayer::PlayFile(const QString &path, TSoundInfoHandler onInfo)
{
    // The old handler is dropped before stop, so a signal the old source raises while stopping
    // calls neither handler.
    m_onInfo = nullptr;
    m_player->stop();
    m_onInfo = std::move(onInfo);
    m_player->setSource(QUrl::fromLocalFile(path));
    if (m_player->error() != QMediaPlayer::NoError) {
        const QString error = m_player->errorString();
        m_onInfo = nullptr;
        return Status::Fail(error);
    }
    m_player->play();
    return Status::Ok();
}

QByteArray TAlertSoundPlayer::ToneSamples(int sampleRate, int frequencyHz, int toneMs, int pauseMs, int count)
{
    // Example: 44100 Hz and 200 ms give 8820 samples, or 17640 bytes. Pauses go only between
    // tones, so 3 tones with 100 ms pauses make 3 × 8820 + 2 × 4410 samples.
    const qint64 toneSamples = qint64(sampleRate) * toneMs / 1000;
    const qint64 pauseSamples = qint64(sampleRate) * pauseMs / 1000;
    QByteArray data;
    for (int t = 0; t < count; ++t) {
        if (t > 0)
            data.append(QByteArray(pauseSamples * 2, '\0'));
        for (qint64 i = 0; i < toneSamples; ++i) {
            const double phase = 2 * std::numbers::pi * frequencyHz * double(i) / sampleRate;
            const qint16 sample = qint16(std::lround(kToneAmplitude * std::sin(phase)));
            char bytes[2];
            qToLittleEndian(sample, bytes);
            data.append(bytes, 2);
        }
    }
    return data;
}

void TAlertSoundPlayer::PlayTones(int frequencyHz, int toneMs, int pauseMs, int count)
{
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return;
    QAudioFormat format;
    format.setSampleRate(kToneSampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return;
    if (m_sink) {
        m_sink->stop();
        m_sink->deleteLater();
    }
    // QBuffer takes new data only while it is closed. Once reopened, it is read from its start.
    m_tones.close();
    m_tones.setData(ToneSamples(kToneSampleRate, frequencyHz, toneMs, pauseMs, count));
    m_tones.open(QIODevice::ReadOnly);
    m_sink = new QAudioSink(device, format, this);
    // The lambda holds this sink and not m_sink, so it stops only its own sink once the buffer has
    // run dry.
    connect(m_sink, &QAudioSink::stateChanged, this, [sink = m_sink](QAudio::State state) {
        if (state == QAudio::IdleState)
            sink->stop();
    });
    m_sink->start(&m_tones);
}

} // namespace kvl
