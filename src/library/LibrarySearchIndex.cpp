#include "library/LibrarySearchIndex.h"

#include "library/FileTimes.h"

#include "library/CaptureStore.h"
#include "library/DayTitle.h"
#include "library/MarkStore.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace {

QString kindWords(const QString& path, const QString& fileName)
{
    if (CaptureStore::isVideo(path))
        return QStringLiteral("video recording");
    if (fileName.contains(QLatin1String(" Crop_")))
        return QStringLiteral("crop picture screenshot");
    return QStringLiteral("picture screenshot image");
}

// `text` lower-cased as QString::toLower() has it. Plain ASCII, as nearly every name and note
// is, is done here at a fraction of the cost of the Unicode tables.
QString lowered(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80)
            return std::move(text).toLower();
        if (u >= u'A' && u <= u'Z')
            c = QChar(char16_t(u + (u'a' - u'A')));
    }
    return text;
}

} // namespace

namespace librarysearch_detail {

// A marks file as it was looked at: its time and size; -1 when there was none.
struct FileStamp {
    qint64 modifiedMs = -1;
    qint64 size = -1;
    bool exists() const { return modifiedMs >= 0; }
    bool operator==(const FileStamp&) const = default;
};

// What a picture's two possible marks files were when they were looked at, and whether the
// picture another of them names was there.
struct Stamp {
    FileStamp own; // under the picture's folder and base name
    FileStamp flat; // under its base name alone
    int ownerThere = -1; // -1 when no document names another picture
    bool operator==(const Stamp&) const = default;
};

FileStamp stampOf(int folder, const QByteArray& name)
{
    struct stat info;
    if (folder < 0 || name.isEmpty() || ::fstatat(folder, name.constData(), &info, 0) != 0)
        return {};
    return {modifiedMilliseconds(info), qint64(info.st_size)};
}

// What the marks file `name` in the open folder `folder` holds, read in one call where it can
// be, and the file's stamp as it was read: one look fewer than asking for the stamp first, for a
// file that is read anyway. The stamp is the one `stampOf` gives, whatever stands at the name.
FileStamp readMarks(int folder, const QByteArray& name, QByteArray& data)
{
    data.resize(0); // keeps its room for the next file
    if (folder < 0 || name.isEmpty())
        return {};
    // Not waiting for a writer where something other than a file stands at the name.
    const int fd
        = ::openat(folder, name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? FileStamp() : stampOf(folder, name);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return stampOf(folder, name);
    }
    const qint64 size = info.st_size;
    if (S_ISREG(info.st_mode) && size > 0 && size <= MarkStore::largestDocument) {
        // One byte more than the size, so a file that grew meanwhile is read to its end.
        data.resize(size + 1);
        qsizetype filled = 0;
        for (;;) {
            if (filled == data.size()) {
                if (data.size() > MarkStore::largestDocument)
                    break;
                data.resize(std::min<qsizetype>(2 * data.size(), MarkStore::largestDocument + 1));
            }
            const qsizetype asked = data.size() - filled;
            const ssize_t got = ::read(fd, data.data() + filled, size_t(asked));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            filled += got;
            // Less than asked for, and all the file held: its end, without asking again.
            if (got < asked && filled >= size)
                break;
        }
        data.truncate(filled);
    }
    ::close(fd);
    return {modifiedMilliseconds(info), size};
}

// Which folders ".marks" holds, looked at once for a run of pictures of one folder: a listing
// comes newest first, so pictures of one day follow each other. Few pictures have marks in a
// folder (only one whose name another picture of the library has), and most libraries have no
// such folder at all, so the marks files of a picture are rarely looked for there.
class MarksFolders {
public:
    bool has(int marksFolder, const QByteArray& folder)
    {
        if (folder.isEmpty() || marksFolder < 0)
            return false;
        if (folder != m_last) {
            struct stat info;
            m_last = folder;
            m_there = ::fstatat(marksFolder, folder.constData(), &info, 0) == 0
                && S_ISDIR(info.st_mode);
        }
        return m_there;
    }

private:
    QByteArray m_last;
    bool m_there = false;
};

// The texts of a file's day, worked out once a day: files of a listing come newest first, so
// neighbours share their day, and every conversion to local time has the C library look at the
// system's time zone file again (a stat and more system calls each).
class DayTexts {
public:
    explicit DayTexts(const QDateTime& now)
        : m_now(now)
    {
    }

    struct Day {
        QString searchable; // searchableDate()
        QString title; // dayTitle() as of `now`, lower-cased
    };
    const Day& of(const QDateTime& modified)
    {
        const qint64 at = modified.toMSecsSinceEpoch();
        if (at < m_start || at >= m_end) {
            const QDate day = modified.toLocalTime().date();
            m_start = day.startOfDay().toMSecsSinceEpoch();
            m_end = day.addDays(1).startOfDay().toMSecsSinceEpoch();
            m_day = {searchableDate(modified), dayTitle(modified, m_now).toLower()};
        }
        return m_day;
    }

private:
    QDateTime m_now;
    qint64 m_start = 1;
    qint64 m_end = 0;
    Day m_day;
};

} // namespace librarysearch_detail

