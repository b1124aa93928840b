#pragma once

#include "platform/Movie.h"

#include <QString>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace ombrel {

// Movie pictures handed from one thread to the next in a render: at most `capacity` wait (three
// unless said), so an hour-long movie takes no more memory than a short one. Closing it wakes
// both sides: the taker gets what is left and then nothing; a giver is refused.
class PictureHandover {
public:
    explicit PictureHandover(size_t capacity = 3)
        : m_capacity(std::max<size_t>(1, capacity))
    {
    }

    bool give(MoviePicture picture)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_closed || m_pictures.size() < m_capacity; });
        if (m_closed)
            return false;
        m_pictures.push_back(std::move(picture));
        m_ready.notify_one();
        return true;
    }
    std::optional<MoviePicture> take()
    {
        std::unique_lock lock(m_mutex);
        m_ready.wait(lock, [&] { return m_closed || !m_pictures.empty(); });
        if (m_pictures.empty())
            return std::nullopt;
        MoviePicture picture = std::move(m_pictures.front());
        m_pictures.pop_front();
        m_room.notify_one();
        return picture;
    }
    // No more pictures will come (the giver is done); those waiting are still taken.
    void finish()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_ready.notify_all();
        m_room.notify_all();
    }
    // The taker stopped: waiting pictures are dropped and givers refused.
    void abandon()
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
        m_pictures.clear();
        m_ready.notify_all();
        m_room.notify_all();
    }

private:
    const size_t m_capacity;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<MoviePicture> m_pictures;
    bool m_closed = false;
};

// The first failure of any stage of a render; later ones are its consequences.
class FirstFailure {
public:
    void set(const QString& reason)
    {
        std::lock_guard lock(m_mutex);
        if (!m_reason)
            m_reason = reason;
    }
    std::optional<QString> get()
    {
        std::lock_guard lock(m_mutex);
        return m_reason;
    }

private:
    std::mutex m_mutex;
    std::optional<QString> m_reason;
};

} // namespace ombrel
