#pragma once

#include <QString>

#include <vector>

namespace ombrel::test {

// Speaks `text` into the WAV file `path` with espeak-ng, in a voice the English recogniser
// understands well; returns whether the file was made.
bool speak(const QString& text, const QString& path);

// `text` spoken as above, as 16-bit samples, mono at the speech recogniser's rate; empty when
// it could not be made.
std::vector<qint16> spokenSamples(const QString& text);

// Writes 16-bit PCM samples (interleaved when `channels` > 1) as a WAV file.
bool writeWav(const QString& path, const std::vector<qint16>& samples, int rate, int channels = 1);

// A sine tone of `seconds` at `hertz` and amplitude 0.5 of full scale, as 16-bit samples.
std::vector<qint16> tone(double seconds, int rate, double hertz = 440.0);

} // namespace ombrel::test
