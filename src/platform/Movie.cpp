/*
 * Puts typed, owning objects in front of the media module's C-like table of functions, which does
 * the actual coding, scaling and reading. The open functions give an object only once the module
 * has returned a handle; later calls pass that handle back, and the destructor closes it. Pictures
 * and stamps hold their handles in shared pointers instead, so they can outlive the reader or
 * scaler that made them. The writer alone takes a lock, because pictures and sound may reach it
 * from two threads.
 */
#include "platform/Movie.h"

#include "modules/media/MediaModule.h"
#include "platform/Modules.h"

#include <algorithm>
#include <chrono>

namespace ombrel {

namespace movie_detail {

const QString unavailable
    = QStringLiteral("Movies can't be made or read: a part of the program is missing.");

// The lookup happens once and its result is kept, even a null one. Methods that need a handle can
// therefore use the table unchecked: a handle can only have come from a table that was loaded.
const modules::MediaModule* media()
{
    return modules::table<modules::MediaModule>();
}

} // namespace movie_detail

// Only the last part of the path and its last dot count: "/a.b/clip.MP4" gives "clip.MP4", then
// "MP4", and is a movie; "clip.mp4.txt" gives "txt" and is not. Without a slash, lastIndexOf gives
// -1, so the name starts at 0.
bool isMovieFileName(const QString& path)
{
    const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) // no extension, or a hidden name's leading dot
        return false;
    const QString extension = name.mid(dot + 1);
    for (const char* movie : {"mp4", "mov", "m4v"}) {
        if (extension.compare(QLatin1String(movie), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

qint64 MediaClock::now()
{
    // steady_clock is the system's monotonic clock on Linux, the one sound devices stamp with.
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::unique_ptr<MovieWriter> MovieWriter::open(const MovieSettings& settings, QString* error)
{
    const auto* media = movie_detail::media();
    if (!media) {
        if (error)
            *error = movie_detail::unavailable;
        return nullptr;
    }
    // Filled in by the module, since the movie's size can differ from the one asked for: odd sides
    // are rounded down.
    QSize size;
    void* handle = media->openMovieWriter(settings, &size, error);
    if (!handle)
        return nullptr;
    std::unique_ptr<MovieWriter> writer(new MovieWriter);
    writer->m_handle = handle;
    writer->m_size = size;
    return writer;
}

// Takes no lock, so calls from other threads must have ended before the writer is destroyed.
MovieWriter::~MovieWriter()
{
    if (m_handle)
        movie_detail::media()->closeMovieWriter(m_handle);
}

std::optional<QString> MovieWriter::addFrame(const QImage& picture, qint64 time)
{
    std::lock_guard lock(m_mutex);
    return movie_detail::media()->addMovieFrame(m_handle, picture, time);
}

std::optional<QString> MovieWriter::addPicture(const MoviePicture& picture, qint64 time)
{
    // Refused before the module is called, so a null picture does not become the failure that
    // sticks to the movie.
    if (picture.isNull())
        return QStringLiteral("There is no picture to add.");
    std::lock_guard lock(m_mutex);
    return movie_detail::media()->addMoviePicture(m_handle, picture.m_handle.get(), time);
}

std::optional<QString> MovieWriter::addSound(const float* samples, int frames, qint64 time)
{
    std::lock_guard lock(m_mutex);
    return movie_detail::media()->addMovieSound(m_handle, samples, frames, time);
}

std::optional<QString> MovieWriter::finish()
{
    std::lock_guard lock(m_mutex);
    return movie_detail::media()->finishMovie(m_handle);
}

// Both numbers are read under one lock and belong together. framesWritten and framesLeftOut each
// call this separately, so pictures may be added between the two.
std::pair<qint64, qint64> MovieWriter::counts() const
{
    std::lock_guard lock(m_mutex);
    std::pair<qint64, qint64> counts {0, 0};
    movie_detail::media()->movieCounts(m_handle, &counts.first, &counts.second);
    return counts;
}

std::unique_ptr<MovieReader> MovieReader::open(const QString& path, QString* error, int threads)
{
    const auto* media = movie_detail::media();
    if (!media) {
        if (error)
            *error = movie_detail::unavailable;
        return nullptr;
    }
    // Made before the handle because the module writes the times and size straight into it. If
    // opening fails, the reader is destroyed with a null handle, which its destructor has to allow
    // for.
    std::unique_ptr<MovieReader> reader(new MovieReader);
    reader->m_handle
        = media->openMovieReader(path, threads, &reader->m_times, &reader->m_size, error);
    if (!reader->m_handle)
        return nullptr;
    return reader;
}

MovieReader::~MovieReader()
{
    if (m_handle)
        movie_detail::media()->closeMovieReader(m_handle);
}

void MovieReader::setPictureSize(QSize size)
{
    movie_detail::media()->setMovieReaderSize(m_handle, size);
}

std::optional<MovieReader::Frame> MovieReader::frame(qint64 index)
{
    return movie_detail::media()->readMovieFrame(m_handle, index);
}

std::optional<MoviePicture> MovieReader::picture(qint64 index)
{
    const auto* media = movie_detail::media();
    MoviePicture picture;
    void* handle = media->readMoviePlanes(m_handle, index, &picture.time, &picture.m_size);
    if (!handle)
        return std::nullopt;
    // The module's own function frees the planes when the last copy goes, on whichever thread that
    // happens. The module is never unloaded, so the function stays valid.
    picture.m_handle = std::shared_ptr<void>(handle, media->freeMoviePicture);
    picture.index = index;
    return picture;
}

std::optional<MovieReader::Frame> MovieReader::frameAt(double seconds)
{
    // Finds the first time after `seconds` and steps back one; the times must be in rising order.
    // With times 0, 0.5 and 1, asking for 0.5 finds position 2 and gives picture 1. Past the last
    // time it gives the last picture, before the first none.
    const auto after = std::upper_bound(m_times.begin(), m_times.end(), seconds);
    if (after == m_times.begin())
        return std::nullopt;
    return frame(qint64(after - m_times.begin()) - 1);
}

// A constructor can't return a reason, so a failure leaves the handle null and view and cut report
// it when called.
MovieScaler::MovieScaler()
{
    if (const auto* media = movie_detail::media())
        m_handle = media->openMovieScaler();
}

MovieScaler::~MovieScaler()
{
    if (m_handle)
        movie_detail::media()->closeMovieScaler(m_handle);
}

std::optional<MoviePicture> MovieScaler::view(const MoviePicture& picture, QRect view, QSize size,
    const std::optional<MovieDisc>& disc, QString* error)
{
    if (!m_handle || picture.isNull()) {
        if (error)
            *error = m_handle ? QStringLiteral("There is no picture to scale.")
                              : movie_detail::unavailable;
        return std::nullopt;
    }
    const auto* media = movie_detail::media();
    // The disc is passed as a pointer into the caller's optional, null when there is none.
    void* handle = media->scaleMoviePicture(
        m_handle, picture.m_handle.get(), view, size, disc ? &*disc : nullptr, error);
    if (!handle)
        return std::nullopt;
    MoviePicture scaled;
    scaled.m_handle = std::shared_ptr<void>(handle, media->freeMoviePicture);
    scaled.m_size = size;
    // The result keeps the source's time and index, so it can be stamped like the picture it came
    // from.
    scaled.time = picture.time;
    scaled.index = picture.index;
    return scaled;
}

MovieStamp MovieStamp::make(const QImage& picture, QPoint at)
{
    const auto* media = movie_detail::media();
    if (!media || picture.isNull())
        return {};
    void* handle = media->prepareMovieStamp(picture, at);
    if (!handle)
        return {};
    MovieStamp stamp;
    stamp.m_handle = std::shared_ptr<void>(handle, media->freeMovieStamp);
    // Kept on this side so that rect() needs no call to the module.
    stamp.m_rect = QRect(at, picture.size());
    return stamp;
}

std::optional<MoviePicture> MovieScaler::cut(const MoviePicture& picture, int rotation, QRect crop,
    const std::vector<const MovieStamp*>& stamps, QString* error)
{
    if (!m_handle || picture.isNull()) {
        if (error)
            *error = m_handle ? QStringLiteral("There is no picture to cut.")
                              : movie_detail::unavailable;
        return std::nullopt;
    }
    // Null stamps are dropped and the order of the rest is kept, as later ones go on top. These
    // are borrowed pointers: the caller's stamps must live until the call returns.
    std::vector<const void*> handles;
    for (const MovieStamp* stamp : stamps) {
        if (stamp && !stamp->isNull())
            handles.push_back(stamp->m_handle.get());
    }
    const auto* media = movie_detail::media();
    MoviePicture made;
    // The module reports the size made, which depends on the rotation and crop.
    void* handle = media->cutMoviePicture(m_handle, picture.m_handle.get(), rotation, crop,
        handles.data(), int(handles.size()), &made.m_size, error);
    if (!handle)
        return std::nullopt;
    made.m_handle = std::shared_ptr<void>(handle, media->freeMoviePicture);
    made.time = picture.time;
    made.index = picture.index;
    return made;
}

std::optional<MovieFacts> MovieReader::probe(const QString& path, QString* error)
{
    const auto* media = movie_detail::media();
    if (!media) {
        if (error)
            *error = movie_detail::unavailable;
        return std::nullopt;
    }
    return media->probeMovie(path, error);
}

std::unique_ptr<MoviePictures> MoviePictures::open(const QString& path, QString* error)
{
    const auto* media = movie_detail::media();
    if (!media) {
        if (error)
            *error = movie_detail::unavailable;
        return nullptr;
    }
    std::unique_ptr<MoviePictures> pictures(new MoviePictures);
    pictures->m_handle = media->openMoviePictures(path, &pictures->m_facts, error);
    if (!pictures->m_handle)
        return nullptr;
    return pictures;
}

MoviePictures::~MoviePictures()
{
    if (m_handle)
        movie_detail::media()->closeMoviePictures(m_handle);
}

std::optional<MovieReader::Frame> MoviePictures::pictureAt(double seconds, bool* same)
{
    // Cleared first, so that a value left from an earlier call can't be taken for this one's
    // answer.
    if (same)
        *same = false;
    // The size goes along with every request, so a change applies from the next picture;
    // MovieReader stores it in its handle instead.
    return movie_detail::media()->readMoviePicture(m_handle, seconds, m_pictureSize, same);
}

std::unique_ptr<MovieSound> MovieSound::open(
    const QString& path, int sampleRate, int channels, QString* error)
{
    const auto* media = movie_detail::media();
    if (!media) {
        if (error)
            *error = movie_detail::unavailable;
        return nullptr;
    }
    std::unique_ptr<MovieSound> sound(new MovieSound);
    sound->m_handle = media->openMovieSound(path, sampleRate, channels, error);
    if (!sound->m_handle)
        return nullptr;
    return sound;
}

MovieSound::~MovieSound()
{
    if (m_handle)
        movie_detail::media()->closeMovieSound(m_handle);
}

void MovieSound::seek(double seconds)
{
    movie_detail::media()->seekMovieSound(m_handle, seconds);
}

std::optional<MovieSound::Stretch> MovieSound::read()
{
    Stretch stretch;
    if (!movie_detail::media()->readMovieSound(m_handle, &stretch.samples, &stretch.time))
        return std::nullopt;
    return stretch;
}

} // namespace ombrel
