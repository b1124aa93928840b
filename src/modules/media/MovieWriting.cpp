#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <queue>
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
// A movie written to survive a crash goes out in fragments of about this long, each on disk as
// soon as it is made: a crash loses at most the last one and what the encoder still held.
constexpr int64_t fragmentMicroseconds = 1000000;

struct Writer {
    AVFormatContext* format = nullptr;
    // The encoder of the pictures given; none between a stretch of copied pictures and the next
    // picture given, which starts a new one.
    AVCodecContext* video = nullptr;
    bool encoderFed = false; // the encoder has been given pictures it may still hold
    AVStream* videoTrack = nullptr;
    MovieSettings settings;
    QSize size;
    // Every packet's decoding time is the showing time of the picture `reorder` places before
    // it in showing order (the stamps not yet lent wait here, smallest first), so pictures
    // coded by several encoders, or copied, join into one track whose times always rise.
    int reorder = 0;
    std::priority_queue<int64_t, std::vector<int64_t>, std::greater<>> unlent;
    int64_t videoPackets = 0;
    int64_t firstStamp = AV_NOPTS_VALUE;
    int64_t lastDecodeStamp = AV_NOPTS_VALUE;
    // The movie whose coded pictures are copied as they are, its picture track, its time 0 in
    // seconds, and the packet read from it that belongs to the next stretch.
    AVFormatContext* pictureSource = nullptr;
    int pictureTrack = -1;
    double pictureOrigin = 0;
    AVPacket* heldPicture = nullptr;
    bool pictureHeld = false;
    bool copiesPictures = false;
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
        av_packet_free(&heldPicture);
        avformat_close_input(&pictureSource);
    }

    // A new encoder for the pictures given, with the settings every encoder of this movie
    // shares. Stitchable: its headers depend on the settings alone, never on the pictures, so
    // pictures coded by another encoder with these settings (another stretch of this movie, or
    // a recording made by this writer) join them in one track.
    std::optional<QString> openEncoder()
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
        QByteArray params
            = settings.slicedThreads ? "stitchable=1:sliced-threads=1" : "stitchable=1";
        if (settings.lookaheadBuffer >= 0)
            params += ":sync-lookahead=" + QByteArray::number(settings.lookaheadBuffer);
        if (settings.lookahead >= 0)
            params += ":rc-lookahead=" + QByteArray::number(settings.lookahead);
        if (settings.quickSearch)
            params += ":me=dia:b-adapt=0";
        av_dict_set(&options, "x264-params", params.constData(), 0);
        const int result = avcodec_open2(video, encoder, &options);
        av_dict_free(&options);
        if (result < 0)
            return QStringLiteral("Couldn't start the H.264 encoder (%1).").arg(describe(result));
        encoderFed = false;
        return std::nullopt;
    }

    std::optional<QString> openVideo()
    {
        if (auto problem = openEncoder())
            return problem;
        videoTrack = avformat_new_stream(format, nullptr);
        if (!videoTrack || avcodec_parameters_from_context(videoTrack->codecpar, video) < 0)
            return QStringLiteral("Couldn't make the movie's picture track.");
        videoTrack->time_base = video->time_base;
        reorder = std::max(0, video->has_b_frames);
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
            picture->format = AV_PIX_FMT_YUV420P;
            picture->width = size.width();
            picture->height = size.height();
            if (av_frame_get_buffer(picture, 0) < 0)
                return QStringLiteral("Out of memory.");
        }
        // The encoder may still hold the last buffer.
        if (av_frame_make_writable(picture) < 0)
            return QStringLiteral("Out of memory.");
        return std::nullopt;
    }

    // The track's headers are the first encoder's; a later encoder must make the same, and so
    // must a movie whose pictures are copied.
    bool sameHeaders(const AVCodecParameters* other) const
    {
        const AVCodecParameters* ours = videoTrack->codecpar;
        return other->codec_id == ours->codec_id && other->width == ours->width
            && other->height == ours->height
            && parameterSets(other->extradata, other->extradata_size)
            == parameterSets(ours->extradata, ours->extradata_size);
    }

    // The H.264 parameter sets in a codec's headers, whichever way they are stored: as the
    // encoder gives them (each after a start code) or as an MP4 file keeps them (counted, each
    // after its length).
    static std::vector<QByteArray> parameterSets(const uint8_t* data, int size)
    {
        std::vector<QByteArray> sets;
        if (!data || size <= 0)
            return sets;
        if (data[0] == 1) { // an MP4's record
            int at = 5;
            for (int group = 0; group < 2 && at < size; ++group) {
                int count = data[at++] & (group == 0 ? 0x1f : 0xff);
                while (count-- > 0 && at + 2 <= size) {
                    const int length = (data[at] << 8) | data[at + 1];
                    at += 2;
                    if (at + length > size)
                        return {};
                    sets.emplace_back(reinterpret_cast<const char*>(data + at), length);
                    at += length;
                }
            }
            return sets;
        }
        int start = -1;
        for (int i = 0; i + 2 < size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                if (start >= 0) {
                    int end = i;
                    while (end > start && data[end - 1] == 0)
                        --end;
                    sets.emplace_back(reinterpret_cast<const char*>(data + start), end - start);
                }
                start = i + 3;
                i += 2;
            }
        }
        if (start >= 0 && start < size)
            sets.emplace_back(reinterpret_cast<const char*>(data + start), size - start);
        return sets;
    }

    // Opens the movie whose coded pictures may be copied; `copiesPictures` says whether they
    // can join this movie's (the same headers, so the same encoder settings and size).
    std::optional<QString> openPictureSource(const QString& path)
    {
        if (auto problem = openToCopy(path, AVMEDIA_TYPE_VIDEO, &pictureSource, &pictureTrack,
                QStringLiteral("pictures")))
            return problem;
        if (pictureTrack < 0)
            return std::nullopt;
        for (unsigned i = 0; i < pictureSource->nb_streams; ++i)
            pictureSource->streams[i]->discard
                = int(i) == pictureTrack ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        pictureOrigin = pictureSource->start_time == AV_NOPTS_VALUE
            ? 0.0
            : double(pictureSource->start_time) / AV_TIME_BASE;
        const AVCodecParameters* from = pictureSource->streams[pictureTrack]->codecpar;
        copiesPictures = sameHeaders(from);
        reorder = std::max(reorder, from->video_delay);
        heldPicture = av_packet_alloc();
        if (!heldPicture)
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

    // Opens the movie at `path` whose `what` are copied, and finds its track of `type` (-1:
    // it has none).
    static std::optional<QString> openToCopy(const QString& path, AVMediaType type,
        AVFormatContext** source, int* track, const QString& what)
    {
        const QByteArray name = QFile::encodeName(path);
        int result = avformat_open_input(source, name.constData(), nullptr, nullptr);
        if (result >= 0) {
            // Only the track copied is read: the others' packets are passed over unread, and
            // nothing is decoded to learn about them.
            for (unsigned i = 0; i < (*source)->nb_streams; ++i) {
                if ((*source)->streams[i]->codecpar->codec_type != type)
                    (*source)->streams[i]->discard = AVDISCARD_ALL;
            }
            result = avformat_find_stream_info(*source, nullptr);
        }
        if (result < 0)
            return QStringLiteral("Couldn't read the %1 to keep (%2).").arg(what, describe(result));
        *track = av_find_best_stream(*source, type, -1, -1, nullptr, 0);
        return std::nullopt;
    }

    std::optional<QString> openCopiedSound(const QString& path)
    {
        if (auto problem = openToCopy(
                path, AVMEDIA_TYPE_AUDIO, &soundSource, &sourceTrack, QStringLiteral("sound")))
            return problem;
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

    std::optional<QString> open(const MovieSettings& given, QSize even)
    {
        av_log_set_level(AV_LOG_QUIET); // the program writes no log; failures come back here
        settings = given;
        size = even;
        const QByteArray name = QFile::encodeName(settings.path);
        if (avformat_alloc_output_context2(&format, nullptr, "mp4", name.constData()) < 0)
            return QStringLiteral("Couldn't make an MP4 file.");
        packet = av_packet_alloc();
        if (!packet)
            return QStringLiteral("Out of memory.");
        if (auto problem = openVideo())
            return problem;
        if (!settings.picturesFrom.isEmpty()) {
            if (auto problem = openPictureSource(settings.picturesFrom))
                return problem;
        }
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
        if (settings.fragmented) {
            // Each fragment carries the index of its own pictures and sound and is written out
            // whole as soon as it is made, so what was written plays after a crash. The movie's
            // own header waits for the first fragment, which tells where each track starts:
            // written before, it would start the pictures as late as their coding order runs
            // ahead of their showing, out of step with the sound.
            av_dict_set(&options, "movflags", "+delay_moov+default_base_moof", 0);
            av_dict_set_int(&options, "frag_duration", fragmentMicroseconds, 0);
            format->flush_packets = 1;
        } else {
            // The index goes to the front once the movie is finished.
            av_dict_set(&options, "movflags", "+faststart", 0);
        }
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

    // Writes one coded picture, its times in pictureClock and its decoding time still to be
    // given: the showing time of the picture `reorder` places before it in showing order (one
    // frame apart before the first), which rises from packet to packet and never passes its own
    // showing time however the packets came, from one encoder, several, or a copy.
    std::optional<QString> writeVideo(AVPacket* coded)
    {
        const int64_t stamp = coded->pts;
        if (stamp == AV_NOPTS_VALUE)
            return QStringLiteral("A picture came without its time.");
        if (firstStamp == AV_NOPTS_VALUE)
            firstStamp = stamp;
        unlent.push(stamp);
        const int64_t frameTicks
            = av_rescale_q(1, AVRational {1, std::max(1, settings.frameRate)}, pictureClock);
        int64_t decodeStamp = 0;
        if (videoPackets < reorder) {
            decodeStamp = firstStamp - (reorder - videoPackets) * frameTicks;
        } else {
            decodeStamp = unlent.top();
            unlent.pop();
        }
        ++videoPackets;
        if (decodeStamp > stamp
            || (lastDecodeStamp != AV_NOPTS_VALUE && decodeStamp <= lastDecodeStamp))
            return QStringLiteral("The pictures can't be put in order.");
        lastDecodeStamp = decodeStamp;
        coded->dts = decodeStamp;
        // A picture shows for one frame of the planned rate unless the next comes sooner (the
        // file's index takes the gap); without it the last picture would last no time at all,
        // and a movie of one picture would have none to play.
        if (coded->duration <= 0)
            coded->duration = frameTicks;
        av_packet_rescale_ts(coded, pictureClock, videoTrack->time_base);
        coded->stream_index = videoTrack->index;
        coded->pos = -1;
        const int result = av_interleaved_write_frame(format, coded);
        av_packet_unref(coded);
        if (result < 0)
            return QStringLiteral("Couldn't write the file (%1).").arg(describe(result));
        return std::nullopt;
    }

    // Gives `frame` (none: the end of this encoder's pictures) to the encoder and writes what
    // comes out.
    std::optional<QString> encodePictures(const AVFrame* frame)
    {
        int result = avcodec_send_frame(video, frame);
        if (result < 0 && result != AVERROR_EOF)
            return QStringLiteral("Couldn't encode the movie (%1).").arg(describe(result));
        while ((result = avcodec_receive_packet(video, packet)) == 0) {
            if (auto problem = writeVideo(packet))
                return problem;
        }
        if (result != AVERROR(EAGAIN) && result != AVERROR_EOF)
            return QStringLiteral("Couldn't encode the movie (%1).").arg(describe(result));
        return std::nullopt;
    }

    // Writes everything the encoder still holds and lets it go; the next picture given starts
    // a new one, whose first picture is a key frame.
    std::optional<QString> closeEncoder()
    {
        if (video && encoderFed) {
            if (auto problem = encodePictures(nullptr))
                return problem;
        }
        avcodec_free_context(&video);
        encoderFed = false;
        return std::nullopt;
    }

    // Encodes `frame` (the movie's size and form) at `stamp`.
    std::optional<QString> send(AVFrame* frame, int64_t stamp)
    {
        if (!video) {
            if (auto problem = openEncoder())
                return problem;
            AVCodecParameters* made = avcodec_parameters_alloc();
            const bool same
                = made && avcodec_parameters_from_context(made, video) >= 0 && sameHeaders(made);
            avcodec_parameters_free(&made);
            if (!same)
                return QStringLiteral("The encoder's pictures can't join the movie's.");
        }
        frame->pts = stamp;
        // A decoded picture keeps its type; a key frame type would force one here.
        frame->pict_type = AV_PICTURE_TYPE_NONE;
        lastPicture = stamp;
        ++written;
        encoderFed = true;
        if (auto problem = encodePictures(frame))
            return problem;
        // Copied sound keeps a little ahead of the pictures, so the muxer interleaves the two
        // without holding either back for long.
        return copySound(av_rescale_q(stamp, pictureClock, microseconds) + 500000);
    }

    // Where a source picture of `seconds` goes, in pictureClock: the stamp a picture given with
    // that time would get.
    int64_t sourceStamp(double seconds) const
    {
        const int64_t time = std::llround(seconds * 1e6);
        return av_rescale_q(time - origin.value_or(0), microseconds, pictureClock);
    }

    // A picture read from an MP4 has each of its parts after its length; the encoder's, and so
    // this track's, after a start code. Four-byte lengths become start codes in place.
    std::optional<QString> startCodes(AVPacket* coded) const
    {
        const AVCodecParameters* from = pictureSource->streams[pictureTrack]->codecpar;
        if (!from->extradata || from->extradata_size < 5 || from->extradata[0] != 1)
            return std::nullopt; // start codes already
        if ((from->extradata[4] & 3) != 3)
            return QStringLiteral("The pictures to keep are stored in a way that can't be copied.");
        if (av_packet_make_writable(coded) < 0)
            return QStringLiteral("Out of memory.");
        for (int at = 0; at + 4 <= coded->size;) {
            const uint32_t length = (uint32_t(coded->data[at]) << 24)
                | (uint32_t(coded->data[at + 1]) << 16) | (uint32_t(coded->data[at + 2]) << 8)
                | uint32_t(coded->data[at + 3]);
            if (length > uint32_t(coded->size - at - 4))
                return QStringLiteral("A picture to keep is damaged.");
            coded->data[at] = 0;
            coded->data[at + 1] = 0;
            coded->data[at + 2] = 0;
            coded->data[at + 3] = 1;
            at += 4 + int(length);
        }
        return std::nullopt;
    }

    // Copies the coded pictures of the source's key frames from `from` on, up to the key frame
    // at or after `to` (seconds of the source's showing times), in coding order.
    std::optional<QString> copyPictures(double from, double to)
    {
        if (!copiesPictures)
            return QStringLiteral("The pictures can't be copied into this movie.");
        if (auto problem = closeEncoder())
            return problem;
        const AVStream* track = pictureSource->streams[pictureTrack];
        const auto secondsOf = [&](int64_t stamp) {
            return double(stamp) * av_q2d(track->time_base) - pictureOrigin;
        };
        const auto stampOfPacket
            = [](const AVPacket* p) { return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts; };
        // Half a tick of either clock: the same moment, whatever rounding it went through.
        const double near = 0.5 / 90000;
        // Read on when the packet held is where this stretch starts; otherwise seek to it.
        if (!pictureHeld || std::abs(secondsOf(stampOfPacket(heldPicture)) - from) > near) {
            av_packet_unref(heldPicture);
            pictureHeld = false;
            const auto stamp
                = int64_t(std::llround((from + pictureOrigin) / av_q2d(track->time_base)));
            if (av_seek_frame(pictureSource, pictureTrack, stamp, AVSEEK_FLAG_BACKWARD) < 0)
                return QStringLiteral("Couldn't find the pictures to keep.");
        }
        bool first = true;
        for (;;) {
            if (!pictureHeld) {
                const int read = av_read_frame(pictureSource, heldPicture);
                if (read == AVERROR_EOF)
                    break;
                if (read < 0)
                    return QStringLiteral("Couldn't read the pictures to keep (%1).")
                        .arg(describe(read));
                if (heldPicture->stream_index != pictureTrack) {
                    av_packet_unref(heldPicture);
                    continue;
                }
                pictureHeld = true;
            }
            const int64_t stamp = stampOfPacket(heldPicture);
            const bool key = heldPicture->flags & AV_PKT_FLAG_KEY;
            if (stamp == AV_NOPTS_VALUE)
                return QStringLiteral("A picture to keep came without its time.");
            const double seconds = secondsOf(stamp);
            if (first && (!key || std::abs(seconds - from) > near))
                return QStringLiteral("The pictures to keep don't start at a key frame.");
            if (!first && key && seconds >= to - near)
                break; // the next stretch's: held for it
            first = false;
            pictureHeld = false;
            if (auto problem = startCodes(heldPicture))
                return problem;
            av_packet_rescale_ts(heldPicture, track->time_base, pictureClock);
            const int64_t shown = sourceStamp(seconds);
            if (key && lastPicture != AV_NOPTS_VALUE && shown <= lastPicture)
                return QStringLiteral("The pictures to keep come before those written.");
            heldPicture->pts = shown;
            heldPicture->dts = AV_NOPTS_VALUE;
            if (auto problem = writeVideo(heldPicture))
                return problem;
            lastPicture = lastPicture == AV_NOPTS_VALUE ? shown : std::max(lastPicture, shown);
            ++written;
            if (auto problem = copySound(av_rescale_q(shown, pictureClock, microseconds) + 500000))
                return problem;
        }
        return std::nullopt;
    }

    std::optional<QString> addPicture(const AVFrame* given, int64_t time)
    {
        const auto stamp = stampOf(time);
        if (!stamp)
            return std::nullopt;
        if (given->format == AV_PIX_FMT_YUV420P && given->width == size.width()
            && given->height == size.height()) {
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
            AVPixelFormat(given->format), size.width(), size.height(), AV_PIX_FMT_YUV420P,
            SWS_BICUBIC, nullptr, nullptr, nullptr);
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
            = (image.width() < size.width() && image.height() < size.height() ? SWS_BICUBIC
                                                                              : SWS_BILINEAR)
            | SWS_FULL_CHR_H_INP;
        scaler = sws_getCachedContext(scaler, image.width(), image.height(), AV_PIX_FMT_RGB32,
            size.width(), size.height(), AV_PIX_FMT_YUV420P, filter, nullptr, nullptr, nullptr);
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
        if (auto problem = closeEncoder())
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

std::optional<QString> copyMoviePictures(void* writer, double from, double to)
{
    return moviewriting_detail::guarded(
        writer, [&](Writer& w) { return w.copyPictures(from, to); });
}

bool movieCopiesPictures(const void* writer)
{
    return static_cast<const Writer*>(writer)->copiesPictures;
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