struct LibrarySearchIndex::Private {
    struct Entry {
        // The picture's marks files inside ".marks", encoded for the system: under its folder
        // and base name (empty for a picture in no folder) and under its base name alone.
        QByteArray ownFolder;
        QByteArray ownMarksName;
        QByteArray flatMarksName;
        QString place; // the picture's place in the library, as documents name it
        // The picture another picture's document names, whose coming and going changes
        // whose that document is; empty when none does.
        QString otherOwner;
        qint64 modifiedMs = 0;
        librarysearch_detail::Stamp marks;
        quint64 checkedRound = 0; // the round in which the marks file was last looked at
        QDate titleDay; // now's day when the title was made
        // Lower-cased: the name, kind words, spelled-out date and marks words; and apart from
        // them the day title, which changes with the clock. Query words hold no blanks, so a
        // word found in either is found in the joined text.
        QString text;
        QString title;
    };
    // Sharded so that the search's workers rarely wait for each other.
    struct Shard {
        QMutex mutex;
        QHash<QString, Entry> entries;
    };
    static constexpr int shardCount = 1024;
    Shard shards[shardCount];
    mutable QMutex readerMutex;
    // Empty: marks files are read through the open ".marks" folder, which costs the first
    // search of a large library least.
    WordsReader reader;
    std::atomic<int> marksReads = 0;
    std::atomic<quint64> round = 1;
    // Entries made or made again, and clears: a look (below) holds while this is unchanged.
    std::atomic<quint64> changes = 0;
    QThreadPool pool;

    // What the last whole search saw: each file of its list in order, with its texts as they
    // were. Keystrokes of one round look at that list or a part of it in the same order (a word
    // typed forward narrows what the last search found), so they find the texts by walking
    // along it, without a lock or a lookup per file.
    struct Look {
        struct Seen {
            QString path;
            QDateTime modified;
            QString text;
            QString title;
        };
        QString root;
        QDate today;
        quint64 round = 0;
        quint64 changes = 0;
        std::vector<Seen> seen;
    };
    mutable QMutex lookMutex;
    std::shared_ptr<const Look> look;

