/*
 * Synthesises the two-note cue in memory and hands it to Sound as a WAV file. The capture setting
 * is checked only on playback, so the bytes can be built while sounds are off.
 */
#include "kit/Chime.h"

#include "kit/CaptureEffect.h"
#include "platform/Sound.h"

#include <QtEndian>

#include <cmath>
#include <numbers>

namespace ombrel {

namespace {

constexpr int sampleRate = 44100;
constexpr int noteSamples = 3969; // 0.09 s
constexpr int gapSamples = 1102; // about 0.025 s
constexpr double low = 659.25;
constexpr double high = 987.77;

qint16 sampleAt(int n, double frequency)
{
    // The volume climbs over the first 0.008 s and falls over the last 0.05 s. At n = 2205, t is
    // 0.05, r is 0.8 and the amplitude 0.32 * 0.8 = 0.256.
    const double t = double(n) / sampleRate;
    const double attack = std::min(t / 0.008, 1.0);
    const double r = (0.09 - t) / 0.05;
    const double release = r >= 1 ? 1.0 : std::max(r, 0.0);
    const double amplitude = 0.32 * attack * release;
    const double twoPi = 2 * std::numbers::pi;
    const double v = (std::sin(twoPi * frequency * t) + 0.25 * std::sin(twoPi * 2 * frequency * t))
        * amplitude;
    if (v >= 1)
        return 32767;
    return qint16(std::trunc(std::max(v, -1.0) * 32767));
}

void put32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

void put16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void playCue(bool rising)
{
    if (!CaptureEffect::isOn())
        return;
    Sound::playWav(Chime::tone(rising), 0.5);
}

} // namespace

QByteArray Chime::tone(bool rising)
{
    const double first = rising ? low : high;
    const double second = rising ? high : low;
    // 2 * 3969 + 1102 = 9040 samples, so 18080 data bytes after a 44-byte header.
    const quint32 count = 2 * noteSamples + gapSamples;

    QByteArray wav;
    wav.reserve(44 + 2 * count);
    wav.append("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, hence 36 and not 44.
    put32(wav, 36 + 2 * count);
    wav.append("WAVEfmt ", 8);
    put32(wav, 16);
    put16(wav, 1); // PCM
    put16(wav, 1); // mono
    put32(wav, sampleRate);
    put32(wav, sampleRate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav.append("data", 4);
    put32(wav, 2 * count);
    // Each note restarts at n = 0, so it begins and ends near silence and joins the gap without a
    // click.
    for (int n = 0; n < noteSamples; ++n)
        put16(wav, quint16(sampleAt(n, first)));
    for (int n = 0; n < gapSamples; ++n)
        put16(wav, 0);
    for (int n = 0; n < noteSamples; ++n)
        put16(wav, quint16(sampleAt(n, second)));
    return wav;
}

void Chime::start()
{
    playCue(true);
}

void Chime::stop()
{
    playCue(false);
}

} // namespace ombrel
