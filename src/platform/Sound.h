#pragma once

#include <QByteArray>
#include <QString>

namespace ombrel {

// Short sounds through the default audio output. Playing never blocks and never fails loudly:
// without an audio device (a headless session) a sound is simply not heard.
class Sound {
public:
    // Plays a complete 16-bit PCM WAV file held in memory, replacing the sound still playing.
    // Returns whether it is playing.
    static bool playWav(const QByteArray& wav, double volume = 1.0);
    // Reads a WAV file (a Qt resource path works too) and plays it.
    static bool playFile(const QString& path, double volume = 1.0);
    // Stops the sound that is playing, if any.
    static void stopAll();

    // How many sounds were asked for since start (played or not): lets tests tell silence.
    static int requestCount();
};

} // namespace ombrel
