/*
 * Plays WAV data held in memory on the default output, one sound at a time, and gives the module's
 * table of functions to its loader. playWav() parses the data, checks that the device can play it,
 * stops the earlier sound and starts a new sink. That sink deletes itself when its sound has
 * ended, or stopAll() ends it sooner. g_playing is the link between the two functions.
 */
#include "modules/sound/SoundModule.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QBuffer>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QPointer>
#include <QtEndian>

namespace ombrel::sound {

namespace {

// Becomes null by itself when the sink is deleted after its sound has ended.
QPointer<QAudioSink> g_playing;

struct Pcm {
    int sampleRate = 0;
    int channels = 0;
    QByteArray samples;
};

// A RIFF/WAVE file with a 16-bit PCM "fmt " chunk and a "data" chunk; nullopt otherwise.
std::optional<Pcm> parseWav(const QByteArray& wav)
{
    if (wav.size() < 12 || !wav.startsWith("RIFF") || wav.mid(8, 4) != "WAVE")
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const uchar*>(wav.constData());
    Pcm pcm;
    bool haveFormat = false;
    // Chunks follow the 12 bytes of the file's header. Each has a 4-byte name, a 4-byte length and
    // then its body.
    qsizetype at = 12;
    while (at + 8 <= wav.size()) {
        const QByteArray id = wav.mid(at, 4);
        const quint32 length = qFromLittleEndian<quint32>(bytes + at + 4);
        const qsizetype body = at + 8;
        // The loop's condition keeps the difference from being negative. Refusing a longer chunk
        // here keeps the reads below inside the data.
        if (length > quint32(wav.size() - body))
            return std::nullopt;
        if (id == "fmt " && length >= 16) {
            const quint16 format = qFromLittleEndian<quint16>(bytes + body);
            pcm.channels = qFromLittleEndian<quint16>(bytes + body + 2);
            pcm.sampleRate = int(qFromLittleEndian<quint32>(bytes + body + 4));
            const quint16 bits = qFromLittleEndian<quint16>(bytes + body + 14);
            // A rate too large for an int turns negative in the cast and is refused here.
            if (format != 1 || bits != 16 || pcm.channels < 1 || pcm.sampleRate <= 0)
                return std::nullopt;
            haveFormat = true;
        } else if (id == "data" && haveFormat) {
            // The first data chunk after the format ends the search; one that comes before the
            // format is skipped like an unknown chunk.
            pcm.samples = wav.mid(body, length);
            return pcm;
        }
        // Chunks start on even offsets, so an odd length has a padding byte: a body at 20 with
        // length 5 puts the next chunk at 26.
        at = body + length + (length & 1);
    }
    return std::nullopt;
}

} // namespace

bool playWav(const QByteArray& wav, double volume)
{
    const auto pcm = parseWav(wav);
    if (!pcm)
        return false;
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    QAudioFormat format;
    format.setSampleRate(pcm->sampleRate);
    format.setChannelCount(pcm->channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format))
        return false;

    // Comes after the checks, so data that cannot be played leaves the current sound running.
    stopAll();
    // The application owns the sink and the sink owns the buffer, so the samples live as long as
    // the sink that reads them.
    auto* sink = new QAudioSink(device, format, QCoreApplication::instance());
    auto* buffer = new QBuffer(sink);
    buffer->setData(pcm->samples);
    buffer->open(QIODevice::ReadOnly);
    sink->setVolume(volume);
    // Idle means that the buffer has been played to its end. The sink is deleted later, not here,
    // because this runs inside its own signal. If stop() brings a second call, asking for deletion
    // again does no harm.
    QObject::connect(sink, &QAudioSink::stateChanged, sink, [sink](QAudio::State state) {
        if (state == QAudio::IdleState || state == QAudio::StoppedState) {
            sink->stop();
            sink->deleteLater();
        }
    });
    sink->start(buffer);
    if (sink->error() != QAudio::NoError) {
        sink->deleteLater();
        return false;
    }
    g_playing = sink;
    return true;
}

void stopAll()
{
    if (g_playing) {
        QAudioSink* sink = g_playing;
        g_playing = nullptr;
        // Disconnected before stop(), so the handler in playWav() does not run for a sound ended
        // here.
        sink->disconnect();
        sink->stop();
        sink->deleteLater();
    }
}

} // namespace ombrel::sound

// C linkage keeps the name plain, so it can be looked up as SoundModule::entryName. The table is
// static and stays valid while the module is loaded; its size field keeps the default.
extern "C" __attribute__((visibility("default"))) const void* ombrel_sound_table()
{
    static const ombrel::modules::SoundModule table {
        .playWav = ombrel::sound::playWav,
        .stopAll = ombrel::sound::stopAll,
        .microphone = ombrel::sound::microphone,
        .speakers = ombrel::sound::speakers,
    };
    return &table;
}
