#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace ombrel::media {

namespace moviewriting_detail {

// Pictures are stamped in 1/90000 s, the usual clock of video streams: fine enough that no two
// pictures of a real recording share a stamp.
constexpr AVRational pictureClock {1, 90000};
constexpr AVRational microseconds {1, 1000000};

struct Writer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVStream* videoTrack = nullptr;
    AVCodecContext* audio = nullptr;
    AVStream* audioTrack = nullptr;
    SwsContext* scaler = nullptr;
    AVFrame* picture = nullptr;
    AVFrame* passed = nullptr; // a picture given in the movie's own form, while it is encoded
    AVFrame* sound = nullptr;
    AVPacket* packet = nullptr;
    // The movie whose sound is copied as it is, its sound track there and here, and the packet
    // read from it that lies beyond what was copied so far.
    AVFormatContext* soundSource = nullptr;
    int sourceTrack = -1;
    AVStream* copiedTrack = nullptr;
    AVPacket* heldSound = nullptr;
    bool soundHeld = false;
    bool soundDone = false;
    int64_t sourceStart = 0; // the source's time 0, in its sound track's clock

    std::optional<int64_t> origin; // microseconds on the media clock
    int64_t lastPicture = AV_NOPTS_VALUE; // in pictureClock
    int64_t written = 0;
    int64_t leftOut = 0;
    std::vector<std::vector<float>> waiting; // sound not yet encoded, one list per channel
    int64_t soundStart = 0; // the sample position of waiting's first sample
    int channels = 1;
    int rate = 48000;
    bool headerWritten = false;
    bool finished = false;
    std::optional<QString> failure;

    Writer() = default;
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    ~Writer()
    {
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(scaler);
        av_frame_free(&picture);
        av_frame_free(&passed);
        av_frame_free(&sound);
        av_packet_free(&packet);
        av_packet_free(&heldSound);
        avformat_close_input(&soundSource);
    }

    std::optional<QString> openVideo(const MovieSettings& settings, QSize size)
    {
        const AVCodec* encoder = avcodec_find_encoder_by_name("libx264");
        if (!encoder)
            return QStringLiteral("This computer has no H.264 encoder (libx264).");
        video = avcodec_alloc_context3(encoder);
        if (!video)
            return QStringLiteral("Out of memory.");
        video->width = size.width();
        video->height = size.height();
        video->pix_fmt = AV_PIX_FMT_YUV420P;
        video->time_base = pictureClock;
        const int rate = std::max(1, settings.frameRate);
        video->framerate = AVRational {rate, 1};
        video->gop_size = rate * 2; // a key frame every two seconds keeps seeking quick
        video->thread_count = settings.threads;
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* options = nullptr;
        av_dict_set(&options, "preset", settings.preset.toUtf8().constData(), 0);
        av_dict_set_int(&options, "crf", std::clamp(settings.quality, 0, 51), 0);
        const int result = avcodec_open2(video, encoder, &options);
        av_dict_free(&options);
        if (result < 0)
            return QStringLiteral("Couldn't start the H.264 encoder (%1).").arg(describe(result));
        videoTrack = avformat_new_stream(format, nullptr);
        if (!videoTrack || avcodec_parameters_from_context(videoTrack->codecpar, video) < 0)
            return QStringLiteral("Couldn't make the movie's picture track.");
        videoTrack->time_base = video->time_base;
        return std::nullopt;
    }

    // The picture that converted pictures are written into, made on first use: a render whose
    // pictures come in the movie's own form never needs it.
    std::optional<QString> makeWritablePicture()
    {
        if (!picture) {
            picture = av_frame_alloc();
            if (!picture)
                return QStringLiteral("Out of memory.");
            picture->format = video->pix_fmt;
            picture->width = video->width;
            picture->height = video->height;
            if (av_frame_get_buffer(picture, 0) < 0)
                return QStringLiteral("Out of memory.");
        }
        // The encoder may still hold the last buffer.
        if (av_frame_make_writable(picture) < 0)
            return QStringLiteral("Out of memory.");
        return std::nullopt;
    }

