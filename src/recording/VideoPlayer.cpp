#include "recording/VideoPlayer.h"

#include "platform/Movie.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <cmath>

namespace ombrel {

VideoPlayer::VideoPlayer(QObject* parent)
    : QObject(parent)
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
    m_wake.notify_all();
    m_thread.join();
}

QRectF VideoPlayer::fitted(const QSizeF& picture, const QRectF& bounds)
{
    const double w = picture.width(), h = picture.height();
    if (!(w > 0 && h > 0))
        return bounds;
    const double k = std::min(bounds.height() / h, bounds.width() / w);
    return {(bounds.width() - w * k) * 0.5, (bounds.height() - h * k) * 0.5, w * k, h * k};
}

void VideoPlayer::open(const QString& path)
{
    pause();
    m_path = path;
    m_loaded = false;
    m_duration = 0;
    m_size = {};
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

double VideoPlayer::currentTime() const
{
    if (!m_playing)
        return m_position;
    return std::min(m_position + m_clock.nsecsElapsed() / 1e9, std::max(m_duration, 0.0));
}

void VideoPlayer::play()
{
    if (m_playing)
        return;
    m_playing = true;
    m_clock.start();
    m_frameTimer.start();
    if (onRate)
        onRate();
}

void VideoPlayer::pause()
{
    if (!m_playing)
        return;
    m_position = currentTime();
    m_playing = false;
    m_frameTimer.stop();
    if (onRate)
        onRate();
}

void VideoPlayer::seek(double seconds)
{
    if (!std::isfinite(seconds))
        return;
    m_position = std::clamp(seconds, 0.0, std::max(m_duration, 0.0));
    if (m_playing)
        m_clock.start();
    ask(m_position);
}

void VideoPlayer::advance()
{
    const double t = currentTime();
    if (m_loaded && t >= m_duration) {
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
    std::unique_ptr<MovieReader> reader;
    qint64 shown = -1;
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
            generation = m_generation;
        }
        if (openAsked) {
            shown = -1;
            reader = MovieReader::open(*openAsked);
            const auto facts = MovieReader::probe(*openAsked);
            double duration = facts ? facts->duration : 0;
            if (reader && !reader->frameTimes().empty() && !(duration > 0))
                duration = reader->frameTimes().back();
            const QSize size = reader ? reader->size() : QSize();
            const bool ok = reader && facts;
            QMetaObject::invokeMethod(
                this,
                [this, generation, duration, size, ok] {
                    if (generation != m_generation)
                        return;
                    m_loaded = true;
                    m_duration = ok ? duration : 0;
                    m_size = size;
                    if (onLoaded)
                        onLoaded(m_duration, ok);
                },
                Qt::QueuedConnection);
        }
        if (!reader)
            continue;
        const auto& times = reader->frameTimes();
        const auto after = std::upper_bound(times.begin(), times.end(), seconds);
        const qint64 index = std::max<qint64>(0, qint64(after - times.begin()) - 1);
        if (shown == index)
            continue;
        auto frame = reader->frame(index);
        if (!frame)
            continue;
        shown = index;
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
