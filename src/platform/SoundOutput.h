#pragma once

#include <QtGlobal>

#include <memory>

namespace ombrel {

// Sound going out to the desktop's speakers as one stream of float samples, written as room
// allows, with how much of it has been heard. Main thread only.
class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // Opens the stream for about `sampleRate` and `channels` (the device's own when it takes
    // neither); false when there is no device or it can't be opened. Starting again drops
    // whatever was waiting and counts heard sound from zero.
    virtual bool start(int sampleRate, int channels) = 0;
    // The stream's own rate and channels, once started.
    virtual int sampleRate() const = 0;
    virtual int channels() const = 0;
    // Frames that can be written now without waiting.
    virtual qint64 room() = 0;
    // Writes up to `frames` interleaved frames; gives how many it took.
    virtual qint64 write(const float* samples, qint64 frames) = 0;
    // How much of what was written has been heard, in microseconds since the start.
    virtual qint64 heardMicroseconds() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Stops at once, dropping what waits.
    virtual void stop() = 0;
    virtual void setVolume(double volume) = 0;
    // The device went away or failed; nothing more will be heard.
    virtual bool failed() = 0;

    // The desktop's default output, through Qt Multimedia; none when the program's sound module
    // cannot be loaded.
    static std::unique_ptr<SoundOutput> speakers();
};

} // namespace ombrel
