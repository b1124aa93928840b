/*
 * Keeps the playing time on the main thread and gets the picture for it from a decoding thread.
 * `open`, `seek` and, while playing, the frame timer through `advance` leave requests in slots
 * guarded by `m_mutex`; `run` takes them, decodes and posts the result back to the main thread,
 * which stores it and runs the callbacks. The time comes from the sound while that leads,
 * otherwise from a wall clock counted on from `m_position`. Each open raises `m_generation`, by
 * which late results of an earlier movie are recognised.
 */
#include "recording/VideoPlayer.h"

#include "platform/Movie.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace ombrel {

VideoPlayer::VideoPlayer(QObject* parent, VideoPlayerSound::Outputs outputs)
    : QObject(parent)
    , m_sound(std::make_unique<VideoPlayerSound>(std::move(outputs)))
{
    m_frameTimer.setInterval(10);
    m_frameTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_frameTimer, &QTimer::timeout, this, [this] { advance(); });
    m_tickTimer.setInterval(50); // twenty reports a second
    connect(&m_tickTimer, &QTimer::timeout, this, [this] {
        if (onTick)
            onTick();
    });
    m_thread = std::thread([this] { run(); });
}

VideoPlayer::~VideoPlayer()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    // The thread must end before the members go, as `run` uses the mutex, the wait condition and
    // `this`. Results posted but not yet delivered are dropped with the QObject.
    m_wake.notify_all();
    m_thread.join();
}

QRectF VideoPlayer::fitted(const QSizeF& picture, const QRectF& bounds)
{
    const double w = picture.width(), h = picture.height();
    if (!(w > 0 && h > 0))
        return bounds;
    // A 1920 x 1080 picture in bounds of 800 x 600 takes the smaller scale, min(600/1080,
    // 800/1920) = 0.4167, and so becomes 800 x 450 at (0, 75).
    const double k = std::min(bounds.height() / h, bounds.width() / w);
    return {(bounds.width() - w * k) * 0.5, (bounds.height() - h * k) * 0.5, w * k, h * k};
}

void VideoPlayer::open(const QString& path)
{
    pause();
    m_sound->open({}, 0, 0);
    m_soundHeld = false;
    m_path = path;
    m_loaded = false;
    m_duration = 0;
    m_size = {};
    m_facts = {};
    m_position = 0;
    m_picture = {};
    m_pictureTime = -1;
    {
        std::lock_guard lock(m_mutex);
        m_openAsked = path;
        m_timeAsked = 0.0;
        ++m_generation;
    }
    m_wake.notify_all();
    m_tickTimer.start();
}

// Reading the time may itself end the sound's lead inside `m_sound`; `lastPosition` then fills in
// until `advance` changes to the wall clock. On that clock, 1.25 s of play from 5.0 gives 6.25, or
// 6.0 in a movie 6 s long.
double VideoPlayer::currentTime() const
{
    if (!m_playing)
        return m_position;
    const double end = std::max(m_duration, 0.0);
    if (m_soundLeads)
        return std::min(m_sound->position().value_or(m_sound->lastPosition()), end);
    return std::min(m_position + m_clock.nsecsElapsed() / 1e9, end);
}

void VideoPlayer::startSound()
{
    m_soundLeads = m_loaded && m_sound->start(m_position);
    if (m_soundLeads)
        m_sound->pump();
    m_clock.start();
}

void VideoPlayer::play()
{
    if (m_playing)
        return;
    m_playing = true;
    // Held sound goes on where it stopped. `resume` refuses if the lead was lost meanwhile, and
    // the sound is then started anew at `m_position`.
    if (m_soundHeld && m_sound->resume()) {
        m_soundLeads = true;
        m_clock.start();
    } else {
        startSound();
    }
    m_soundHeld = false;
    m_frameTimer.start();
    if (onRate)
        onRate();
}

void VideoPlayer::pause()
{
    if (!m_playing)
        return;
    // Read before `m_playing` is cleared, after which `currentTime` would give the stale
    // `m_position`.
    m_position = currentTime();
    m_playing = false;
    if (m_soundLeads) {
        m_sound->pause();
        m_soundHeld = true;
    }
    m_soundLeads = false;
    m_frameTimer.stop();
    if (onRate)
        onRate();
}

void VideoPlayer::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    m_position = std::clamp(seconds, 0.0, std::max(m_duration, 0.0));
    // Whatever sound waits belongs to the old place.
    m_soundHeld = false;
    if (m_playing)
        startSound();
    else
        m_sound->stop();
    ask(m_position);
}

void VideoPlayer::setMuted(bool muted)
{
    m_muted = muted;
    m_sound->setMuted(muted);
}

void VideoPlayer::advance()
{
    if (m_soundLeads) {
        m_sound->pump();
        if (!m_sound->position()) { // the sound ended or failed: the wall clock takes over
            // Sound that ends at 58 s of a 60 s movie leaves the wall clock to count the last two
            // seconds on from 58.
            m_position = m_sound->lastPosition();
            m_soundLeads = false;
            m_clock.start();
        }
    }
    const double t = currentTime();
    if (m_loaded && t >= m_duration) {
        // Asked for before pausing, since the stopped frame timer asks for nothing more.
        ask(m_duration);
        pause();
        return;
    }
    ask(t);
}

void VideoPlayer::ask(double seconds)
{
    {
        std::lock_guard lock(m_mutex);
        m_timeAsked = seconds;
    }
    m_wake.notify_all();
}

void VideoPlayer::run()
{
    std::unique_ptr<MoviePictures> pictures;
    quint64 generation = 0;
    for (;;) {
        std::optional<QString> openAsked;
        double seconds = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || m_openAsked || m_timeAsked; });
            if (m_stopping)
                return;
            openAsked = std::exchange(m_openAsked, std::nullopt);
            if (m_timeAsked)
                seconds = *std::exchange(m_timeAsked, std::nullopt);
            // Taken under the same lock as the request, so results carry the generation of the
            // movie they come from.
            generation = m_generation;
        }
        if (openAsked) {
            pictures = MoviePictures::open(*openAsked);
            const MovieFacts facts = pictures ? pictures->facts() : MovieFacts {};
            QMetaObject::invokeMethod(
                this,
                [this, generation, facts, ok = bool(pictures)] {
                    // This runs on the main thread, the only one that writes `m_generation`, so it
                    // is read without the lock.
                    if (generation != m_generation)
                        return;
                    // Set for an unreadable movie as well: its length is 0, so playing it stops at
                    // the next `advance`.
                    m_loaded = true;
                    m_facts = facts;
                    m_duration = ok ? facts.duration : 0;
                    // The pictures come upright: a phone's movie turned a quarter is as high
                    // as it is stored wide.
                    m_size = facts.rotation % 180 == 0 ? facts.size : facts.size.transposed();
                    m_sound->open(
                        m_path, facts.sampleRate, facts.soundCodec.isEmpty() ? 0 : facts.channels);
                    if (onLoaded)
                        onLoaded(m_duration, ok);
                },
                Qt::QueuedConnection);
        }
        if (!pictures)
            continue;
        bool same = false;
        auto frame = pictures->pictureAt(seconds, &same);
        if (!frame)
            continue;
        QMetaObject::invokeMethod(
            this,
            [this, generation, image = std::move(frame->image), time = frame->time] {
                if (generation != m_generation)
                    return;
                m_picture = image;
                m_pictureTime = time;
                if (onPicture)
                    onPicture();
            },
            Qt::QueuedConnection);
    }
}

} // namespace ombrel
