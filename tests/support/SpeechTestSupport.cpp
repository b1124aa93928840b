/*
 * Makes sound for the speech tests, either spoken by the espeak-ng program or computed as a tone,
 * and reads or writes it as WAV.
 */
#include "support/SpeechTestSupport.h"

#include "platform/MediaAudio.h"

#include <QDataStream>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <numbers>

namespace ombrel::test {

bool speak(const QString& text, const QString& path)
{
    QProcess espeak;
    espeak.start(QStringLiteral("espeak-ng"),
        {QStringLiteral("-v"), QStringLiteral("en-us+klatt2"), QStringLiteral("-s"),
            QStringLiteral("150"), QStringLiteral("-w"), path, text});
    // A missing program or a run over 30 seconds makes waitForFinished() false, so the later
    // checks see only a finished run.
    return espeak.waitForFinished(30000) && espeak.exitStatus() == QProcess::NormalExit
        && espeak.exitCode() == 0 && QFile::exists(path);
}

std::vector<qint16> spokenSamples(const QString& text)
{
    QTemporaryDir folder;
    const QString wav = folder.filePath(QStringLiteral("spoken.wav"));
    if (!speak(text, wav))
        return {};
    return MediaAudio::speechSamples(wav).value_or(std::vector<qint16>());
}

bool writeWav(const QString& path, const std::vector<qint16>& samples, int rate, int channels)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QDataStream out(&file);
    out.setByteOrder(QDataStream::LittleEndian);
    const quint32 dataBytes = quint32(samples.size() * 2);
    // Raw writing puts out just the four letters; `<<` on a string would put a length before them.
    out.writeRawData("RIFF", 4);
    // The size leaves out the first 8 bytes of the file: 36 bytes of header follow, then the data.
    // 16000 samples are 32000 data bytes, so 32036 is written.
    out << quint32(36 + dataBytes);
    out.writeRawData("WAVEfmt ", 8);
    // Plain PCM: at 16000 Hz in stereo this gives 64000 bytes a second and 4 bytes for one sample
    // of both channels.
    out << quint32(16) << quint16(1) << quint16(channels) << quint32(rate)
        << quint32(rate * channels * 2) << quint16(channels * 2) << quint16(16);
    out.writeRawData("data", 4);
    out << dataBytes;
    for (qint16 sample : samples)
        out << sample;
    return out.status() == QDataStream::Ok;
}

std::vector<qint16> tone(double seconds, int rate, double hertz)
{
    std::vector<qint16> samples(size_t(std::lround(seconds * rate)));
    // Half a second at 16000 Hz makes 8000 samples, with peaks at 16383, half of what 16 bits
    // hold.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = qint16(
            std::lround(16383.0 * std::sin(2.0 * std::numbers::pi * hertz * double(i) / rate)));
    return samples;
}

} // namespace ombrel::test
