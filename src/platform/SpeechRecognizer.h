#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

// One buffer of sound as the microphone gives it: interleaved floating-point samples.
struct AudioBuffer {
    int sampleRate = 0;
    int channels = 0;
    std::vector<float> samples; // frames x channels

    int frames() const { return channels > 0 ? int(samples.size()) / channels : 0; }
};

// One live recognition: sound goes in while it is heard, the text comes out as it is understood.
// It ends by itself after a pause that follows speech, or when nothing was said for a while.
class LiveRecognition {
public:
    // `text`: the whole text of this recognition so far, formatted (none: nothing understood);
    // `ended`: this is the last call. Called on a thread of the recogniser's own.
    using Handler = std::function<void(std::optional<QString> text, bool ended)>;

    virtual ~LiveRecognition() = default;
    // Any thread. Sound after the end is ignored.
    virtual void append(const AudioBuffer& buffer) = 0;
    // No more sound comes: the recognition ends with what it understood.
    virtual void endAudio() = 0;
    // Ends without calling the handler again (a call already under way may still arrive).
    virtual void cancel() = 0;
};

// Speech recognition on this computer, for one language.
class SpeechRecognizer {
public:
    // One recognised word of a file, its start and length in seconds from the file's start.
    struct Segment {
        QString text;
        double time = 0;
        double duration = 0;
        bool operator==(const Segment&) const = default;
    };
    // What a file gave: its words, or an error code with its description.
    struct Heard {
        std::vector<Segment> segments;
        std::optional<int> errorCode;
        QString error;
    };
    // The code of a file in which no speech was found.
    static constexpr int noSpeechCode = 1110;
    // The code of a file that could not be read.
    static constexpr int unreadableCode = 1;

    virtual ~SpeechRecognizer() = default;
    virtual bool isAvailable() const = 0;
    // Recognises the speech heard from now on; results go to `handler`.
    virtual std::shared_ptr<LiveRecognition> recognize(LiveRecognition::Handler handler) = 0;
    // Recognises a whole sound file, blocking: the final text as words in order, or an error.
    virtual Heard recognize(const QString& file) = 0;

    // The recogniser for a language (a locale identifier such as "en-GB"; empty: the system's
    // language), or none when this computer has none for it. Only English is installed here.
    static std::shared_ptr<SpeechRecognizer> make(const QString& locale = {});
};

} // namespace ombrel