    // The texts of `items` from the last look, when it holds each of them in the same order
    // and nothing has changed since; none otherwise. `keep` holds the look while they are used.
    std::optional<std::vector<const Look::Seen*>> lookedAt(const QString& root,
        const std::vector<CaptureStore::Item>& items, const QDate& today, quint64 inRound,
        std::shared_ptr<const Look>& keep) const
    {
        {
            QMutexLocker lock(&lookMutex);
            keep = look;
        }
        if (!keep || keep->round != inRound || round != inRound || keep->changes != changes
            || keep->today != today || keep->root != root)
            return std::nullopt;
        std::vector<const Look::Seen*> found(items.size());
        size_t next = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const CaptureStore::Item& item = items[i];
            const auto same = [&item](const Look::Seen& seen) {
                // Paths of one listing share their text: most are told equal without reading.
                return (seen.path.constData() == item.path.constData() || seen.path == item.path)
                    && seen.modified == item.modified;
            };
            while (next < keep->seen.size() && !same(keep->seen[next]))
                ++next;
            if (next == keep->seen.size())
                return std::nullopt;
            found[i] = &keep->seen[next++];
        }
        return found;
    }

    // One search's fixed inputs.
    struct Pass {
        int marksFolder = -1; // an open descriptor of ".marks", or -1 when there is none
        QString root;
        QDate today;
        WordsReader read;
        quint64 round = 0; // marks files looked at in this round are trusted; 0 trusts none

        // Whether anything is at a place of the library.
        bool exists(const QString& place) const
        {
            struct stat info;
            return ::lstat(QFile::encodeName(root + QLatin1Char('/') + place).constData(), &info)
                == 0;
        }
    };

    // What one worker of a search keeps while it goes through its files.
    struct Worker {
        explicit Worker(const QDateTime& now)
            : days(now)
        {
        }
        librarysearch_detail::DayTexts days;
        librarysearch_detail::MarksFolders folders;
        QByteArray document; // the marks document last read
        quint64 remade = 0; // entries made or made again
    };

    // The words of the picture's marks: of its document under its folder and base name when
    // that is its own, else of the one under its base name when that is, as the marks store
    // finds them for search. Sets `marks` to the stamps of the files as they were read, and
    // notes in it whether a document names another picture.
    QString marksWords(Entry& entry, librarysearch_detail::Stamp& marks, const Pass& pass,
        bool ownFolderThere, QByteArray& document)
    {
        using librarysearch_detail::FileStamp;
        entry.otherOwner.clear();
        marks = {};
        const auto exists = [&pass](const QString& place) { return pass.exists(place); };
        const auto wordsOf
            = [&](const QByteArray& name, FileStamp& stamp) -> std::optional<QString> {
            stamp = librarysearch_detail::readMarks(pass.marksFolder, name, document);
            if (!stamp.exists())
                return std::nullopt;
            ++marksReads;
            std::optional<QString> owner;
            const QString words = MarkStore::wordsOfData(document, &owner);
            if (owner && *owner != entry.place) {
                entry.otherOwner = *owner;
                marks.ownerThere = exists(*owner);
            }
            if (!MarkStore::belongsTo(owner, entry.place, exists))
                return std::nullopt;
            return pass.read
                ? pass.read(pass.root + QStringLiteral("/.marks/") + QFile::decodeName(name))
                : words;
        };
        if (ownFolderThere) {
            if (std::optional<QString> words = wordsOf(entry.ownMarksName, marks.own)) {
                marks.flat = librarysearch_detail::stampOf(pass.marksFolder, entry.flatMarksName);
                return *words;
            }
        }
        return wordsOf(entry.flatMarksName, marks.flat).value_or(QString());
    }

    Shard& shardOf(const QString& path) { return shards[qHash(path) % shardCount]; }
    WordsReader currentReader() const
    {
        QMutexLocker lock(&readerMutex);
        return reader;
    }
    // Brings the entry of `path` up to date and calls `use` with its text, under its lock.
    template <typename Use>
    auto withText(
        const QString& path, const QDateTime& modified, const Pass& pass, Worker& worker, Use use)
    {
        const qint64 modifiedMs = modified.toMSecsSinceEpoch();
        Shard& shard = shardOf(path);
        QMutexLocker lock(&shard.mutex);
        auto it = shard.entries.find(path);
        if (it == shard.entries.end()) {
            it = shard.entries.insert(path, {});
            const QString place = MarkStore::place(pass.root, path);
            const qsizetype slash = place.lastIndexOf(QLatin1Char('/'));
            const QString base = MarkStore::baseName(path);
            if (slash > 0) {
                it->ownFolder = QFile::encodeName(place.left(slash));
                it->ownMarksName
                    = it->ownFolder + '/' + QFile::encodeName(base) + QByteArrayLiteral(".json");
            }
            it->flatMarksName = QFile::encodeName(base + QStringLiteral(".json"));
            it->place = place;
        }
        Entry& entry = *it;
        // A picture's marks are looked for in its folder only when ".marks" holds that folder.
        const auto ownFolderThere
            = [&] { return worker.folders.has(pass.marksFolder, entry.ownFolder); };
        // An entry never made reads its marks files below, which stamps them as it goes.
        const bool made = entry.checkedRound != 0;
        librarysearch_detail::Stamp marks;
        if (pass.round != 0 && entry.checkedRound == pass.round) {
            marks = entry.marks;
        } else {
            if (made) {
                if (ownFolderThere())
                    marks.own = librarysearch_detail::stampOf(pass.marksFolder, entry.ownMarksName);
                marks.flat = librarysearch_detail::stampOf(pass.marksFolder, entry.flatMarksName);
                if (!entry.otherOwner.isEmpty())
                    marks.ownerThere = pass.exists(entry.otherOwner);
            }
            entry.checkedRound = pass.round == 0 ? round.load() : pass.round;
        }

        if (!made || entry.modifiedMs != modifiedMs || !(entry.marks == marks)) {
            entry.modifiedMs = modifiedMs;
            entry.titleDay = QDate();
            const QString fileName = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
            QStringList parts {
                fileName, kindWords(path, fileName), worker.days.of(modified).searchable};
            parts << marksWords(entry, marks, pass, ownFolderThere(), worker.document);
            entry.marks = marks;
            entry.text = lowered(parts.join(QLatin1Char(' ')));
            ++changes;
            ++worker.remade;
        }
        if (entry.titleDay != pass.today) {
            entry.titleDay = pass.today;
            entry.title = worker.days.of(modified).title;
        }
        return use(entry.text, entry.title);
    }

    // Calls `work` over [0, count) in pieces. Small lists are quicker on the caller's thread;
    // large ones are split over the pool.
    template <typename Work> void inChunks(size_t count, Work& work)
    {
        constexpr size_t chunk = 1024;
        if (count <= chunk) {
            work(0, count);
            return;
        }
        // The caller and the pool's idle threads take chunks in turn until none is left.
        std::atomic<size_t> next {0};
        auto takeChunks = [&] {
            for (size_t begin = next.fetch_add(chunk); begin < count; begin = next.fetch_add(chunk))
                work(begin, std::min(count, begin + chunk));
        };
        QSemaphore finished;
        int helpers = 0;
        const size_t chunks = (count + chunk - 1) / chunk;
        while (size_t(helpers) + 1 < chunks && pool.tryStart([&] {
            takeChunks();
            finished.release();
        }))
            ++helpers;
        takeChunks();
        finished.acquire(helpers);
    }

    Pass begin(const QString& root, const QDateTime& now) const
    {
        Pass pass;
        pass.marksFolder = ::open(QFile::encodeName(root + QStringLiteral("/.marks")).constData(),
            O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        pass.root = root;
        pass.today = now.toLocalTime().date();
        pass.read = currentReader();
        return pass;
    }
    static void end(Pass& pass)
    {
        if (pass.marksFolder >= 0)
            ::close(pass.marksFolder);
        pass.marksFolder = -1;
    }
};

