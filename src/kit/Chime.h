#pragma once

#include <QByteArray>

namespace ombrel {

// The short two-note cue when a recording or a dictated note starts (rising) or stops
// (falling). Silent while the capture effect is off.
class Chime {
public:
    static void start();
    static void stop();

    // The cue as a complete WAV file: 44100 Hz, mono, 16-bit; two notes of 3969 samples with
    // 1102 silent samples between them.
    static QByteArray tone(bool rising);
};

} // namespace ombrel
