// A movie opened for playing: its pictures asked for by time and its sound decoded in order,
// each on a file handle of its own. Nothing here reads the whole file first: the container's
// own index finds the key frame before a time, and decoding on from there finds the exact
// picture, so the first picture of a long movie is ready as soon as it is decoded.
#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"
#include "modules/media/MovieTrack.h"
#include "modules/media/PicturePlanes.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace ombrel::media {

namespace movieplayback_detail {

// How far past the picture on show a wanted time may lie and still be reached by decoding on
// rather than seeking back to a key frame (a key frame comes every few seconds in most movies).
constexpr double readOnSeconds = 2.0;
// Two times this close are one: stamps converted to seconds are not exact.
constexpr double sameTime = 1e-6;

// Pictures by time. `shown` holds the picture last given, `ahead` the one after it, decoded
// already, so a time between the two is known to show `shown` without decoding anything.
struct Pictures {
    Track track;
    SwsContext* scaler = nullptr;
    AVFrame* shown = nullptr;
    AVFrame* ahead = nullptr;
    double shownTime = 0;
    double aheadTime = 0;
    bool hasShown = false;
    bool hasAhead = false; // false past the last picture
    bool given = false; // `shown` went out as an image
    double firstTime = 0; // of the movie's first picture
    // The first picture is decoded on one thread: several pictures at once would have the
    // decoder take in a picture a thread before the first comes out. Anything further is
    // decoded on every core.
    bool threaded = false;
    int rotation = 0; // degrees clockwise that turn the stored pictures upright
    QImage stored; // a picture as stored, before it is turned

    Pictures() = default;
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;
    ~Pictures()
    {
        sws_freeContext(scaler);
        av_frame_free(&shown);
        av_frame_free(&ahead);
    }

    std::optional<QString> open(const QString& path)
    {
        if (auto problem = track.open(path, AVMEDIA_TYPE_VIDEO,
                QStringLiteral("The file has no pictures this computer can read.")))
            return problem;
        shown = av_frame_alloc();
        ahead = av_frame_alloc();
        if (!shown || !ahead)
            return QStringLiteral("Out of memory.");
        rotation = uprightRotation(track.format->streams[track.stream]);
        restart(0);
        if (!hasShown)
            return QStringLiteral("The movie has no pictures.");
        firstTime = shownTime;
        return std::nullopt;
    }

    // Decodes the next picture with a stamp into `ahead`.
    void fetchAhead()
    {
        hasAhead = false;
        av_frame_unref(ahead);
        while (track.decodeNext()) {
            const auto at = track.frameSeconds();
            if (at && (!hasShown || *at > shownTime + sameTime)) {
                av_frame_move_ref(ahead, track.frame);
                aheadTime = *at;
                hasAhead = true;
                return;
            }
            av_frame_unref(track.frame);
        }
    }

    void step()
    {
        av_frame_unref(shown);
        av_frame_move_ref(shown, ahead);
        shownTime = aheadTime;
        hasShown = true;
        given = false;
        fetchAhead();
    }

    // Seeks to the key frame before `at`, earlier and earlier while the first picture decoded
    // from there still lies after `at` (a key frame's stamp can follow those shown before it).
    void restart(double at)
    {
        for (double back = 0;; back = std::max(1.0, back * 2)) {
            track.seek(at - back);
            hasShown = false;
            given = false;
            fetchAhead();
            if (!hasAhead)
                return;
            step();
            if (shownTime <= at + sameTime || at - back <= 0)
                return;
        }
    }

    // Moves on to the last picture whose time is not after `at`.
    void showAt(double at)
    {
        const bool stays
            = hasShown && at + sameTime >= shownTime && (!hasAhead || at + sameTime < aheadTime);
        if (!threaded && !stays) {
            threaded = true;
            if (track.openDecoder(0))
                track.openDecoder(1);
            restart(at);
            while (hasAhead && aheadTime <= at + sameTime)
                step();
            return;
        }
        const bool readOn = hasShown && at + sameTime >= shownTime
            && (!hasAhead || at < aheadTime + readOnSeconds);
        if (!readOn)
            restart(at);
        while (hasAhead && aheadTime <= at + sameTime)
            step();
    }

