#pragma once
#include "platform/Movie.h"
#include "recording/VideoPlayerSound.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ombrel {

// Plays one movie for the video editor on the program's own media layer: pictures are decoded
// on a thread of the player's own, one exact picture per asked time, while the main thread
// keeps the clock. Scrubbing asks for one picture at a time; a newer ask replaces an older one
// that has not started, so a fast drag never queues up work. The movie's sound plays through
// `outputs` (the speakers by default) and, while it plays, the clock is the time of the sound
// being heard, so pictures follow the sound; without sound or a device that plays it, the wall
// clock. Main thread only, apart from the decoding threads inside.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    explicit VideoPlayer(
        QObject* parent = nullptr, VideoPlayerSound::Outputs outputs = SoundOutput::speakers);
    ~VideoPlayer() override;

    // Replaces the movie; `onLoaded` then reports its length and whether it plays (0 and false
    // when not even its first picture can be read). The first picture follows at once: nothing
    // reads the whole file first.
    void open(const QString& path);
    QString path() const { return m_path; }
    double duration() const { return m_duration; }
    QSize pictureSize() const { return m_size; }
    bool isLoaded() const { return m_loaded; }

    double currentTime() const;
    double rate() const { return m_playing ? 1.0 : 0.0; }
    void play();
    void pause();
    // Shows exactly the picture of `seconds` (clamped to the movie), playing on when it played.
    void seek(double seconds);
    // Muted, the movie plays silent (the sound still keeps the time).
    void setMuted(bool muted);
    bool isMuted() const { return m_muted; }

    // The picture on screen now and the time it was taken from; null before the first one.
    const QImage& picture() const { return m_picture; }
    double pictureTime() const { return m_pictureTime; }
    // What the movie's headers say (sound, rate, size); empty until loaded.
    const MovieFacts& facts() const { return m_facts; }
    // Whether the clock follows the sound being heard right now.
    bool isSoundLeading() const { return m_soundLeads; }

    std::function<void(double duration, bool ok)> onLoaded;
    std::function<void()> onPicture; // a new picture is ready
    std::function<void()> onRate; // playing started or stopped
    std::function<void()> onTick; // twenty times a second while anything is loaded

    // Where a picture of `picture` size lies inside `bounds` when fitted whole and centred;
    // offsets from `bounds`' origin. An empty picture size gives `bounds`.
    static QRectF fitted(const QSizeF& picture, const QRectF& bounds);

private:
    void ask(double seconds);
    void run();
    void advance();
    void startSound();

    QString m_path;
    double m_duration = 0;
    QSize m_size;
    bool m_loaded = false;
    bool m_playing = false;
    bool m_muted = false;
    MovieFacts m_facts;
    double m_position = 0; // where the clock stands while paused, or stood at play
    QElapsedTimer m_clock; // runs from the last play, when the sound does not lead
    std::unique_ptr<VideoPlayerSound> m_sound;
    bool m_soundLeads = false; // while playing: the clock is the sound's
    bool m_soundHeld = false; // paused with the sound held at `m_position`, ready to go on
    QImage m_picture;
    double m_pictureTime = -1;
    QTimer m_frameTimer;
    QTimer m_tickTimer;

    // Shared with the decoding thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<QString> m_openAsked;
    std::optional<double> m_timeAsked;
    quint64 m_generation = 0; // bumped by every open, so old pictures are dropped
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace ombrel
