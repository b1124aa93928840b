/*
 * Decodes a media file's sound through FFmpeg into mono float samples at one fixed rate, then
 * encodes them to an M4A file or returns them as 16-bit samples; a third function only asks for
 * the length. `Input` pulls packets through decoder and resampler and pushes the result, in order,
 * into a callback. `Output` gathers what it is given into encoder-sized frames and writes them.
 * Each must be opened before use, and `Output` needs `finish` after the last samples. Failures
 * travel as an optional text, where empty means success.
 */
#include "modules/media/MediaCoding.h"
#include "modules/media/MediaModule.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace ombrel::media {

namespace mediaaudio_detail {

constexpr int rate = MediaAudio::speechRate;
// Bits per second: 48000 / 8 is 6000 bytes, so a minute of speech takes about 360 kB.
constexpr int64_t aacBitRate = 48000;
// A soundtrack whose time stamps jump by more than this (a gap in the recording) is followed to
// its stamps; smaller differences are the resampler's own delay and are ignored.
constexpr int64_t resyncSamples = rate / 10;

// An opened media file and the way from its first soundtrack to mono float samples at `rate`.
struct Input {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* resampler = nullptr;
    int stream = -1; // -1: the file has no soundtrack

    Input() = default;
    // The destructor frees the three FFmpeg objects, so a copy would free them twice.
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input()
    {
        // Each of these calls accepts a pointer that is still null, so an `open` that gave up
        // halfway is cleaned up here too.
        swr_free(&resampler);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
    }