    // The picture on show, upright, at `wanted` (upright too; empty: the movie's own size).
    QImage image(QSize wanted)
    {
        const bool turned = rotation == 90 || rotation == 270;
        const QSize own(shown->width, shown->height);
        // As stored: turned afterwards.
        const QSize out = wanted.isEmpty() ? own : (turned ? wanted.transposed() : wanted);
        scaler = sws_getCachedContext(scaler, shown->width, shown->height,
            AVPixelFormat(shown->format), out.width(), out.height(), AV_PIX_FMT_RGB32,
            out == own ? SWS_BILINEAR : SWS_AREA, nullptr, nullptr, nullptr);
        if (!scaler)
            return {};
        // A turned picture is made as stored first, in memory kept for the next one.
        if (rotation != 0 && stored.size() != out)
            stored = QImage(out, QImage::Format_RGB32);
        QImage made = rotation != 0 ? QImage() : QImage(out, QImage::Format_RGB32);
        QImage& image = rotation != 0 ? stored : made;
        uint8_t* planes[4] = {image.bits(), nullptr, nullptr, nullptr};
        int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler, shown->data, shown->linesize, 0, shown->height, planes, strides);
        if (rotation == 0)
            return made;
        QImage upright(turned ? out.transposed() : out, QImage::Format_RGB32);
        turnPlane<uint32_t>(stored.constBits(), int(stored.bytesPerLine()), out.width(),
            out.height(), upright.bits(), int(upright.bytesPerLine()), rotation);
        return upright;
    }
};

// The sound track, decoded in order and converted to interleaved floats at a chosen rate.
struct Sound {
    Track track;
    SwrContext* resampler = nullptr;
    int rate = 0;
    int channels = 0;
    std::optional<double> from; // after a seek: the time the next samples start at
    std::optional<double> next; // the time of the next sample given, once known
    bool flushed = false;

    Sound() = default;
    Sound(const Sound&) = delete;
    Sound& operator=(const Sound&) = delete;
    ~Sound() { swr_free(&resampler); }

    std::optional<QString> open(const QString& path, int sampleRate, int channelCount)
    {
        if (auto problem
            = track.open(path, AVMEDIA_TYPE_AUDIO, QStringLiteral("The movie has no sound.")))
            return problem;
        rate = sampleRate;
        channels = channelCount;
        AVChannelLayout source {};
        if (track.codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&source, std::max(1, track.codec->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&source, &track.codec->ch_layout);
        AVChannelLayout out {};
        av_channel_layout_default(&out, channels);
        const int result = swr_alloc_set_opts2(&resampler, &out, AV_SAMPLE_FMT_FLT, rate, &source,
            track.codec->sample_fmt, track.codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&source);
        av_channel_layout_uninit(&out);
        if (result < 0 || swr_init(resampler) < 0)
            return QStringLiteral("Couldn't convert the movie's sound.");
        from = 0.0;
        return std::nullopt;
    }

    void seek(double at)
    {
        track.seek(at);
        swr_init(resampler); // forgets what it held
        from = std::max(0.0, at);
        next.reset();
        flushed = false;
    }

    // Appends the next stretch of sound to `samples`; its first sample's time in `time`.
    bool read(std::vector<float>* samples, double* time)
    {
        std::vector<float> converted;
        for (;;) {
            const AVFrame* frame = nullptr;
            if (track.decodeNext()) {
                frame = track.frame;
            } else if (flushed) {
                return false;
            } else {
                flushed = true; // the resampler's last samples
            }
            const int inCount = frame ? frame->nb_samples : 0;
            const int room = swr_get_out_samples(resampler, inCount);
            double start = next.value_or(0);
            if (frame && !next) {
                const auto at = track.frameSeconds();
                start = at.value_or(from.value_or(0));
            }
            converted.resize(size_t(std::max(room, 0)) * size_t(channels));
            auto* out = reinterpret_cast<uint8_t*>(converted.data());
            const int made = room <= 0
                ? 0
                : swr_convert(resampler, &out, room,
                    frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inCount);
            if (frame)
                av_frame_unref(track.frame);
            if (made <= 0)
                continue;
            qint64 skip = 0;
            if (from) { // samples before the time sought are dropped
                skip = std::max<qint64>(0, std::llround((*from - start) * rate));
                if (skip >= made) {
                    next = start + double(made) / rate;
                    continue;
                }
                start += double(skip) / rate;
                from.reset();
            }
            samples->insert(samples->end(), converted.begin() + skip * channels,
                converted.begin() + qint64(made) * channels);
            *time = start;
            next = start + double(made - skip) / rate;
            return true;
        }
    }
};

} // namespace movieplayback_detail

