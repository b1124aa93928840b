/*
 * Decides when pictures are grabbed and holds what was grabbed until the movie writer takes it.
 * FramePacer hands out the slots: nextDue tells how long to wait, begin claims the current slot,
 * and end lets a later begin through. FrameQueue links the threads under one mutex: push makes
 * room by dropping instead of waiting, while pop sleeps until something arrives or close is
 * called.
 */
#include "recording/FramePacing.h"

#include <algorithm>

namespace ombrel {

FramePacer::FramePacer(qint64 start, qint64 interval)
    : m_start(start)
    , m_interval(std::max<qint64>(1, interval))
{
}

qint64 FramePacer::nextDue(qint64 now) const
{
    return std::max(slotTime(m_nextSlot), now);
}

bool FramePacer::begin(qint64 now)
{
    if (m_busy || now < slotTime(m_nextSlot))
        return false;
    // The slot `now` falls in; the ones between the due slot and it passed without a grab.
    const qint64 current = (now - m_start) / m_interval;
    // With start 0, interval 100 and slot 1 due, a begin at 350 falls in slot 3: slots 1 and 2
    // count as skipped, and slot 4 is next, due at 400.
    m_skipped += std::max<qint64>(0, current - m_nextSlot);
    m_nextSlot = current + 1;
    m_busy = true;
    ++m_taken;
    return true;
}

void FramePacer::end()
{
    m_busy = false;
}

FrameQueue::FrameQueue(int capacity, int soundCapacity)
    : m_capacity(std::max(1, capacity))
    , m_soundCapacity(std::max(1, soundCapacity))
{
}

bool FrameQueue::push(RecordedFrame frame)
{
    bool dropped = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed)
            return false;
        const bool sound = frame.isSound();
        int& count = sound ? m_sounds : m_pictures;
        if (count >= (sound ? m_soundCapacity : m_capacity)) {
            // Both capacities are at least 1, so a full count means an item of this kind is
            // waiting and the search finds one to erase.
            const auto oldest = std::find_if(m_frames.begin(), m_frames.end(),
                [sound](const RecordedFrame& waiting) { return waiting.isSound() == sound; });
            m_frames.erase(oldest);
            --count;
            if (!sound)
                ++m_dropped;
            dropped = true;
        }
        ++count;
        m_frames.push_back(std::move(frame));
    }
    m_ready.notify_one();
    return dropped;
}

std::optional<RecordedFrame> FrameQueue::pop()
{
    std::unique_lock lock(m_mutex);
    m_ready.wait(lock, [this] { return m_closed || !m_frames.empty(); });
    if (m_frames.empty())
        return std::nullopt;
    RecordedFrame frame = std::move(m_frames.front());
    m_frames.pop_front();
    --(frame.isSound() ? m_sounds : m_pictures);
    return frame;
}

void FrameQueue::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_ready.notify_all();
}

int FrameQueue::waiting() const
{
    std::lock_guard lock(m_mutex);
    return m_pictures;
}

qint64 FrameQueue::dropped() const
{
    std::lock_guard lock(m_mutex);
    return m_dropped;
}

} // namespace ombrel