    // Empty is returned both on success and for a file without a soundtrack; `stream` tells the
    // two apart.
    std::optional<QString> open(const QString& path)
    {
        av_log_set_level(AV_LOG_QUIET); // the program writes no log; failures come back here
        const QByteArray name = QFile::encodeName(path);
        int result = avformat_open_input(&format, name.constData(), nullptr, nullptr);
        if (result < 0)
            return QStringLiteral("Couldn't open the file (%1).").arg(describe(result));
        // Some formats keep no full stream description in their header; this reads ahead to fill
        // it in before a stream is chosen.
        if ((result = avformat_find_stream_info(format, nullptr)) < 0)
            return QStringLiteral("Couldn't read the file (%1).").arg(describe(result));
        const AVCodec* decoder = nullptr;
        // Takes the audio stream FFmpeg ranks best, along with a decoder for it. A file with none
        // leaves `stream` at -1 and is no failure; a stream without a decoder is one.
        const int found = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        if (found == AVERROR_STREAM_NOT_FOUND)
            return std::nullopt;
        if (found < 0 || !decoder)
            return QStringLiteral("The file's sound is in a form this computer can't read.");
        stream = found;
        AVStream* track = format->streams[stream];
        codec = avcodec_alloc_context3(decoder);
        if (!codec || avcodec_parameters_to_context(codec, track->codecpar) < 0)
            return QStringLiteral("Couldn't read the file's sound.");
        // Tells the decoder the unit of the packets' stamps, which it needs when it corrects them,
        // as for samples it discards at the start.
        codec->pkt_timebase = track->time_base;
        if ((result = avcodec_open2(codec, decoder, nullptr)) < 0)
            return QStringLiteral("Couldn't read the file's sound (%1).").arg(describe(result));

        // Some files give only a channel count. The resampler needs a real layout, so the usual
        // one for that count stands in: stereo for 2, and mono if the count is 0.
        AVChannelLayout source {};
        if (codec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
            av_channel_layout_default(&source, std::max(1, codec->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&source, &codec->ch_layout);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        result = swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_FLT, rate, &source,
            codec->sample_fmt, codec->sample_rate, 0, nullptr);
        av_channel_layout_uninit(&source);
        if (result < 0 || swr_init(resampler) < 0)
            return QStringLiteral("Couldn't convert the file's sound.");
        return std::nullopt;
    }

    // Seconds of the file's own clock at its start: times are counted from there.
    double origin() const
    {
        // A file whose `start_time` is 1500000 begins at 1.5 s on its own clock; `decode` adds
        // this when seeking and takes it off each stamp.
        return format->start_time == AV_NOPTS_VALUE ? 0.0
                                                    : double(format->start_time) / AV_TIME_BASE;
    }

    // Gives the samples from `from` seconds to `to` (infinite: the end) to `sink`, in order,
    // with silence where the soundtrack has none.
    std::optional<QString> decode(
        double from, double to, const std::function<void(const float*, int64_t)>& sink)
    {
        // No soundtrack means no samples and no error: the sink is never called.
        if (stream < 0)
            return std::nullopt;
        const int64_t first = std::llround(std::max(0.0, from) * rate);
        // Without an end, the file's own length bounds it, so that broken time stamps cannot ask
        // for endless silence.
        int64_t last = std::numeric_limits<int64_t>::max();
        // The second added to a stated length leaves room for sound running slightly past it: 10 s
        // gives a limit of 11 * `rate`. If no length is known either, `last` stays at the largest
        // integer and the end of the file ends the loop.
        if (std::isfinite(to))
            last = std::llround(to * rate);
        else if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
            last = std::llround((double(format->duration) / AV_TIME_BASE + 1.0) * rate);
        if (first > 0) {
            // With stream -1 the seek counts in AV_TIME_BASE units on the file's clock: `from` 10
            // and an origin of 1.5 s give 11500000.
            const auto target = int64_t((from + origin()) * AV_TIME_BASE);
            // The backward flag lands at or before the target, so decoding may begin early; `give`
            // cuts off what lies before `first`.
            av_seek_frame(format, -1, target, AVSEEK_FLAG_BACKWARD); // else read from the start
            avcodec_flush_buffers(codec);
        }

        int64_t cursor = first; // the next sample the sink gets
        std::optional<int64_t> position; // the sample the next converted chunk starts at
        std::vector<float> silence;
        std::vector<float> converted;
        const AVRational timeBase = format->streams[stream]->time_base;

        // Fits a converted chunk to the range. With `cursor` 100, `position` 160, `count` 50 and
        // `last` 180, it sends 60 zeros, then the chunk's first 20 samples, and leaves `cursor` at
        // 180 and `position` at 210. It reads `position` unchecked, so that must be set before the
        // call.
        auto give = [&](const float* samples, int64_t count) {
            if (*position > cursor) { // a stretch without sound
                const int64_t gap = std::min(*position, last) - cursor;
                // The buffer holds at most one second and is sent repeatedly, so a long gap costs
                // little memory: 2.5 s goes out in three calls.
                silence.assign(size_t(std::min<int64_t>(gap, rate)), 0.0f);
                for (int64_t left = gap; left > 0;) {
                    const int64_t n = std::min<int64_t>(left, int64_t(silence.size()));
                    sink(silence.data(), n);
                    left -= n;
                }
                cursor += gap;
            }
            // Samples before `cursor` were already given or lie before the start. With `cursor`
            // 100, `position` 80 and 50 samples, the first 20 are dropped and 30 go out.
            int64_t skip = std::max<int64_t>(0, cursor - *position);
            const int64_t end = std::min(*position + count, last);
            // A chunk wholly outside what is still wanted sends nothing, yet `position` moves on
            // by its full count so the next chunk is placed correctly.
            if (*position + skip < end) {
                sink(samples + skip, end - *position - skip);
                cursor = end;
            }
            *position += count;
        };
        auto convert = [&](const AVFrame* frame) {
            const int inCount = frame ? frame->nb_samples : 0;
            // An upper bound that includes samples the resampler still holds; `made` below is the
            // real number, and only that many are passed on.
            const int room = swr_get_out_samples(resampler, inCount);
            if (room <= 0)
                return;
            converted.resize(size_t(room));
            auto* out = reinterpret_cast<uint8_t*>(converted.data());
            const int made = swr_convert(resampler, &out, room,
                frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inCount);
            if (made > 0)
                give(converted.data(), made);
        };
        // Sets `position` from the frame's stamp, at the first frame or when the two differ by
        // more than `resyncSamples`. At a `rate` of 16000 that limit is 1600: a stamp 300 samples
        // off is ignored, one 4000 ahead is followed and `give` fills the gap with silence. A
        // frame without a stamp simply follows the one before, or starts at `first`.
        auto placeFrame = [&](const AVFrame* frame) {
            if (frame->best_effort_timestamp == AV_NOPTS_VALUE) {
                if (!position)
                    position = first;
                return;
            }
            // Ticks become seconds from the file's start: stamp 225000 in a time base of 1/90000
            // is 2.5 s, less an origin of 1.5 s is 1.0 s.
            const double seconds
                = double(frame->best_effort_timestamp) * av_q2d(timeBase) - origin();
            const int64_t stamped = std::llround(seconds * rate);
            if (!position || std::llabs(stamped - *position) > resyncSamples)
                position = std::max<int64_t>(0, stamped);
        };

        AVPacket* packet = av_packet_alloc();
        AVFrame* frame = av_frame_alloc();
        // Empties the decoder after each packet, as it may refuse further input while finished
        // frames wait. `placeFrame` goes first because `convert` leads to `give`, which needs
        // `position`.
        auto drain = [&] {
            while (avcodec_receive_frame(codec, frame) == 0) {
                placeFrame(frame);
                convert(frame);
                av_frame_unref(frame);
            }
        };
        std::optional<QString> problem;
        // Stops as soon as the range is filled, so a short range in a long file does not read the
        // rest. Leaving by `break` keeps the frees at the end on every path.
        while (cursor < last) {
            const int read = av_read_frame(format, packet);
            if (read == AVERROR_EOF)
                break;
            if (read < 0) {
                problem = QStringLiteral("Couldn't read the file (%1).").arg(describe(read));
                break;
            }
            // A packet the decoder rejects is passed over without ending the export; the next
            // stamped frame puts `position` right if the loss was long enough.
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) >= 0)
                drain();
            av_packet_unref(packet);
        }
        if (!problem && cursor < last) {
            // A null packet marks the end and makes the decoder release frames it was holding
            // back.
            avcodec_send_packet(codec, nullptr);
            drain();
            // If no frame ever came out, `position` is still empty and `give` could not place the
            // resampler's remainder.
            if (position)
                convert(nullptr); // what the resampler still holds
        }
        av_frame_free(&frame);
        av_packet_free(&packet);
        return problem;
    }
};

