#pragma once

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class SpeechRecognizer;

// Turns the speech in a video's soundtrack into timed words, on this computer, for captions.
// The soundtrack is copied to a temporary M4A file and read in overlapping pieces of at most
// 10.5 s that start every 10 s; the words heard twice where two pieces overlap are dropped.
// Temporary files live in a private folder and are removed in every outcome; files left by a
// run that was killed are removed at the next start (removeLeftovers).
class SpeechReader {
public:
    struct Word {
        QString text;
        double time = 0; // start, in seconds from the start of the video
        double duration = 0;
        bool operator==(const Word&) const = default;
    };

    // Why reading failed: where the error came from, its code and its text for people.
    struct Failure {
        QString domain;
        int code = 0;
        QString description;
        bool operator==(const Failure&) const = default;
    };
    static constexpr const char* audioDomain = "ombrel.audio";
    static constexpr const char* speechDomain = "ombrel.speech";
    // No recogniser for the chosen language.
    static constexpr int unsupportedCode = 3328;
    static constexpr const char* unsupportedText
        = "Speech recognition for this language isn't available on this computer.";

    // The words heard, in order; no words and no failure means no speech was found.
    struct Result {
        std::vector<Word> words;
        std::optional<Failure> failure;
    };

    // A choice of the editor's language menu: its name, and the locale identifier it stores
    // (none: the computer's own language).
    struct Language {
        QString name;
        std::optional<QString> code;
    };
    static const std::vector<Language>& languages();
    static constexpr const char* languageKey = "transcribeLanguage";
    // The stored choice; none means the computer's own language.
    static std::optional<QString> language();
    // Stores a choice; none removes it.
    static void setLanguage(const std::optional<QString>& code);

    static constexpr double pieceLength = 10.5;
    static constexpr double pieceStep = 10.0;
    // A word that starts more than this before the end of the last kept word was heard twice.
    static constexpr double overlapSlack = 0.05;

    // A stretch of a soundtrack, in seconds.
    struct Range {
        double start = 0;
        double duration = 0;
        bool operator==(const Range&) const = default;
    };
    // What reading asks of the platform; tests replace it as a whole.
    struct Platform {
        // The private folder for temporary sound, made if needed; empty when it cannot be.
        std::function<QString()> folder;
        // Writes the soundtrack of a file, or a range of it, as M4A into an existing file;
        // gives the reason it failed, or nothing.
        std::function<std::optional<QString>(
            const QString& source, const QString& destination, std::optional<Range> range)>
            exportAudio;
        // A sound file's length in seconds; nothing when it cannot be read.
        std::function<std::optional<double>(const QString& file)> duration;
        // The recogniser for a locale identifier (none: the computer's language), if any.
        std::function<std::shared_ptr<SpeechRecognizer>(const std::optional<QString>& locale)>
            recognizer;

        // FFmpeg's libraries and the recogniser installed here.
        static Platform standard();
    };

    // Reads the speech of `video` away from the main thread. `onUpdate` would get progress texts
    // of a whole-file engine; this computer has none, so it is never called.
    static QCoro::Task<Result> words(QUrl video, std::function<void(const QString&)> onUpdate = {});
    static QCoro::Task<Result> words(
        QUrl video, std::function<void(const QString&)> onUpdate, Platform platform);

    // The same, blocking, on the calling thread.
    static Result readWords(const QString& video, const Platform& platform);
    // The words of a sound file read piece by piece.
    static Result piecewiseWords(const QString& audio, const Platform& platform);

    // "$XDG_RUNTIME_DIR/ombrel-capture/speech", made private; empty when it cannot be.
    static QString temporaryFolder();
    // Removes the temporary sound files an earlier run left in `folder`.
    static void removeLeftovers(const QString& folder = temporaryFolder());
};

} // namespace ombrel
