/*
 * Decodes a movie's sound on one thread, feeds it to an output from the main thread and works out
 * which movie time is being heard. `start` leaves an ask for `run`, which seeks and queues
 * stretches; `pump` moves them to `m_ready` and writes what the output has room for; `position`
 * adds the heard time to `m_anchor`. `pump` and `position` have to be called regularly during
 * play, since the second also notices the end, a failure or a stuck device. A generation number,
 * raised by each `stop`, tells current sound from old.
 */
#include "recording/VideoPlayerSound.h"

#include "platform/Movie.h"

#include <algorithm>
#include <utility>

namespace ombrel {

namespace videoplayersound_detail {

// Sound decoded ahead of what is written: a second is plenty to ride over a busy moment and
// little to drop on a seek.
constexpr double aheadSeconds = 1.0;
// Heard time that stands still this long while playing means the device plays nothing.
constexpr qint64 stuckMilliseconds = 1500;
// Sound that starts this much after the time asked for is preceded by silence, not jumped to.
constexpr double gapSeconds = 0.005;

} // namespace videoplayersound_detail

VideoPlayerSound::VideoPlayerSound(Outputs outputs)
    : m_outputs(std::move(outputs))
{
    m_thread = std::thread([this] { run(); });
}

VideoPlayerSound::~VideoPlayerSound()
{
    stop();
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

// Opens neither the device nor the file; both wait for `start`. Clearing `m_unavailable` lets the
// device be tried again for the new movie.
void VideoPlayerSound::open(const QString& path, int sampleRate, int channels)
{
    stop();
    m_path = path;
    m_movieRate = sampleRate;
    m_movieChannels = channels;
    m_unavailable = false;
    m_lastPosition = 0;
}

bool VideoPlayerSound::start(double seconds)
{
    stop();
    m_lastPosition = seconds;
    if (m_path.isEmpty() || m_movieChannels <= 0 || m_movieRate <= 0 || m_unavailable)
        return false;
    if (!m_output && m_outputs)
        m_output = m_outputs();
    if (!m_output || !m_output->start(m_movieRate, m_movieChannels)) {
        m_unavailable = true; // not asked again for this movie: each ask may wait on the server
        return false;
    }
    m_output->setVolume(m_muted ? 0.0 : 1.0);
    m_start = seconds;
    m_anchor.reset();
    m_written = 0;
    m_decodeEnded = false;
    m_leading = true;
    m_paused = false;
    m_lastHeard = -1;
    m_heardChanged.start();
    {
        std::lock_guard lock(m_mutex);
        m_ask = Ask {m_generation, m_path, m_output->sampleRate(), m_output->channels(), seconds};
    }
    m_wake.notify_all();
    return true;
}

void VideoPlayerSound::pause()
{
    if (!m_leading || m_paused)
        return;
    m_output->pause();
    m_paused = true;
}

bool VideoPlayerSound::resume()
{
    if (!m_leading || !m_paused)
        return false;
    m_output->resume();
    m_paused = false;
    // Time spent paused must not count towards the stuck limit, or `position` could give the sound
    // up right after a long pause.
    m_heardChanged.start();
    return true;
}

// Raising the generation and emptying the queue under one lock leaves no moment for an old stretch
// to slip in between. `m_ready` belongs to the main thread and needs no lock. The output is
// stopped only if it was leading, so `m_leading` is cleared after that test.
void VideoPlayerSound::stop()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_generation;
        m_ask.reset();
        m_queue.clear();
        m_queuedFrames = 0;
    }
    m_wake.notify_all();
    m_ready.clear();
    m_readyOffset = 0;
    if (m_output && m_leading)
        m_output->stop();
    m_leading = false;
    m_paused = false;
}

void VideoPlayerSound::setMuted(bool muted)
{
    m_muted = muted;
    if (m_output && m_leading)
        m_output->setVolume(muted ? 0.0 : 1.0);
}

void VideoPlayerSound::lose()
{
    stop();
}