// An M4A file being written: AAC, mono at `rate`.
struct Output {
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    // Belongs to `format` and is freed with it, so the destructor leaves it alone.
    AVStream* track = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    // Samples too few to fill an encoder frame, kept between calls of `add`.
    std::vector<float> waiting;
    // Samples sent to the encoder so far, which is also the next frame's time stamp.
    int64_t written = 0;
    bool opened = false;

    Output() = default;
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output()
    {
        // The file must be closed while `format` still exists, as freeing the context does not
        // close it. No trailer is written here; that is left to `finish`.
        if (format && format->pb)
            avio_closep(&format->pb);
        avformat_free_context(format);
        avcodec_free_context(&codec);
        av_frame_free(&frame);
        av_packet_free(&packet);
    }

    std::optional<QString> open(const QString& path)
    {
        const QByteArray name = QFile::encodeName(path);
        // "ipod" is FFmpeg's name for its M4A writer.
        if (avformat_alloc_output_context2(&format, nullptr, "ipod", name.constData()) < 0)
            return QStringLiteral("Couldn't make an M4A file.");
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!encoder)
            return QStringLiteral("This computer has no AAC encoder.");
        codec = avcodec_alloc_context3(encoder);
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&codec->ch_layout, &mono);
        // One float plane per channel; with a single channel that is a plain array, which lets
        // `encode` copy the samples in one go.
        codec->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec->sample_rate = rate;
        codec->bit_rate = aacBitRate;
        codec->time_base = AVRational {1, rate};
        // Formats with this flag keep the decoder's setup data in the file header rather than in
        // the packets. The encoder must know before it is opened.
        if (format->oformat->flags & AVFMT_GLOBALHEADER)
            codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int result = avcodec_open2(codec, encoder, nullptr);
        if (result < 0)
            return QStringLiteral("Couldn't start the AAC encoder (%1).").arg(describe(result));
        track = avformat_new_stream(format, nullptr);
        // Copied only after the encoder is open, since opening it produces the setup data the
        // header needs.
        if (!track || avcodec_parameters_from_context(track->codecpar, codec) < 0)
            return QStringLiteral("Couldn't make an M4A file.");
        // Only a request: writing the header may choose another unit, and `encodeInto` therefore
        // rescales every packet.
        track->time_base = codec->time_base;
        if ((result = avio_open(&format->pb, name.constData(), AVIO_FLAG_WRITE)) < 0)
            return QStringLiteral("Couldn't write the file (%1).").arg(describe(result));
        if ((result = avformat_write_header(format, nullptr)) < 0)
            return QStringLiteral("Couldn't write the file (%1).").arg(describe(result));
        opened = true;
        frame = av_frame_alloc();
        packet = av_packet_alloc();
        return std::nullopt;
    }

    // Null `samples` ends the stream: the encoder then gives up the packets it still holds.
    std::optional<QString> encode(const float* samples, int count)
    {
        if (samples) {
            frame->nb_samples = count;
            frame->format = codec->sample_fmt;
            frame->sample_rate = rate;
            av_channel_layout_copy(&frame->ch_layout, &codec->ch_layout);
            // A fresh buffer each time, because the encoder may keep a reference to the previous
            // one. The unref below also resets the fields, so they are filled in again on each
            // call.
            if (av_frame_get_buffer(frame, 0) < 0)
                return QStringLiteral("Out of memory.");
            std::copy(samples, samples + count, reinterpret_cast<float*>(frame->data[0]));
            frame->pts = written;
            written += count;
        }
        auto problem = encodeInto(
            format, codec, track, packet, samples ? frame : nullptr, QStringLiteral("sound"));
        av_frame_unref(frame);
        return problem;
    }

    // Takes samples in any amount and encodes them a whole frame at a time.
    std::optional<QString> add(const float* samples, int64_t count)
    {
        waiting.insert(waiting.end(), samples, samples + count);
        // Most frames must have exactly the encoder's size. With 300 samples waiting and 2000
        // added, two frames of 1024 go out and 252 stay.
        const size_t frameSize = size_t(codec->frame_size > 0 ? codec->frame_size : 1024);
        size_t used = 0;
        for (; waiting.size() - used >= frameSize; used += frameSize) {
            if (auto problem = encode(waiting.data() + used, int(frameSize)))
                return problem;
        }
        // Removed once after the loop, so the remainder is moved a single time rather than once a
        // frame.
        waiting.erase(waiting.begin(), waiting.begin() + qsizetype(used));
        return std::nullopt;
    }

    std::optional<QString> finish()
    {
        if (!waiting.empty()) {
            // Unless the encoder takes a short last frame, silence fills it up: 252 samples become
            // a full frame.
            if (!(codec->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME))
                waiting.resize(size_t(codec->frame_size), 0.0f);
            if (auto problem = encode(waiting.data(), int(waiting.size())))
                return problem;
        }
        // The encoder's last packets have to be in the file before the trailer, which holds the
        // index players need to open an M4A.
        if (auto problem = encode(nullptr, 0))
            return problem;
        const int result = av_write_trailer(format);
        if (result < 0)
            return QStringLiteral("Couldn't finish the file (%1).").arg(describe(result));
        return std::nullopt;
    }
};

} // namespace mediaaudio_detail

