/*
 * Defines the table of function pointers through which the program calls the FFmpeg code, and
 * declares the functions that fill it. Types cross the border as ordinary Qt and standard values,
 * so both sides must be built with matching definitions of them. Objects with state cross as
 * `void*`: an open entry makes one, the entries of its group take it, and its close or free entry
 * ends it. Nothing checks a handle's kind.
 */
#pragma once

#include "platform/GifWriter.h"
#include "platform/MediaAudio.h"
#include "platform/Movie.h"

#include <QImage>

#include <cstddef>

namespace ombrel::modules {

// FFmpeg's libraries: sound tracks read and written, the first frame of a movie, movies written,
// read and probed. What `MediaAudio`, `VideoFrame`, `MovieWriter` and `MovieReader` do, loaded on
// their first use. Writers and readers cross the table as opaque handles.
struct MediaModule {
    static constexpr const char* moduleName = "ombrel-media";
    // Must equal the name of the exported function in MediaModule.cpp; as it is a string, the
    // compiler does not notice when only one of them is renamed.
    static constexpr const char* entryName = "ombrel_media_table";

    // Filled in when the module is compiled, so it records the layout the module was built with.
    // As the first field it stays at offset zero when entries are added after it.
    std::size_t size = sizeof(MediaModule);
    // An empty result is success here and a text is the reason for failure; in `duration` and
    // `speechSamples` empty means failure.
    std::optional<QString> (*exportSpeechTrack)(
        const QString& source, const QString& destination, std::optional<MediaAudio::Range> range)
        = nullptr;
    // Seconds; 0 if the file opens but states no length.
    std::optional<double> (*duration)(const QString& path) = nullptr;
    std::optional<std::vector<qint16>> (*speechSamples)(const QString& path, QString* error)
        = nullptr;
    std::optional<QImage> (*firstVideoFrame)(const QString& path, int largestSide) = nullptr;

    void* (*openMovieWriter)(const MovieSettings& settings, QSize* size, QString* error) = nullptr;
    std::optional<QString> (*addMovieFrame)(void* writer, const QImage& picture, qint64 time)
        = nullptr;
    std::optional<QString> (*addMovieSound)(
        void* writer, const float* samples, int frames, qint64 time)
        = nullptr;
    std::optional<QString> (*finishMovie)(void* writer) = nullptr;
    void (*movieCounts)(const void* writer, qint64* written, qint64* leftOut) = nullptr;
    void (*closeMovieWriter)(void* writer) = nullptr;

    void* (*openMovieReader)(
        const QString& path, int threads, std::vector<double>* times, QSize* size, QString* error)
        = nullptr;
    std::optional<MovieReader::Frame> (*readMovieFrame)(void* reader, qint64 index) = nullptr;
    void (*closeMovieReader)(void* reader) = nullptr;
    std::optional<MovieFacts> (*probeMovie)(const QString& path, QString* error) = nullptr;
    void (*setMovieReaderSize)(void* reader, QSize size) = nullptr;

    GifWriter::Outcome (*writeMovieGif)(const GifSettings& settings, const GifMovie& movie)
        = nullptr;

