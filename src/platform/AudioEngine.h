#pragma once

#include "platform/SpeechRecognizer.h"

#include <functional>
#include <memory>

namespace ombrel {

// Sound coming in from an input device, handed on in buffers of a fixed number of frames.
class AudioEngine {
public:
    struct Format {
        int sampleRate = 0;
        int channels = 0;
    };
    using Tap = std::function<void(const AudioBuffer&)>;

    virtual ~AudioEngine() = default;
    // The input's own format; zeros when there is no input device.
    virtual Format inputFormat() = 0;
    // Every `frames` frames heard go to `tap`, in the input's own format; replaces any tap.
    virtual void installTap(int frames, Tap tap) = 0;
    virtual void removeTap() = 0;
    // Starts listening; false when the input cannot be used.
    virtual bool start() = 0;
    // Stops listening; safe to call at any time.
    virtual void stop() = 0;

    // The desktop's default microphone, through Qt Multimedia; buffers arrive on the main thread.
    // None when the program's sound module cannot be loaded.
    static std::unique_ptr<AudioEngine> microphone();
};

} // namespace ombrel
