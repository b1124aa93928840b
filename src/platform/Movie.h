#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// The one clock that stamps every recorded picture and every stretch of sound, in microseconds
// (the system's monotonic clock: it never jumps with the wall clock). A movie's times come from
// these stamps, so a picture that arrives late or not at all moves nothing else.
class MediaClock {
public:
    static qint64 now();
};

// Whether a file's name says it holds a movie: ".mp4", ".mov" or ".m4v", in any letter case
// (the movie kinds the capture library lists).
bool isMovieFileName(const QString& path);

// How a new movie is written: H.264 pictures (libx264, 4:2:0) and, when asked, AAC sound, in an
// MP4 whose index comes before its data, so that it plays while it is still being read.
struct MovieSettings {
    QString path; // the file, made or overwritten
    QSize size; // the picture size; each side is rounded down to an even number, at least 2
    int frameRate = 30; // the rate pictures are expected at (the encoder plans its bits by it)
    bool sound = false;
    int sampleRate = 48000; // of the sound given (an AAC rate: 48000, 44100, 32000, 16000 ...)
    int channels = 1; // 1 or 2, interleaved in what is given
    // Where the movie's time 0 is on MediaClock; without it, the first picture or sound given.
    std::optional<qint64> start;
    QString preset = QStringLiteral("veryfast"); // libx264's speed preset
    int quality = 23; // libx264's constant rate factor: lower is better and larger
    int threads = 0; // the encoder's threads; 0 lets it choose
    // The encoder's threads share each picture, a band each, rather than each taking pictures
    // of its own: a thread then costs next to no memory, where one with pictures of its own
    // holds some 25 MB at 1080p, for a movie a percent or two larger.
    bool slicedThreads = false;
    // Pictures the encoder's look-ahead may run ahead of its coding threads (x264's
    // "sync-lookahead"); below 0 x264 chooses, keeping a run of B-frames and one more. Each is
    // a whole picture with its quarter-size copies, some 5 MB at 1080p; the fast presets'
    // look-ahead keeps ahead with one.
    int lookaheadBuffer = -1;
    // Pictures the encoder looks ahead to share out its bits (x264's "rc-lookahead"); below 0
    // the preset's (ten for "veryfast"). Each held is a whole picture with its quarter-size
    // copies; five instead of ten makes a movie of the same look (SSIM within 0.0002) some 2 %
    // smaller or larger, and holds some 35 MB less at 1080p.
    int lookahead = -1;
    // The cheapest search for motion (x264's "me=dia") and a fixed run of B-frames between
    // reference pictures (x264's "b-adapt=0"): the encoder's work a picture falls by a quarter,
    // for a screen's movie of the same look (SSIM within 0.0005) within a few percent of the
    // size. Neither changes the movie's headers, so its pictures still join those of a movie
    // coded without it.
    bool quickSearch = false;
    // A movie whose sound this one takes as it is: its first sound track's packets are copied,
    // not encoded again, at their own times (that movie's time 0 is this one's, so pictures are
    // best stamped with `start` 0 and the source's seconds). Set, it replaces `sound`: sound given
    // through `addSound` is ignored. A source without sound gives a silent movie.
    QString soundFrom;
    // A movie whose coded pictures may be copied into this one as they are
    // (`MovieWriter::copyPictures`), where they are wanted unchanged: only when it was written
    // by this writer with the same size, preset and rate (`copiesPictures` tells), and on the
    // same time line as `soundFrom`.
    QString picturesFrom;
    // Written so that a crash keeps what was written: while it is written the movie goes out in
    // fragments of about a second, each whole on disk as soon as it is made, and `finish` then
    // makes it one whole movie with its index at the front, in place.
    bool fragmented = false;
};

// What a movie file holds, as read from its headers.
struct MovieFacts {
    double duration = 0; // seconds
    QSize size; // of the pictures
    QString videoCodec; // "h264" ...
    QString pixelFormat; // "yuv420p" ...
    qint64 frameCount = 0; // pictures, as the file's index counts them
    double frameRate = 0; // on average
    QString soundCodec; // empty when the movie has no sound
    int sampleRate = 0;
    int channels = 0;
    bool indexAtFront = false; // the MP4 index ("moov") comes before the data ("mdat")
    // Degrees the stored pictures are to be turned clockwise to show upright (0, 90, 180 or
    // 270), as a phone marks the movies it films; `size` is of the pictures as stored.
    int rotation = 0;
};

// A picture as a movie stores it (planes of 4:2:0 luma and colour), straight from a reader:
// pictures that only pass from one movie to another never become RGB. Copies share the planes,
// which are never changed once made, so a picture may go from thread to thread.
class MoviePicture {
public:
    MoviePicture() = default;
    bool isNull() const { return !m_handle; }
    QSize size() const { return m_size; }
    double time = 0; // seconds from the start of the file, as the reader counts them
    qint64 index = 0;

private:
    friend class MovieReader;
    friend class MovieWriter;
    friend class MovieScaler;
    std::shared_ptr<void> m_handle;
    QSize m_size;
};

