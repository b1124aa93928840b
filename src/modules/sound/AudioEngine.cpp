/*
 * Records from the default audio input and hands the sound to a tap as float samples. When the
 * source has bytes, read() cuts them into whole frames, converts them and gathers them in
 * m_pending until there are enough for one call of the tap. The tap and the source are
 * independent: either can be set first, and stop() keeps the tap for the next start().
 */
#include "modules/sound/SoundModule.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QIODevice>
#include <QMediaDevices>
#include <QPointer>

namespace ombrel::sound {

namespace audioengine_detail {

class Microphone final : public AudioEngine {
public:
    ~Microphone() override { stop(); }

    // start() may choose another sample type but keeps the preferred rate and channel count, so
    // this answer fits a later start() while the default device stays the same.
    Format inputFormat() override
    {
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return {};
        const QAudioFormat format = device.preferredFormat();
        if (!format.isValid())
            return {};
        return {format.sampleRate(), format.channelCount()};
    }

    void installTap(int frames, Tap tap) override
    {
        // At least one frame per call. Sound gathered for an earlier tap is dropped, so the new
        // one starts with fresh sound.
        m_tapFrames = std::max(1, frames);
        m_tap = std::move(tap);
        m_pending.samples.clear();
    }

    void removeTap() override
    {
        m_tap = nullptr;
        m_pending.samples.clear();
    }

    bool start() override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioInput();
        if (device.isNull())
            return false;
        // Float is taken when the device offers it. Otherwise its own sample type stays, and
        // read() brings the values to the same float range.
        QAudioFormat format = device.preferredFormat();
        QAudioFormat wanted = format;
        wanted.setSampleFormat(QAudioFormat::Float);
        if (device.isFormatSupported(wanted))
            format = wanted;
        if (!format.isValid())
            return false;
        m_format = format;
        m_source = new QAudioSource(device, format);
        QIODevice* input = m_source->start();
        if (!input || m_source->error() != QAudio::NoError) {
            stop();
            return false;
        }
        // The source is the connection's context, so deleting it in stop() also ends the
        // connection. The captured pointers are then not used after the destructor has run.
        QObject::connect(input, &QIODevice::readyRead, m_source, [this, input] { read(input); });
        return true;
    }

    void stop() override
    {
        if (!m_source)
            return;
        m_source->stop();
        delete m_source.data();
        m_source = nullptr;
        m_pending.samples.clear();
        m_rest.clear();
    }

private:
    void read(QIODevice* input)
    {
        // A read can end inside a frame. With frames of 8 bytes, 20 bytes give two frames, and the
        // last 4 are put in front of the next read.
        const QByteArray bytes = m_rest + input->readAll();
        m_rest.clear();
        const int frameBytes = m_format.bytesPerFrame();
        const int sampleBytes = m_format.bytesPerSample();
        // Without a tap the bytes have still been taken from the device, so a tap installed later
        // does not get old sound.
        if (!m_tap || frameBytes <= 0 || sampleBytes <= 0)
            return;
        const int channels = m_format.channelCount();
        m_pending.sampleRate = m_format.sampleRate();
        m_pending.channels = channels;
        qsizetype at = 0;
        for (; at + frameBytes <= bytes.size(); at += frameBytes) {
            for (int c = 0; c < channels; ++c)
                m_pending.samples.push_back(
                    m_format.normalizedSampleValue(bytes.constData() + at + c * sampleBytes));
            // Checked after each frame, so a long read is cut into several calls of m_tapFrames
            // frames, and what is left over waits in m_pending.
            if (m_pending.frames() >= m_tapFrames) {
                const Tap tap = m_tap; // the tap may remove itself
                tap(m_pending);
                m_pending.samples.clear();
                // With the tap gone, the rest of this read is dropped; m_rest is already empty.
                if (!m_tap)
                    return;
            }
        }
        m_rest = bytes.mid(at); // part of a frame: the rest comes with the next read
    }

    QPointer<QAudioSource> m_source;
    QAudioFormat m_format;
    Tap m_tap;
    int m_tapFrames = 1024;
    AudioBuffer m_pending;
    QByteArray m_rest;
};

} // namespace audioengine_detail

// The device is not opened until start().
std::unique_ptr<AudioEngine> microphone()
{
    return std::make_unique<audioengine_detail::Microphone>();
}

} // namespace ombrel::sound