    std::optional<QString> openAudio(const MovieSettings& settings)
    {
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder)
            return QStringLiteral("This computer has no AAC encoder.");
        channels = std::clamp(settings.channels, 1, 2);
        rate = settings.sampleRate;
        audio = avcodec_alloc_context3(encoder);
        if (!audio)
            return QStringLiteral("Out of memory.");
        av_channel_layout_default(&audio->ch_layout, channels);
        audio->sample_fmt = AV_SAMPLE_FMT_FLTP;
        audio->sample_rate = rate;
        audio->bit_rate = channels == 1 ? 96000 : 128000;
        audio->time_base = AVRational {1, rate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            audio->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        const int result = avcodec_open2(audio, encoder, nullptr);
        if (result < 0)
            return QStringLiteral("Couldn't start the AAC encoder (%1).").arg(describe(result));
        audioTrack = avformat_new_stream(format, nullptr);
        if (!audioTrack || avcodec_parameters_from_context(audioTrack->codecpar, audio) < 0)
            return QStringLiteral("Couldn't make the movie's sound track.");
        audioTrack->time_base = audio->time_base;
        sound = av_frame_alloc();
        if (!sound)
            return QStringLiteral("Out of memory.");
        waiting.resize(size_t(channels));
        return std::nullopt;
    }