LibrarySearchIndex& LibrarySearchIndex::shared()
{
    static LibrarySearchIndex index;
    return index;
}

LibrarySearchIndex::LibrarySearchIndex()
    : d(new Private)
{
    d->pool.setMaxThreadCount(std::max(2, std::min(4, QThread::idealThreadCount())));
    d->pool.setExpiryTimeout(5000);
}

QString LibrarySearchIndex::text(
    const QString& path, const QDateTime& modified, const QDateTime& now)
{
    return text(CaptureStore::folder(), path, modified, now);
}

QString LibrarySearchIndex::text(
    const QString& root, const QString& path, const QDateTime& modified, const QDateTime& now)
{
    Private::Pass pass = d->begin(root, now);
    Private::Worker worker(now);
    QString text = d->withText(path, modified, pass, worker,
        [](const QString& text, const QString& title) { return text + QLatin1Char(' ') + title; });
    Private::end(pass);
    return text;
}

void LibrarySearchIndex::startRound()
{
    ++d->round;
}

std::vector<char> LibrarySearchIndex::matches(const QString& root,
    const std::vector<CaptureStore::Item>& items, const QStringList& words, const QDateTime& now,
    bool withinRound)
{
    std::vector<char> result(items.size(), 0);
    // The longest words first: they are the likeliest to rule a file out early.
    QStringList ordered = words;
    std::stable_sort(ordered.begin(), ordered.end(),
        [](const QString& a, const QString& b) { return a.size() > b.size(); });
    const auto matching = [&ordered](const QString& text, const QString& title) {
        return std::all_of(ordered.begin(), ordered.end(),
            [&](const QString& word) { return text.contains(word) || title.contains(word); });
    };
    const QDate today = now.toLocalTime().date();
    const quint64 inRound = d->round;
    std::shared_ptr<const Private::Look> kept;
    if (withinRound) {
        if (const auto seen = d->lookedAt(root, items, today, inRound, kept)) {
            auto match = [&](size_t begin, size_t end) {
                for (size_t i = begin; i < end; ++i)
                    result[i] = matching((*seen)[i]->text, (*seen)[i]->title);
            };
            d->inChunks(items.size(), match);
            return result;
        }
    }

    Private::Pass pass = d->begin(root, now);
    if (withinRound)
        pass.round = inRound;
    const quint64 changesBefore = d->changes;
    std::atomic<quint64> remade = 0;
    auto look = std::make_shared<Private::Look>();
    look->seen.resize(items.size());
    auto work = [&](size_t begin, size_t end) {
        Private::Worker worker(now);
        for (size_t i = begin; i < end; ++i) {
            result[i] = d->withText(items[i].path, items[i].modified, pass, worker,
                [&](const QString& text, const QString& title) {
                    look->seen[i] = {items[i].path, items[i].modified, text, title};
                    return matching(text, title);
                });
        }
        remade += worker.remade;
    };
    d->inChunks(items.size(), work);
    Private::end(pass);

    // Kept for the keystrokes that follow, unless another search changed entries meanwhile:
    // only this one's own changes are in what it saw.
    look->root = root;
    look->today = today;
    look->round = inRound;
    look->changes = d->changes;
    if (look->changes == changesBefore + remade) {
        QMutexLocker lock(&d->lookMutex);
        d->look = std::move(look);
    }
    return result;
}

void LibrarySearchIndex::setWordsReader(WordsReader reader)
{
    {
        QMutexLocker lock(&d->readerMutex);
        d->reader = std::move(reader);
    }
    clear();
}

void LibrarySearchIndex::clear()
{
    for (Private::Shard& shard : d->shards) {
        QMutexLocker lock(&shard.mutex);
        shard.entries.clear();
    }
    ++d->changes;
    {
        QMutexLocker lock(&d->lookMutex);
        d->look.reset();
    }
    d->marksReads = 0;
}

int LibrarySearchIndex::marksReads() const
{
    return d->marksReads;
}

} // namespace ombrel