// The source is opened first, so one that can't be read leaves the destination untouched. A range
// starting at 5 with duration 10 covers seconds 5 to 15; without a range the whole soundtrack is
// taken.
std::optional<QString> exportSpeechTrack(
    const QString& source, const QString& destination, std::optional<MediaAudio::Range> range)
{
    mediaaudio_detail::Input input;
    if (auto problem = input.open(source))
        return problem;
    mediaaudio_detail::Output output;
    if (auto problem = output.open(destination))
        return problem;
    std::optional<QString> writing;
    const double from = range ? range->start : 0.0;
    const double to
        = range ? range->start + range->duration : std::numeric_limits<double>::infinity();
    auto problem = input.decode(from, to, [&](const float* samples, int64_t count) {
        // The sink cannot stop `decode`, so after the first write failure the remaining samples
        // are ignored and that failure is kept for the end.
        if (!writing)
            writing = output.add(samples, count);
    });
    if (problem)
        return problem;
    if (writing)
        return writing;
    return output.finish();
}

std::optional<double> duration(const QString& path)
{
    mediaaudio_detail::Input input;
    if (input.open(path))
        return std::nullopt;
    // The soundtrack's own length comes first, since the whole file's may be set by longer
    // pictures: 441000 ticks of 1/44100 are 10 s. Without a soundtrack the file's length is used.
    if (input.stream >= 0) {
        const AVStream* track = input.format->streams[input.stream];
        if (track->duration != AV_NOPTS_VALUE && track->duration > 0)
            return double(track->duration) * av_q2d(track->time_base);
    }
    if (input.format->duration != AV_NOPTS_VALUE && input.format->duration > 0)
        return double(input.format->duration) / AV_TIME_BASE;
    return 0.0;
}

std::optional<std::vector<qint16>> speechSamples(const QString& path, QString* error)
{
    mediaaudio_detail::Input input;
    std::vector<qint16> samples;
    auto problem = input.open(path);
    if (!problem) {
        problem = input.decode(
            0, std::numeric_limits<double>::infinity(), [&](const float* data, int64_t count) {
                // Clamping comes before scaling, as resampled sound can pass full scale and would
                // not fit 16 bits: 1.2 becomes 32767 and -0.5 becomes -16384.
                for (int64_t i = 0; i < count; ++i)
                    samples.push_back(
                        qint16(std::lround(std::clamp(data[i], -1.0f, 1.0f) * 32767)));
            });
    }
    // Samples decoded before a failure are dropped. A file without a soundtrack is no failure and
    // gives an empty vector.
    if (problem) {
        if (error)
            *error = *problem;
        return std::nullopt;
    }
    return samples;
}

} // namespace ombrel::media
