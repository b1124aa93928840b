/*
 * Turns library files into small images through two caches and a worker pool. A request from make
 * or load goes to produce, which registers the completion under the file's key, gets the image on
 * a worker and queues deliver on the main thread to call everyone waiting for that key. The memory
 * cache is shared between threads behind a mutex, while the waiting table has no lock and must
 * stay on the main thread. Entries for older versions of a file are not updated; their disk copies
 * remain until tidy removes them.
 */
#include "library/Thumbnails.h"

#include "library/CaptureStore.h"
#include "platform/RasterImages.h"
#include "platform/VideoFrame.h"

#include <QBuffer>
#include <QCache>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>
#include <QImageWriter>
#include <QMutex>
#include <QSaveFile>
#include <QSet>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <vector>

namespace ombrel {

namespace {

struct State {
    QMutex memoryMutex;
    QCache<QString, QImage> memory {Thumbnails::memoryEntries};
    QThreadPool workers;
    QHash<QString, std::vector<Thumbnails::Done>> waiting; // main thread only
    std::atomic<bool> inBackground = true;

    State()
    {
        workers.setMaxThreadCount(4);
        // In milliseconds: a worker idle for 10 seconds ends, and the pool starts another when
        // work arrives.
        workers.setExpiryTimeout(10000);
    }
};

State& state()
{
    static State* instance = [] {
        auto* made = new State; // lives for the process
        // A picture still being read when the application ends would use Qt's image readers
        // while they are torn down: drop the work not yet started and let the rest finish.
        qAddPostRoutine([] {
            instance->workers.clear();
            instance->workers.waitForDone();
        });
        return made;
    }();
    return *instance;
}

std::optional<QImage> fromMemory(const QString& key)
{
    State& s = state();
    QMutexLocker lock(&s.memoryMutex);
    // The image is copied while the lock is held, because an insert on another thread could evict
    // the entry and leave the pointer dangling. The lookup itself also changes the cache, as it
    // marks the entry as recently used.
    if (const QImage* image = s.memory.object(key))
        return *image;
    return std::nullopt;
}

void keepInMemory(const QString& key, const QImage& image)
{
    State& s = state();
    QMutexLocker lock(&s.memoryMutex);
    // Each image costs 1, so the limit counts images, not bytes; beyond 400 the least recently
    // used goes. The cache owns the copy it is given.
    s.memory.insert(key, new QImage(image), 1);
}

void saveToDisk(const QImage& image, const QString& file)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image))
        return;
    // The bytes go to a temporary file that replaces the target on commit, so a reader does not
    // meet half a PNG, and a failed write leaves the target as it was.
    QSaveFile out(file);
    if (out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size())
        out.commit();
}

void deliver(const QString& key, const std::optional<QImage>& image)
{
    // Taken out of the table before the callbacks run: one that asks for the same file again then
    // starts a new request instead of changing the list being walked.
    auto done = state().waiting.take(key);
    for (const Thumbnails::Done& callback : done) {
        if (callback)
            callback(image);
    }
}

} // namespace

QString Thumbnails::key(const QString& path)
{
    const QFileInfo info(path);
    // Only the last extension is dropped: a.b.png in folder d, modified at 5 ms, gives d-a.b-5.
    return info.absoluteDir().dirName() + QLatin1Char('-') + info.completeBaseName()
        + QLatin1Char('-') + QString::number(CaptureStore::modified(path).toMSecsSinceEpoch());
}

QString Thumbnails::cacheFile(const QString& path)
{
    return CaptureStore::folder() + QLatin1Char('/') + folderName + QLatin1Char('/') + key(path)
        + QStringLiteral(".png");
}

std::optional<QImage> Thumbnails::ready(const QString& path)
{
    const QString k = key(path);
    if (auto image = fromMemory(k))
        return image;
    // Built from k instead of through cacheFile, which would look up the modification time a
    // second time.
    QImageReader reader(CaptureStore::folder() + QLatin1Char('/') + folderName + QLatin1Char('/')
        + k + QStringLiteral(".png"));
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    keepInMemory(k, image);
    return image;
}

std::optional<QImage> Thumbnails::inMemory(const QString& path)
{
    return fromMemory(key(path));
}

