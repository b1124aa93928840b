#pragma once

#include <QImage>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace ombrel {

// When the pictures of a recording are taken: on fixed slots one `interval` apart from `start`
// (times on the media clock, microseconds), one grab at a time. Used by one thread; the counts
// may be read from any. A grab that overruns lets the
// slots it covered pass without a picture, and the next one is taken at once: the movie shows
// the last picture on (each picture is placed by its own time), and a slow moment never turns
// into a burst of grabs or a queue of them.
class FramePacer {
public:
    FramePacer(qint64 start, qint64 interval);

    // When the next grab is due: its slot, or `now` when that slot has already come.
    qint64 nextDue(qint64 now) const;
    // Starts a grab at `now` when one is due and none is running; whether it may go ahead.
    bool begin(qint64 now);
    // The running grab has ended.
    void end();

    bool busy() const { return m_busy; }
    qint64 taken() const { return m_taken.load(std::memory_order_relaxed); }
    // Slots that passed without a grab because the one before them ran long.
    qint64 skipped() const { return m_skipped.load(std::memory_order_relaxed); }

private:
    qint64 slotTime(qint64 slot) const { return m_start + slot * m_interval; }

    qint64 m_start;
    qint64 m_interval;
    qint64 m_nextSlot = 0;
    std::atomic<qint64> m_taken {0};
    std::atomic<qint64> m_skipped {0};
    bool m_busy = false;
};

// A picture, or a stretch of sound, on its way to the movie writer, with the time it was taken
// (for sound, when its first sample was heard).
struct RecordedFrame {
    QImage image;
    std::vector<float> sound; // interleaved samples; a sound item when not empty
    qint64 time = 0;

    bool isSound() const { return !sound.empty(); }
};

// What waits for the movie writer's thread. Pictures never number more than `capacity`: when
// the writer falls behind, the oldest waiting picture is dropped for the newer one (the picture
// before it then shows a little longer). Sound is kept, up to `soundCapacity` stretches, beyond
// which the oldest goes (the movie has silence there). So memory stays flat however long the
// recording.
class FrameQueue {
public:
    explicit FrameQueue(int capacity = 2, int soundCapacity = 500);

    // Adds a picture or sound; whether an older one was dropped to make room. Nothing once
    // closed.
    bool push(RecordedFrame frame);
    // The oldest waiting picture, waiting for one; nothing once closed and empty.
    std::optional<RecordedFrame> pop();
    // No more pictures come; pop gives what waits, then nothing.
    void close();

    // Pictures waiting, and pictures dropped.
    int waiting() const;
    qint64 dropped() const;

private:
    const int m_capacity;
    const int m_soundCapacity;
    int m_pictures = 0;
    int m_sounds = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<RecordedFrame> m_frames;
    qint64 m_dropped = 0;
    bool m_closed = false;
};

} // namespace ombrel