using movieplayback_detail::Pictures;
using movieplayback_detail::Sound;

void* openMoviePictures(const QString& path, MovieFacts* facts, QString* error)
{
    auto pictures = std::make_unique<Pictures>();
    if (auto problem = pictures->open(path)) {
        if (error)
            *error = *problem;
        return nullptr;
    }
    const AVFormatContext* format = pictures->track.format;
    const AVStream* track = format->streams[pictures->track.stream];
    *facts = {};
    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        facts->duration = double(format->duration) / AV_TIME_BASE;
    facts->size = QSize(track->codecpar->width, track->codecpar->height);
    facts->videoCodec = QString::fromLatin1(avcodec_get_name(track->codecpar->codec_id));
    facts->frameCount = track->nb_frames;
    if (track->avg_frame_rate.num > 0 && track->avg_frame_rate.den > 0)
        facts->frameRate = av_q2d(track->avg_frame_rate);
    facts->rotation = pictures->rotation;
    const int audio = av_find_best_stream(
        const_cast<AVFormatContext*>(format), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audio >= 0) {
        const AVCodecParameters* sound = format->streams[audio]->codecpar;
        facts->soundCodec = QString::fromLatin1(avcodec_get_name(sound->codec_id));
        facts->sampleRate = sound->sample_rate;
        facts->channels = sound->ch_layout.nb_channels;
    }
    return pictures.release();
}

std::optional<MovieReader::Frame> readMoviePicture(
    void* handle, double seconds, QSize size, bool* same)
{
    auto* pictures = static_cast<Pictures*>(handle);
    if (!std::isfinite(seconds))
        return std::nullopt;
    pictures->showAt(std::max(seconds, pictures->firstTime));
    if (!pictures->hasShown)
        return std::nullopt;
    if (same) {
        *same = pictures->given;
        if (*same)
            return std::nullopt;
    }
    MovieReader::Frame out {pictures->image(size), pictures->shownTime, -1};
    if (out.image.isNull())
        return std::nullopt;
    pictures->given = true;
    return out;
}

void closeMoviePictures(void* handle)
{
    delete static_cast<Pictures*>(handle);
}

void* openMovieSound(const QString& path, int sampleRate, int channels, QString* error)
{
    auto sound = std::make_unique<Sound>();
    if (sampleRate <= 0 || channels < 1) {
        if (error)
            *error = QStringLiteral("The sound's form is not one that can be played.");
        return nullptr;
    }
    if (auto problem = sound->open(path, sampleRate, channels)) {
        if (error)
            *error = *problem;
        return nullptr;
    }
    return sound.release();
}

bool readMovieSound(void* handle, std::vector<float>* samples, double* time)
{
    return static_cast<Sound*>(handle)->read(samples, time);
}

void seekMovieSound(void* handle, double seconds)
{
    static_cast<Sound*>(handle)->seek(std::isfinite(seconds) ? seconds : 0.0);
}

void closeMovieSound(void* handle)
{
    delete static_cast<Sound*>(handle);
}

} // namespace ombrel::media