std::optional<QImage> Thumbnails::shrink(const QString& path)
{
    // Library files may have come from outside: raster pictures only.
    QImageReader reader(path);
    if (!RasterImages::prepare(reader))
        return std::nullopt;
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // A long page shrunk whole is a thread a few pixels wide that reads as an empty tile: its
    // thumbnail is its top, as wide as it is high.
    const bool unturned = reader.transformation() == QImageIOHandler::TransformationNone;
    // Clip and size refer to the picture as stored, before any rotation, so only an unturned file
    // can be cropped while reading. A 1000 x 5000 page is read as its top 1000 x 1000 and then
    // reduced to 480 x 480.
    if (unturned && size.isValid() && size.height() > tallPage * size.width()) {
        reader.setClipRect(QRect(0, 0, size.width(), size.width()));
        size = QSize(size.width(), size.width());
    }
    if (size.isValid() && std::max(size.width(), size.height()) > largestSide) {
        // Decoding at the reduced size is much cheaper for formats that support it; the long
        // side is the same before and after the orientation is applied.
        const double scale = double(largestSide) / std::max(size.width(), size.height());
        // A very flat picture would otherwise round to a height of 0: 4000 x 3 scales by 0.12 to
        // 480 x 0.36, which becomes 480 x 1.
        reader.setScaledSize(QSize(std::max(1, int(std::lround(size.width() * scale))),
            std::max(1, int(std::lround(size.height() * scale)))));
    }
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    // A turned page can be judged only now that the rotation is applied. Stored as 5000 x 1000, it
    // arrives as 96 x 480 and is cut to its top 96 x 96.
    if (!unturned && image.height() > tallPage * image.width())
        image = image.copy(0, 0, image.width(), image.width());
    // Still needed for a picture whose size the reader could not tell beforehand, as that one was
    // decoded at full size.
    if (std::max(image.width(), image.height()) > largestSide)
        image
            = image.scaled(largestSide, largestSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

namespace thumbnails_detail {

// `make`, first trying the disk cache when `cached`.
void produce(const QString& path, Thumbnails::Done done, bool cached)
{
    State& s = state();
    const QString k = Thumbnails::key(path);
    // A key already in the table has work under way, so this request only adds its completion,
    // whatever its own cached flag says.
    auto it = s.waiting.find(k);
    if (it != s.waiting.end()) {
        it->push_back(std::move(done));
        return;
    }
    // Must come before the work starts: without background work, deliver runs before this function
    // returns and would find nobody waiting.
    s.waiting.insert(k, {std::move(done)});
    const QString file = Thumbnails::cacheFile(path);
    auto work = [k, path, file, cached] {
        if (cached) {
            // A missing or unreadable cache file is no error; the thumbnail is made afresh and the
            // file written again.
            QImage kept = QImageReader(file).read();
            if (!kept.isNull()) {
                keepInMemory(k, kept);
                return std::optional<QImage>(kept);
            }
        }
        std::optional<QImage> image = Thumbnails::shrink(path);
        // A failure is put in neither cache, so the next request tries the file again.
        if (image) {
            saveToDisk(*image, file);
            keepInMemory(k, *image);
        }
        return image;
    };
    if (!s.inBackground) {
        deliver(k, work());
        return;
    }
    s.workers.start([k, work] {
        std::optional<QImage> image = work();
        // Queued on the application object so that deliver runs in the main thread's event loop,
        // the only place where the waiting table may be touched.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [k, image] { deliver(k, image); }, Qt::QueuedConnection);
    });
}

} // namespace thumbnails_detail

void Thumbnails::make(const QString& path, Done done)
{
    thumbnails_detail::produce(path, std::move(done), false);
}

void Thumbnails::load(const QString& path, Done done)
{
    thumbnails_detail::produce(path, std::move(done), true);
}

void Thumbnails::makeVideoFrame(const QString& path, Done done)
{
    // Unlike produce, this shares no work between requests for the same file and uses the workers
    // whatever inBackground says.
    state().workers.start([path, done = std::move(done)] {
        std::optional<QImage> frame = VideoFrame::first(path, largestSide);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [frame, done] {
                if (done)
                    done(frame);
            },
            Qt::QueuedConnection);
    });
}

void Thumbnails::tidy(const QStringList& keeping)
{
    QSet<QString> names;
    for (const QString& path : keeping)
        names.insert(key(path) + QStringLiteral(".png"));
    const QString folder = CaptureStore::folder() + QLatin1Char('/') + folderName;
    state().workers.start([names, folder] {
        QDir dir(folder);
        const QStringList entries
            = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : entries) {
            // This removes files only; a subfolder in the listing stays.
            if (!names.contains(name))
                dir.remove(name);
        }
    });
}

void Thumbnails::setInBackground(bool inBackground)
{
    state().inBackground = inBackground;
}

bool Thumbnails::inBackground()
{
    return state().inBackground;
}

void Thumbnails::forgetMemoryForTesting()
{
    // Waiting first keeps a running worker from putting an image back after the cache is cleared.
    waitForWorkers();
    State& s = state();
    QMutexLocker lock(&s.memoryMutex);
    s.memory.clear();
}

void Thumbnails::waitForWorkers()
{
    // On return the pool's work is done, but completions queued on the main thread may still be
    // waiting for its event loop.
    state().workers.waitForDone();
}

} // namespace ombrel