// A disc drawn on a picture: solid `colour` to `inner` (a share of its radii), fading to nothing
// at its edge. Pixels of the picture it is drawn on, from the top-left.
struct MovieDisc {
    QPointF centre;
    double radiusX = 0;
    double radiusY = 0;
    double inner = 0;
    QColor colour; // with its alpha
};

// A picture with its alpha (a note, a caption) to be laid over movie pictures at one place,
// prepared once: its colours are turned into the movies' own form then, so laying it on a
// picture costs only a blend of the pixels it covers. Copies share it; any thread may read it.
class MovieStamp {
public:
    MovieStamp() = default;
    // `picture` with its top-left corner at `at` in the pictures it will be laid on (any place,
    // also partly or wholly outside them); null for a null picture.
    static MovieStamp make(const QImage& picture, QPoint at);
    bool isNull() const { return !m_handle; }
    QRect rect() const { return m_rect; }

private:
    friend class MovieScaler;
    std::shared_ptr<void> m_handle;
    QRect m_rect;
};

// Cuts a part out of movie pictures and enlarges it, staying in the pictures' 4:2:0 form. Keeps
// its filter set up between pictures of one size; one thread at a time.
class MovieScaler {
public:
    MovieScaler();
    ~MovieScaler();
    MovieScaler(const MovieScaler&) = delete;
    MovieScaler& operator=(const MovieScaler&) = delete;

    // The `view` of `picture` (whole pixels from its top-left, its corner moved up and left to
    // even pixels: colour is stored once for every two by two) scaled to `size` (bicubic), with
    // `disc` drawn on the result. Nothing, with the reason in `error`, when it can't be made.
    std::optional<MoviePicture> view(const MoviePicture& picture, QRect view, QSize size,
        const std::optional<MovieDisc>& disc, QString* error = nullptr);
    // `picture` turned upright by `rotation` (degrees clockwise: 0, 90, 180 or 270), `crop` cut
    // out of that (whole pixels from the top-left, its corner moved up and left to even pixels;
    // an empty crop keeps it all) and `stamps` laid on the cut in order, each where its rectangle
    // says. Unturned and with no stamp over it, the cut shares the picture's planes: nothing is
    // copied. Nothing, with the reason in `error`, when it can't be made.
    std::optional<MoviePicture> cut(const MoviePicture& picture, int rotation, QRect crop,
        const std::vector<const MovieStamp*>& stamps, QString* error = nullptr);

private:
    void* m_handle = nullptr;
};

// Writes one movie from pictures and sound stamped on MediaClock. Blocking: use it away from the
// main thread. Pictures and sound may come from two threads; each call holds the writer alone.
// The first failure sticks: every later call returns it, and the file is then not to be trusted.
class MovieWriter {
public:
    // The writer, with the file made and its header written; nothing, with the reason in
    // `error`, when the file or an encoder cannot be opened.
    static std::unique_ptr<MovieWriter> open(const MovieSettings& settings, QString* error);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    // The picture taken at `time` (MediaClock). It shows until the next picture's time; one
    // stamped at or before the last one written, or before the start, is left out. A picture of
    // another size is scaled to the movie's.
    std::optional<QString> addFrame(const QImage& picture, qint64 time);
    // The same for a picture read from a movie: one of the movie's size and form is encoded as
    // it is, any other scaled to it.
    std::optional<QString> addPicture(const MoviePicture& picture, qint64 time);
    // `frames` sound frames (each `channels` floats, interleaved) whose first was heard at
    // `time`. Sound is placed by its stamps: a gap of more than 50 ms becomes silence, an
    // overlap is dropped, smaller jitter is kept as it runs.
    std::optional<QString> addSound(const float* samples, int frames, qint64 time);
    // The coded pictures of `MovieSettings::picturesFrom` whose times (seconds, as its reader
    // gives them) run from the key frame at `from` up to the next key frame at or after `to`,
    // copied as they are, with their times. The encoder gives out what it holds first; the
    // next picture added starts a new one, with a key frame.
    std::optional<QString> copyPictures(double from, double to);
    // Whether pictures of `MovieSettings::picturesFrom` can join this movie's as they are.
    bool copiesPictures() const;
    // Flushes the encoders and writes the index at the front. After it, nothing can be added.
    std::optional<QString> finish();

    // Copies every picture and sound of `source` that can be read, in order, up to the first
    // that cannot (a recording cut off by a crash ends in a fragment written halfway), into
    // `destination` (made or overwritten): an MP4 with its index at the front, nothing encoded
    // again. Nothing on success; otherwise the reason, no file is left at `destination`, and
    // `unreadable` tells whether the fault is the source's: not a single picture of it could
    // be read (rather than the copy not being written).
    static std::optional<QString> makeWhole(
        const QString& source, const QString& destination, bool* unreadable = nullptr);