    std::optional<QString> openCopiedSound(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        int result = avformat_open_input(&soundSource, name.constData(), nullptr, nullptr);
        if (result >= 0) {
            // Only the sound is read: the pictures' packets are passed over unread, and no
            // picture is decoded to learn about them.
            for (unsigned i = 0; i < soundSource->nb_streams; ++i) {
                if (soundSource->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                    soundSource->streams[i]->discard = AVDISCARD_ALL;
            }
            result = avformat_find_stream_info(soundSource, nullptr);
        }
        if (result < 0)
            return QStringLiteral("Couldn't read the sound to keep (%1).").arg(describe(result));
        sourceTrack = av_find_best_stream(soundSource, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
        if (sourceTrack < 0) { // a silent source: a silent movie
            soundDone = true;
            return std::nullopt;
        }
        for (unsigned i = 0; i < soundSource->nb_streams; ++i)
            soundSource->streams[i]->discard
                = int(i) == sourceTrack ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const AVStream* from = soundSource->streams[sourceTrack];
        copiedTrack = avformat_new_stream(format, nullptr);
        if (!copiedTrack || avcodec_parameters_copy(copiedTrack->codecpar, from->codecpar) < 0)
            return QStringLiteral("Couldn't make the movie's sound track.");
        copiedTrack->codecpar->codec_tag = 0; // the MP4 muxer picks its own tag
        copiedTrack->time_base = from->time_base;
        if (soundSource->start_time != AV_NOPTS_VALUE)
            sourceStart = av_rescale_q(soundSource->start_time, AV_TIME_BASE_Q, from->time_base);
        heldSound = av_packet_alloc();
        if (!heldSound)
            return QStringLiteral("Out of memory.");
        return std::nullopt;
    }

    // Copies the source's sound packets that start before `until` (microseconds of the movie's
    // time; none: all that are left), each at its own time.
    std::optional<QString> copySound(std::optional<int64_t> until)
    {
        if (!copiedTrack || soundDone)
            return std::nullopt;
        const AVRational clock = soundSource->streams[sourceTrack]->time_base;
        for (;;) {
            if (!soundHeld) {
                const int read = av_read_frame(soundSource, heldSound);
                if (read == AVERROR_EOF) {
                    soundDone = true;
                    return std::nullopt;
                }
                if (read < 0)
                    return QStringLiteral("Couldn't read the sound to keep (%1).")
                        .arg(describe(read));
                if (heldSound->stream_index != sourceTrack) {
                    av_packet_unref(heldSound);
                    continue;
                }
                soundHeld = true;
            }
            const int64_t stamp
                = heldSound->pts != AV_NOPTS_VALUE ? heldSound->pts : heldSound->dts;
            if (until && stamp != AV_NOPTS_VALUE
                && av_rescale_q(stamp - sourceStart, clock, microseconds) >= *until)
                return std::nullopt;
            soundHeld = false;
            if (heldSound->pts != AV_NOPTS_VALUE)
                heldSound->pts -= sourceStart;
            if (heldSound->dts != AV_NOPTS_VALUE)
                heldSound->dts -= sourceStart;
            av_packet_rescale_ts(heldSound, clock, copiedTrack->time_base);
            heldSound->stream_index = copiedTrack->index;
            heldSound->pos = -1;
            const int result = av_interleaved_write_frame(format, heldSound);
            av_packet_unref(heldSound);
            if (result < 0)
                return QStringLiteral("Couldn't write the file (%1).").arg(describe(result));
        }
    }

    std::optional<QString> open(const MovieSettings& settings, QSize size)
    {
        av_log_set_level(AV_LOG_QUIET); // the program writes no log; failures come back here
        const QByteArray name = QFile::encodeName(settings.path);
        if (avformat_alloc_output_context2(&format, nullptr, "mp4", name.constData()) < 0)
            return QStringLiteral("Couldn't make an MP4 file.");
        packet = av_packet_alloc();
        if (!packet)
            return QStringLiteral("Out of memory.");
        if (auto problem = openVideo(settings, size))
            return problem;
        if (!settings.soundFrom.isEmpty()) {
            if (auto problem = openCopiedSound(settings.soundFrom))
                return problem;
        } else if (settings.sound) {
            if (auto problem = openAudio(settings))
                return problem;
        }
        origin = settings.start;
        int result = avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE);
        if (result < 0)
            return QStringLiteral("Couldn't write the movie (%1).").arg(describe(result));
        AVDictionary* options = nullptr;
        // The index goes to the front once the movie is finished.
        av_dict_set(&options, "movflags", "+faststart", 0);
        result = avformat_write_header(format, &options);
        av_dict_free(&options);
        if (result < 0)
            return QStringLiteral("Couldn't write the movie (%1).").arg(describe(result));
        headerWritten = true;
        return std::nullopt;
    }

    std::optional<QString> encode(AVCodecContext* codec, AVStream* track, const AVFrame* frame)
    {
        return encodeInto(format, codec, track, packet, frame, QStringLiteral("movie"));
    }

    // Where a picture taken at `time` goes, in pictureClock; nothing (and counted) when it comes
    // before the start or at or before the last picture.
    std::optional<int64_t> stampOf(int64_t time)
    {
        if (!origin)
            origin = time;
        const int64_t stamp = av_rescale_q(time - *origin, microseconds, pictureClock);
        if (stamp < 0 || (lastPicture != AV_NOPTS_VALUE && stamp <= lastPicture)) {
            ++leftOut;
            return std::nullopt;
        }
        return stamp;
    }

    // Encodes `frame` (the movie's size and form) at `stamp`.
    std::optional<QString> send(AVFrame* frame, int64_t stamp)
    {
        frame->pts = stamp;
        // A decoded picture keeps its type; a key frame type would force one here.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        lastPicture = stamp;
        ++written;
        if (auto problem = encode(video, videoTrack, frame))
            return problem;
        // Copied sound keeps a little ahead of the pictures, so the muxer interleaves the two
        // without holding either back for long.
        return copySound(av_rescale_q(stamp, pictureClock, microseconds) + 500000);
    }

    std::optional<QString> addPicture(const AVFrame* given, int64_t time)
    {
        const auto stamp = stampOf(time);
        if (!stamp)
            return std::nullopt;
        if (given->format == video->pix_fmt && given->width == video->width
            && given->height == video->height) {
            // The encoder copies the planes in; the picture is only lent.
            if (!passed && !(passed = av_frame_alloc()))
                return QStringLiteral("Out of memory.");
            if (av_frame_ref(passed, given) < 0)
                return QStringLiteral("Out of memory.");
            auto problem = send(passed, *stamp);
            av_frame_unref(passed);
            return problem;
        }
        scaler = sws_getCachedContext(scaler, given->width, given->height,
            AVPixelFormat(given->format), video->width, video->height, video->pix_fmt, SWS_BICUBIC,
            nullptr, nullptr, nullptr);
        if (!scaler)
            return QStringLiteral("Couldn't convert the picture.");
        if (auto problem = makeWritablePicture())
            return problem;
        sws_scale(scaler, given->data, given->linesize, 0, given->height, picture->data,
            picture->linesize);
        return send(picture, *stamp);
    }

    std::optional<QString> addFrame(const QImage& given, int64_t time)
    {
        const auto stamp = stampOf(time);
        if (!stamp)
            return std::nullopt;
        if (given.isNull()) {
            ++leftOut;
            return std::nullopt;
        }
        QImage image = given;
        if (image.format() != QImage::Format_RGB32 && image.format() != QImage::Format_ARGB32
            && image.format() != QImage::Format_ARGB32_Premultiplied)
            image = image.convertToFormat(QImage::Format_RGB32);
        // A smaller picture is enlarged with a bicubic filter, which keeps text and edges
        // sharper than a bilinear one; at the movie's size only the colours change.
        // Colours are read at every pixel and the chroma then filtered down to half width:
        // without SWS_FULL_CHR_H_INP swscale averages pixel pairs in plain C, which costs twice
        // the whole conversion (about 6.5 ms against 3.3 ms a 1080p picture), and looks no better.
        const int filter
            = (image.width() < video->width && image.height() < video->height ? SWS_BICUBIC
                                                                              : SWS_BILINEAR)
            | SWS_FULL_CHR_H_INP;
        scaler = sws_getCachedContext(scaler, image.width(), image.height(), AV_PIX_FMT_RGB32,
            video->width, video->height, video->pix_fmt, filter, nullptr, nullptr, nullptr);
        if (!scaler)
            return QStringLiteral("Couldn't convert the picture.");
        if (auto problem = makeWritablePicture())
            return problem;
        const uint8_t* planes[4] = {image.constBits(), nullptr, nullptr, nullptr};
        const int strides[4] = {int(image.bytesPerLine()), 0, 0, 0};
        sws_scale(scaler, planes, strides, 0, image.height(), picture->data, picture->linesize);
        return send(picture, *stamp);
    }

    int64_t queuedEnd() const { return soundStart + int64_t(waiting.front().size()); }

    // Encodes every whole AAC frame waiting; with `all`, the rest too, padded with silence.
    std::optional<QString> encodeWaiting(bool all)
    {
        const size_t frameSize = size_t(audio->frame_size > 0 ? audio->frame_size : 1024);
        size_t used = 0;
        while (
            waiting.front().size() - used >= frameSize || (all && waiting.front().size() > used)) {
            const size_t count = std::min(frameSize, waiting.front().size() - used);
            sound->nb_samples = int(frameSize);
            sound->format = audio->sample_fmt;
            sound->sample_rate = rate;
            av_channel_layout_copy(&sound->ch_layout, &audio->ch_layout);
            if (av_frame_get_buffer(sound, 0) < 0)
                return QStringLiteral("Out of memory.");
            for (int c = 0; c < channels; ++c) {
                auto* out = reinterpret_cast<float*>(sound->data[c]);
                std::copy_n(waiting[size_t(c)].data() + used, count, out);
                std::fill(out + count, out + frameSize, 0.0f);
            }
            sound->pts = soundStart + int64_t(used);
            used += count;
            auto problem = encode(audio, audioTrack, sound);
            av_frame_unref(sound);
            if (problem)
                return problem;
        }
        for (auto& list : waiting)
            list.erase(list.begin(), list.begin() + std::ptrdiff_t(used));
        soundStart += int64_t(used);
        return std::nullopt;
    }

    std::optional<QString> addSound(const float* samples, int frames, int64_t time)
    {
        if (!audio)
            return std::nullopt; // a movie without sound takes none
        if (!origin)
            origin = time;
        // Where the stamp puts this sound, in samples from the start of the movie.
        int64_t at = av_rescale_q(time - *origin, microseconds, AVRational {1, rate});
        int64_t skip = 0;
        const int64_t tolerance = rate / 20; // 50 ms
        const int64_t end = queuedEnd();
        if (at > end + tolerance) { // the sound stopped for a while: silence until it resumes
            for (auto& list : waiting)
                list.insert(list.end(), size_t(at - end), 0.0f);
        } else if (at < end - tolerance) { // it overlaps what is written: drop the overlap
            skip = end - at;
        }
        skip = std::max<int64_t>(skip, -std::min<int64_t>(at, 0)); // before the start
        for (int64_t i = skip; i < frames; ++i) {
            for (int c = 0; c < channels; ++c)
                waiting[size_t(c)].push_back(samples[i * channels + c]);
        }
        return encodeWaiting(false);
    }

    std::optional<QString> finish()
    {
        if (auto problem = copySound(std::nullopt))
            return problem;
        if (audio && !waiting.empty()) {
            if (auto problem = encodeWaiting(true))
                return problem;
        }
        if (auto problem = encode(video, videoTrack, nullptr))
            return problem;
        if (audio) {
            if (auto problem = encode(audio, audioTrack, nullptr))
                return problem;
        }
        if (written == 0)
            return QStringLiteral("The movie has no pictures.");
        int result = av_write_trailer(format);
        if (result < 0)
            return QStringLiteral("Couldn't finish the movie (%1).").arg(describe(result));
        if ((result = avio_closep(&format->pb)) < 0)
            return QStringLiteral("Couldn't finish the movie (%1).").arg(describe(result));
        return std::nullopt;
    }
};

// Runs one step of `writer` unless it failed or finished before; the first failure sticks.
template <typename Step> std::optional<QString> guarded(void* handle, Step step)
{
    auto* writer = static_cast<Writer*>(handle);
    if (writer->failure)
        return writer->failure;
    if (writer->finished)
        return QStringLiteral("The movie is already finished.");
    writer->failure = step(*writer);
    return writer->failure;
}

} // namespace moviewriting_detail