// Empties the queue under the lock but writes without it, so the decoder need not wait for the
// output. A stretch written in part stays at the front, with `m_readyOffset` marking where the
// next call goes on.
void VideoPlayerSound::pump()
{
    using namespace videoplayersound_detail;
    if (!m_leading || m_paused)
        return;
    {
        std::lock_guard lock(m_mutex);
        while (!m_queue.empty()) {
            Stretch& stretch = m_queue.front();
            if (stretch.generation == m_generation) {
                // Counted before the move, which takes the samples away. The lower count lets the
                // thread decode on.
                m_queuedFrames
                    -= qint64(stretch.samples.size()) / std::max(1, m_output->channels());
                m_ready.push_back(std::move(stretch));
            }
            m_queue.pop_front();
        }
    }
    m_wake.notify_all();
    const int channels = m_output->channels();
    while (!m_ready.empty()) {
        Stretch& stretch = m_ready.front();
        if (stretch.end) {
            m_decodeEnded = true;
            m_ready.pop_front();
            continue;
        }
        if (!m_anchor) {
            // Sound that begins after the time asked for: silence until it does, so that what
            // is heard keeps the movie's time from the first sample.
            const double gap = stretch.time - m_start;
            // Asked for 2.0 with sound from 2.5 at 48000 Hz, 24000 silent frames go in front and
            // the anchor is 2.0. A stretch that begins at 1.98 is left as it is and the anchor
            // becomes 1.98.
            m_anchor = gap > gapSeconds ? m_start : stretch.time;
            if (gap > gapSeconds) {
                const auto frames = qint64(gap * m_output->sampleRate());
                stretch.samples.insert(stretch.samples.begin(), size_t(frames * channels), 0.0f);
                stretch.time = m_start;
            }
        }
        const qint64 frames = qint64(stretch.samples.size()) / channels;
        const qint64 room = m_output->room();
        if (room <= 0)
            return;
        const qint64 taken = m_output->write(stretch.samples.data() + m_readyOffset * channels,
            std::min(room, frames - qint64(m_readyOffset)));
        if (taken <= 0)
            return;
        m_readyOffset += size_t(taken);
        m_written += taken;
        if (qint64(m_readyOffset) >= frames) {
            m_ready.pop_front();
            m_readyOffset = 0;
        }
    }
}

std::optional<double> VideoPlayerSound::position()
{
    using namespace videoplayersound_detail;
    if (!m_leading)
        return std::nullopt;
    if (m_output->failed()) {
        lose();
        return std::nullopt;
    }
    if (!m_anchor && m_decodeEnded) { // nothing to play from here on
        lose();
        return std::nullopt;
    }
    const qint64 heard = m_output->heardMicroseconds();
    const double rate = std::max(1, m_output->sampleRate());
    const double written = double(m_written) / rate;
    // Capped at what was written, so the clock cannot run past the sound supplied. With the anchor
    // at 10, two seconds written and 1.5 heard, the result is 11.5.
    const double heardSeconds = std::min(double(heard) / 1e6, written);
    // The end counts only once the decoder has finished and nothing waits to be written; a
    // millisecond of slack absorbs rounding between microseconds and frames.
    if (m_anchor && m_decodeEnded && m_ready.empty() && heardSeconds >= written - 1e-3) {
        m_lastPosition = *m_anchor + written; // all of it heard
        lose();
        return std::nullopt;
    }
    if (!m_paused) {
        if (heard != m_lastHeard) {
            m_lastHeard = heard;
            m_heardChanged.start();
        } else if (m_heardChanged.elapsed() > stuckMilliseconds) {
            lose();
            return std::nullopt;
        }
    }
    // Until the first stretch reaches `pump` there is no anchor, and the clock stands at the start
    // time.
    m_lastPosition = m_anchor ? *m_anchor + heardSeconds : m_start;
    return m_lastPosition;
}

void VideoPlayerSound::run()
{
    using namespace videoplayersound_detail;
    std::unique_ptr<MovieSound> reader;
    QString readerPath;
    int rate = 0, channels = 0;
    quint64 generation = 0;
    bool ended = true;
    for (;;) {
        std::optional<Ask> ask;
        {
            std::unique_lock lock(m_mutex);
            // Wakes to quit, for a new ask, or to refill the current generation's queue when it
            // holds less than a second, which is 48000 frames at 48000 Hz.
            m_wake.wait(lock, [&] {
                return m_stopping || m_ask
                    || (!ended && generation == m_generation
                        && m_queuedFrames < qint64(aheadSeconds * rate));
            });
            if (m_stopping)
                return;
            ask = std::exchange(m_ask, std::nullopt);
            if (ask) {
                generation = ask->generation;
            } else if (generation != m_generation) {
                ended = true;
                continue;
            }
        }
        if (ask) {
            // A seek within the same movie and format reuses the open reader.
            if (!reader || readerPath != ask->path || rate != ask->sampleRate
                || channels != ask->channels) {
                reader = MovieSound::open(ask->path, ask->sampleRate, ask->channels);
                readerPath = ask->path;
                rate = ask->sampleRate;
                channels = ask->channels;
            }
            if (reader)
                reader->seek(ask->seconds);
            // Without a reader nothing is read below, so an end mark is queued at once and
            // `position` learns from it that there is nothing to play.
            ended = !reader;
        }
        std::optional<MovieSound::Stretch> read;
        if (reader && !ended)
            read = reader->read();
        std::lock_guard lock(m_mutex);
        // A `stop` or a new `start` came during the read, which runs unlocked, so its result is
        // dropped.
        if (generation != m_generation)
            continue;
        if (!read) {
            ended = true;
            m_queue.push_back(Stretch {generation, {}, 0, true});
            continue;
        }
        m_queuedFrames += qint64(read->samples.size()) / channels;
        m_queue.push_back(Stretch {generation, std::move(read->samples), read->time, false});
    }
}

} // namespace ombrel
