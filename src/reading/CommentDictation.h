#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class AudioEngine;
class LiveRecognition;
class SpeechRecognizer;
struct AudioBuffer;

// Turns the user's speech into the text of an editor comment while the user talks. Each
// recognition ends by itself after a pause; what it heard is then kept and a new recognition
// starts, so a comment can be spoken in several sentences. Two pauses in a row in which nothing
// was heard, or stop(), end the dictation. Main thread only; every callback comes on the main
// thread.
class CommentDictation {
public:
    // What dictation needs of the desktop, replaceable as a whole in tests.
    struct World {
        // Asks for the microphone and speech recognition; answers once, on any thread.
        std::function<void(std::function<void(bool granted)>)> askPermission;
        // The recogniser for the user's current language, or none.
        std::function<std::shared_ptr<SpeechRecognizer>()> makeRecognizer;
        // The input the sound comes from; made once with the dictation.
        std::function<std::unique_ptr<AudioEngine>()> makeEngine;

        // An X11 desktop asks nothing of the user; English on this computer; the default
        // microphone.
        static World standard();
    };

    static constexpr const char* notAllowedText
        = "To speak comments, allow the microphone for Ombrel Capture in your desktop's privacy "
          "settings.";
    static constexpr const char* unavailableText
        = "Speech recognition isn't available on this computer right now.";
    static constexpr const char* noMicrophoneText
        = "Couldn't find a microphone. Check that one is connected, then try again.";
    static constexpr const char* microphoneFailedText
        = "Couldn't use the microphone. Check that one is connected.";
    // Frames of sound per buffer handed to the recogniser.
    static constexpr int tapFrames = 1024;

    explicit CommentDictation(World world = World::standard());
    ~CommentDictation();
    CommentDictation(const CommentDictation&) = delete;
    CommentDictation& operator=(const CommentDictation&) = delete;

    // Stops any dictation (calling its onStop), then asks for permission and starts listening
    // after `after`, the text already in the field. Returns at once; later, on the main thread,
    // either onStart runs and onWords gets the whole text after each result, or `problem` gets
    // one of the four texts above.
    void start(const QString& after, std::function<void()> onStart,
        std::function<void(const QString&)> onWords, std::function<void()> onStop,
        std::function<void(const QString&)> problem);
    // Ends listening and calls onStop once; does nothing when not listening.
    void stop();

    bool isListening() const { return m_isListening; }
    // The input level in decibels of each buffer heard while listening (-120 for silence).
    std::function<void(float decibels)> onLevel;

    // Whether the recogniser dropped its earlier text `old` and began a new utterance `now`.
    static bool startedAfresh(const QString& old, const QString& now);
    // Committed text and new text, joined with one space; after a sentence's end the new text
    // begins with a capital.
    static QString joined(const QString& a, const QString& b);
    // The level of a buffer's first channel in decibels: -120 for silence.
    static float level(const AudioBuffer& buffer);

    // What is kept so far: the committed text, and the current recognition's latest text.
    const QString& before() const { return m_before; }
    const QString& heard() const { return m_heard; }
    int quietEndings() const { return m_quietEndings; }

private:
    struct Life;
    void permitted(bool granted, const QString& after, const std::function<void()>& onStart,
        std::function<void(const QString&)> onWords, std::function<void()> onStop,
        const std::function<void(const QString&)>& problem);
    void listen();
    void hearing(quint64 recognition, const std::optional<QString>& text, bool ended);

    World m_world;
    std::unique_ptr<AudioEngine> m_engine;
    std::shared_ptr<LiveRecognition> m_request;
    quint64 m_recognition = 0; // which recognition is current; older results are ignored
    std::function<void(const QString&)> m_onWords;
    std::function<void()> m_onStop;
    QString m_before;
    bool m_isListening = false;
    std::shared_ptr<SpeechRecognizer> m_recognizer;
    QString m_heard;
    int m_quietEndings = 0;
    // Callbacks from other threads hold this weakly and find out whether the dictation lives.
    std::shared_ptr<Life> m_life;
};

} // namespace ombrel