using moviewriting_detail::Writer;

void* openMovieWriter(const MovieSettings& settings, QSize* size, QString* error)
{
    const QSize even(
        std::max(2, settings.size.width() & ~1), std::max(2, settings.size.height() & ~1));
    auto writer = std::make_unique<Writer>();
    if (auto problem = writer->open(settings, even)) {
        if (error)
            *error = *problem;
        return nullptr;
    }
    if (size)
        *size = even;
    return writer.release();
}

std::optional<QString> addMovieFrame(void* writer, const QImage& picture, qint64 time)
{
    return moviewriting_detail::guarded(
        writer, [&](Writer& w) { return w.addFrame(picture, time); });
}

std::optional<QString> addMoviePicture(void* writer, const void* picture, qint64 time)
{
    return moviewriting_detail::guarded(writer,
        [&](Writer& w) { return w.addPicture(static_cast<const AVFrame*>(picture), time); });
}

std::optional<QString> addMovieSound(void* writer, const float* samples, int frames, qint64 time)
{
    if (!samples || frames <= 0)
        return static_cast<Writer*>(writer)->failure;
    return moviewriting_detail::guarded(
        writer, [&](Writer& w) { return w.addSound(samples, frames, time); });
}

std::optional<QString> finishMovie(void* writer)
{
    auto problem = moviewriting_detail::guarded(writer, [](Writer& w) { return w.finish(); });
    static_cast<Writer*>(writer)->finished = true;
    return problem;
}

void movieCounts(const void* writer, qint64* written, qint64* leftOut)
{
    const auto* w = static_cast<const Writer*>(writer);
    *written = w->written;
    *leftOut = w->leftOut;
}

void closeMovieWriter(void* writer)
{
    delete static_cast<Writer*>(writer);
}

} // namespace ombrel::media