    // Null on failure, with the reason in `error` if that is given. `facts` is required and is
    // filled only on success.
    void* (*openMoviePictures)(const QString& path, MovieFacts* facts, QString* error) = nullptr;
    // Gives the last picture not after `seconds`, or the first one for earlier times. With `same`
    // given, a picture already handed out comes back empty with `*same` true, even if `size` has
    // changed; without it the picture is made again. `*same` is left unwritten when `seconds` is
    // not finite or no picture can be shown, so set it beforehand.
    std::optional<MovieReader::Frame> (*readMoviePicture)(
        void* pictures, double seconds, QSize size, bool* same)
        = nullptr;
    void (*closeMoviePictures)(void* pictures) = nullptr;
    void* (*openMovieSound)(const QString& path, int sampleRate, int channels, QString* error)
        = nullptr;
    // Appends interleaved floats without clearing `samples`, and puts the time of the first one
    // added in `time`. False means the sound is over and nothing was added.
    bool (*readMovieSound)(void* sound, std::vector<float>* samples, double* time) = nullptr;
    void (*seekMovieSound)(void* sound, double seconds) = nullptr;
    void (*closeMovieSound)(void* sound) = nullptr;
    // Pictures in a movie's own 4:2:0 form, each an opaque handle freed with `freeMoviePicture`.
    void* (*readMoviePlanes)(void* reader, qint64 index, double* time, QSize* size) = nullptr;
    void (*freeMoviePicture)(void* picture) = nullptr;
    std::optional<QString> (*addMoviePicture)(void* writer, const void* picture, qint64 time)
        = nullptr;
    void* (*openMovieScaler)() = nullptr;
    void* (*scaleMoviePicture)(void* scaler, const void* picture, QRect view, QSize size,
        const MovieDisc* disc, QString* error)
        = nullptr;
    void (*closeMovieScaler)(void* scaler) = nullptr;
    void* (*prepareMovieStamp)(const QImage& picture, QPoint at) = nullptr;
    void (*freeMovieStamp)(void* stamp) = nullptr;
    void* (*cutMoviePicture)(void* scaler, const void* picture, int rotation, QRect crop,
        const void* const* stamps, int count, QSize* size, QString* error)
        = nullptr;
};

} // namespace ombrel::modules

// Inside the module.
namespace ombrel::media {

// These signatures must match the table's pointers exactly, or the table in MediaModule.cpp no
// longer compiles. A new function needs a field above, a declaration here and an entry there.
std::optional<QString> exportSpeechTrack(
    const QString& source, const QString& destination, std::optional<MediaAudio::Range> range);
std::optional<double> duration(const QString& path);
std::optional<std::vector<qint16>> speechSamples(const QString& path, QString* error);
std::optional<QImage> firstVideoFrame(const QString& path, int largestSide);

void* openMovieWriter(const MovieSettings& settings, QSize* size, QString* error);
std::optional<QString> addMovieFrame(void* writer, const QImage& picture, qint64 time);
std::optional<QString> addMovieSound(void* writer, const float* samples, int frames, qint64 time);
std::optional<QString> finishMovie(void* writer);
void movieCounts(const void* writer, qint64* written, qint64* leftOut);
void closeMovieWriter(void* writer);

void* openMovieReader(
    const QString& path, int threads, std::vector<double>* times, QSize* size, QString* error);
std::optional<MovieReader::Frame> readMovieFrame(void* reader, qint64 index);
void closeMovieReader(void* reader);
std::optional<MovieFacts> probeMovie(const QString& path, QString* error);
void setMovieReaderSize(void* reader, QSize size);

GifWriter::Outcome writeMovieGif(const GifSettings& settings, const GifMovie& movie);

void* openMoviePictures(const QString& path, MovieFacts* facts, QString* error);
std::optional<MovieReader::Frame> readMoviePicture(
    void* pictures, double seconds, QSize size, bool* same);
// Deletes the handle, which must not be used again; null is accepted.
void closeMoviePictures(void* pictures);
// A rate of zero or less, or fewer than one channel, is refused with null before the file is
// opened.
void* openMovieSound(const QString& path, int sampleRate, int channels, QString* error);
bool readMovieSound(void* sound, std::vector<float>* samples, double* time);
// A time that is not finite goes to the start. Sound before the time sought is dropped: after a
// seek to 2.0 s, a stretch starting at 1.9 s loses its first 4800 samples a channel at 48000 Hz.
void seekMovieSound(void* sound, double seconds);
void closeMovieSound(void* sound);
void* readMoviePlanes(void* reader, qint64 index, double* time, QSize* size);
void freeMoviePicture(void* picture);
std::optional<QString> addMoviePicture(void* writer, const void* picture, qint64 time);
void* openMovieScaler();
void* scaleMoviePicture(void* scaler, const void* picture, QRect view, QSize size,
    const MovieDisc* disc, QString* error);
void closeMovieScaler(void* scaler);
void* prepareMovieStamp(const QImage& picture, QPoint at);
void freeMovieStamp(void* stamp);
void* cutMoviePicture(void* scaler, const void* picture, int rotation, QRect crop,
    const void* const* stamps, int count, QSize* size, QString* error);

} // namespace ombrel::media
