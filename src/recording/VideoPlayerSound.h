#pragma once

#include "platform/SoundOutput.h"

#include <QElapsedTimer>
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace ombrel {

// The sound side of the video editor's player: the movie's sound decoded on a thread of its own
// a second ahead, handed to the speakers as they take it, and the time of what is heard, which
// the player's picture clock follows while there is sound. Anything that goes wrong (no sound
// track, no device, a device that fails or never plays) only ends the sound's lead: the player
// then keeps time on the wall clock and nobody is told. Main thread only, apart from the
// decoding thread inside.
class VideoPlayerSound {
public:
    using Outputs = std::function<std::unique_ptr<SoundOutput>()>;

    explicit VideoPlayerSound(Outputs outputs);
    ~VideoPlayerSound();
    VideoPlayerSound(const VideoPlayerSound&) = delete;
    VideoPlayerSound& operator=(const VideoPlayerSound&) = delete;

    // A new movie, whose sound (if `channels` > 0) is read from `path`; stops what played.
    void open(const QString& path, int sampleRate, int channels);
    // Plays from `seconds`, dropping anything queued; false when there is no sound to lead.
    bool start(double seconds);
    // Holds the sound where it is, keeping what waits, so `resume` carries on in step.
    void pause();
    // Carries on after `pause`; false when nothing is held (start anew then).
    bool resume();
    // Drops everything queued and goes quiet.
    void stop();
    // Muted sound still leads the clock; it is only not heard.
    void setMuted(bool muted);

    // Moves decoded sound to the output as it has room; call often while playing.
    void pump();
    // The movie time being heard now; nothing once the sound no longer leads (stopped, ended,
    // failed or stuck).
    std::optional<double> position();
    // The last time `position` gave (or the start), for taking over when the sound stops leading.
    double lastPosition() const { return m_lastPosition; }
    // Whether the output was given sound whose clock can be trusted (for tests).
    bool isLeading() const { return m_leading; }

private:
    struct Stretch {
        quint64 generation = 0;
        std::vector<float> samples;
        double time = 0;
        bool end = false; // no more sound after this (or none could be read)
    };
    struct Ask {
        quint64 generation = 0;
        QString path;
        int sampleRate = 0;
        int channels = 0;
        double seconds = 0;
    };

    void run();
    void lose(); // the sound stops leading

    Outputs m_outputs;
    std::unique_ptr<SoundOutput> m_output;
    bool m_unavailable = false; // no device for this movie: not asked again until the next
    QString m_path;
    int m_movieRate = 0;
    int m_movieChannels = 0;
    bool m_muted = false;

    // Main thread: what plays now.
    bool m_leading = false;
    bool m_paused = false;
    double m_start = 0; // the time asked for by `start`
    std::optional<double> m_anchor; // the movie time of the first sample written
    qint64 m_written = 0; // frames written since `start`
    bool m_decodeEnded = false;
    std::deque<Stretch> m_ready; // taken from the thread, not yet written whole
    size_t m_readyOffset = 0; // frames of the front stretch written already
    double m_lastPosition = 0;
    qint64 m_lastHeard = -1;
    QElapsedTimer m_heardChanged; // since the heard time last moved

    // Shared with the decoding thread.
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::optional<Ask> m_ask;
    std::deque<Stretch> m_queue;
    qint64 m_queuedFrames = 0;
    quint64 m_generation = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace ombrel