    QSize size() const { return m_size; }
    // Pictures written so far, and those left out for their stamps.
    qint64 framesWritten() const { return counts().first; }
    qint64 framesLeftOut() const { return counts().second; }

private:
    MovieWriter() = default;
    std::pair<qint64, qint64> counts() const;
    void* m_handle = nullptr;
    QSize m_size;
    QString m_path;
    bool m_fragmented = false;
    mutable std::mutex m_mutex;
};

// Reads a movie's pictures one at a time, in order or by seeking exactly to any of them.
// Blocking; one thread at a time.
class MovieReader {
public:
    struct Frame {
        QImage image; // Format_RGB32, the movie's own size or the size asked for
        double time = 0; // seconds from the start of the file, as its sound counts them
        qint64 index = 0;
    };

    // Pictures are decoded on `threads` threads, several pictures at once (0: as many as the
    // computer has cores). Each thread holds pictures of its own: fewer keep memory down where
    // decoding is not the slow part.
    static std::unique_ptr<MovieReader> open(
        const QString& path, QString* error = nullptr, int threads = 0);
    ~MovieReader();
    MovieReader(const MovieReader&) = delete;
    MovieReader& operator=(const MovieReader&) = delete;

    // Every picture's time, in showing order; its length is the number of pictures.
    const std::vector<double>& frameTimes() const { return m_times; }
    // The indexes of the key frames (where decoding can start), in order.
    std::vector<qint64> keyFrames() const;
    QSize size() const { return m_size; }

    // From now on pictures come out at `size` (stretched to it; an empty size: the movie's own).
    // They are scaled on their way out of the decoder with an area filter when shrinking, so a
    // small picture of a large movie never costs a full-size conversion.
    void setPictureSize(QSize size);
    // Decodes on `threads` threads from now on (0: as many as the machine has, which reads
    // fastest and holds a picture's worth of memory for each), starting again at the first
    // picture. False when no decoder could be made; the reader is then of no more use.
    bool setDecodingThreads(int threads);

    // Picture `index` exactly (counted from 0 in showing order), whatever its key frames.
    std::optional<Frame> frame(qint64 index);
    // The same picture in the movie's own form (4:2:0 at its own size, whatever
    // `setPictureSize` asked), without turning it into RGB.
    std::optional<MoviePicture> picture(qint64 index);
    // The picture that shows at `seconds`: the last one whose time is not after it.
    std::optional<Frame> frameAt(double seconds);

    // The facts of a movie file; nothing, with the reason in `error`, when it cannot be read.
    static std::optional<MovieFacts> probe(const QString& path, QString* error = nullptr);

private:
    MovieReader() = default;
    void* m_handle = nullptr;
    std::vector<double> m_times;
    QSize m_size;
};

// A movie's pictures asked for by time, for playing and scrubbing. Unlike `MovieReader` it reads
// nothing of the file beyond its headers when it opens: the container's own index leads to the
// key frame before a time, and decoding on from there gives the exact picture. Blocking; one
// thread at a time.
class MoviePictures {
public:
    // Nothing, with the reason in `error`, when the file has no picture this computer can read.
    static std::unique_ptr<MoviePictures> open(const QString& path, QString* error = nullptr);
    ~MoviePictures();
    MoviePictures(const MoviePictures&) = delete;
    MoviePictures& operator=(const MoviePictures&) = delete;

    // What the headers say: duration, size (as stored), rate, rotation, sound (`indexAtFront`
    // unset).
    const MovieFacts& facts() const { return m_facts; }

    // From now on pictures come out at `size`, upright (an empty size: the movie's own).
    void setPictureSize(QSize size) { m_pictureSize = size; }

    // The picture that shows at `seconds`, turned upright as the movie says, so it looks as
    // the movie will look once saved: the last one whose time is not after it (the first
    // one before the first picture's time). Its `index` is -1. Reading on from the picture
    // given last is cheap, going back costs a seek. With `same`, a picture that is the one
    // given last is not made again: `*same` is set and nothing is returned.
    std::optional<MovieReader::Frame> pictureAt(double seconds, bool* same = nullptr);

private:
    MoviePictures() = default;
    void* m_handle = nullptr;
    MovieFacts m_facts;
    QSize m_pictureSize;
};

// A movie's sound, decoded in order as interleaved float samples at a rate and number of
// channels of the caller's choosing. Blocking; one thread at a time.
class MovieSound {
public:
    struct Stretch {
        std::vector<float> samples; // interleaved
        double time = 0; // of the first sample, seconds from the start of the file
    };

    // Nothing, with the reason in `error`, for a movie without sound or one that can't be read.
    static std::unique_ptr<MovieSound> open(
        const QString& path, int sampleRate, int channels, QString* error = nullptr);
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // The next stretch starts exactly at `seconds` (or where the sound starts, if later).
    void seek(double seconds);
    // The sound that follows what was read last; nothing at the end.
    std::optional<Stretch> read();

private:
    MovieSound() = default;
    void* m_handle = nullptr;
};

} // namespace ombrel
