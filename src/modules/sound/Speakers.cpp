/*
 * Plays a stream of float samples on the default output, with the caller pushing sound in as room
 * becomes free. start() settles on a format the device takes, and write() converts to it and
 * accepts no more than room() allows. Times, pausing and errors come from the sink, which lives
 * from start() to stop(). The volume is kept apart from it, so it lasts over restarts.
 */
#include "modules/sound/SoundModule.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QIODevice>
#include <QMediaDevices>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace ombrel::sound {

namespace speakers_detail {

// A quarter of a second waits in the sound server: enough to ride over a busy main thread,
// little enough that pausing and seeking feel immediate.
constexpr double bufferSeconds = 0.25;

class Speakers final : public SoundOutput {
public:
    ~Speakers() override { stop(); }

    // The format in use may differ from the one asked for, so callers must go by sampleRate() and
    // channels() after this returns true.
    bool start(int sampleRate, int channels) override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull())
            return false;
        QAudioFormat format;
        format.setSampleRate(sampleRate);
        // Six channels become 2, and 0 becomes 1.
        format.setChannelCount(std::clamp(channels, 1, 2));
        format.setSampleFormat(QAudioFormat::Float);
        // Tries float, then 16-bit, at the wanted rate, and last the device's own rate and
        // channels. Even then the sample type is one of these two, as write() can make no other.
        if (!device.isFormatSupported(format)) {
            format.setSampleFormat(QAudioFormat::Int16);
            if (!device.isFormatSupported(format)) {
                format = device.preferredFormat();
                if (format.sampleFormat() != QAudioFormat::Float)
                    format.setSampleFormat(QAudioFormat::Int16);
            }
        }
        if (!format.isValid() || !device.isFormatSupported(format))
            return false;
        m_format = format;
        m_sink = std::make_unique<QAudioSink>(device, format);
        // Must be set before start() to take effect. At 48000 Hz, stereo float, a quarter of a
        // second is 12000 frames of 8 bytes, so 96000 bytes.
        m_sink->setBufferSize(format.bytesForDuration(qint64(bufferSeconds * 1e6)));
        m_sink->setVolume(m_volume);
        // Started without a source, the sink gives back a device to write into, which it owns.
        m_device = m_sink->start();
        if (!m_device || m_sink->error() != QAudio::NoError) {
            stop();
            return false;
        }
        return true;
    }

    int sampleRate() const override { return m_format.sampleRate(); }
    int channels() const override { return m_format.channelCount(); }

    qint64 room() override
    {
        if (!m_sink || m_format.bytesPerFrame() <= 0)
            return 0;
        return m_sink->bytesFree() / m_format.bytesPerFrame();
    }

    // Takes interleaved samples in channels() channels and returns how many frames were accepted.
    // That can be fewer than offered, even 0, and the caller must offer the rest again.
    qint64 write(const float* samples, qint64 frames) override
    {
        if (!m_device || frames <= 0)
            return 0;
        frames = std::min(frames, room());
        const qint64 count = frames * m_format.channelCount();
        qint64 written = 0;
        if (m_format.sampleFormat() == QAudioFormat::Float) {
            written = m_device->write(
                reinterpret_cast<const char*>(samples), count * qint64(sizeof(float)));
        } else {
            // Values outside the range are cut off first, as they would overflow 16 bits: 1.5
            // becomes 32767, 0.5 becomes 16384 and -1 becomes -32767.
            m_converted.resize(size_t(count));
            for (qint64 i = 0; i < count; ++i)
                m_converted[size_t(i)]
                    = qint16(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
            written = m_device->write(
                reinterpret_cast<const char*>(m_converted.data()), count * qint64(sizeof(qint16)));
        }
        // A failed write gives a negative number, which is reported as no frames; failed() tells
        // whether the sink is broken.
        return written > 0 ? written / m_format.bytesPerFrame() : 0;
    }

    // Counts from the last start(), since each start makes a new sink.
    qint64 heardMicroseconds() override { return m_sink ? m_sink->processedUSecs() : 0; }

    void pause() override
    {
        if (m_sink)
            m_sink->suspend();
    }

    void resume() override
    {
        if (m_sink)
            m_sink->resume();
    }

    void stop() override
    {
        if (!m_sink)
            return;
        m_sink->stop();
        m_sink.reset();
        // The device went with the sink. Null makes a later write() return 0 instead of using it.
        m_device = nullptr;
    }

    void setVolume(double volume) override
    {
        // Kept even without a sink, for the next start() to apply.
        m_volume = std::clamp(volume, 0.0, 1.0);
        if (m_sink)
            m_sink->setVolume(m_volume);
    }

    // Without a sink, after stop() or a start() that did not succeed, this is true. Running short
    // of sound is not counted as failure, since playing goes on with the next write().
    bool failed() override
    {
        if (!m_sink)
            return true;
        const QAudio::Error error = m_sink->error();
        return error == QAudio::OpenError || error == QAudio::IOError
            || error == QAudio::FatalError;
    }

private:
    std::unique_ptr<QAudioSink> m_sink;
    QIODevice* m_device = nullptr; // the sink's
    QAudioFormat m_format;
    double m_volume = 1.0;
    std::vector<qint16> m_converted;
};

} // namespace speakers_detail

// No device is opened until start().
std::unique_ptr<SoundOutput> speakers()
{
    return std::make_unique<speakers_detail::Speakers>();
}

} // namespace ombrel::sound
