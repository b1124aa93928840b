/*
 * Keeps a library of media files in day folders under one root directory, with no index of its
 * own: listings are built by walking the disk each time. A new path is first reserved in a
 * process-wide set under a mutex, then the caller writes the file, for instance through save,
 * which replaces the target in one step. Files that already exist elsewhere come in through a
 * no-replace move, which restore and the day sorting share. Listing feeds the recent, age and
 * search queries, all working on paths with UTC dates. Operations that change files end by posting
 * one notice, so views know to read again.
 */
#include "library/CaptureStore.h"
#include "library/FileTimes.h"

#include "library/LibrarySearchIndex.h"
#include "platform/Defaults.h"
#include "platform/Movie.h"
#include "platform/Notifications.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace {

// Guards configuredFolder, where an empty string means the default root is in use.
QMutex folderMutex;
QString configuredFolder;

// Paths handed out by the naming step; reached from the main thread and from export workers.
QMutex promisedMutex;
// Holds exact path strings. A name stays here after its file is written, so deleting the file does
// not free the name; releaseName has to do that.
QSet<QString> promisedNames;

// Spelled in lower case without the dot, so callers lower-case a name's extension before looking
// it up.
const QSet<QString>& knownExtensions()
{
    static const QSet<QString> extensions {
        "png", "jpg", "jpeg", "heic", "gif", "tiff", "mp4", "mov", "m4v", "pdf"};
    return extensions;
}

QString extensionOf(const QString& name)
{
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    const int slash = name.lastIndexOf(QLatin1Char('/'));
    // In "a.png" the dot is at 1 and the slash at -1, so 1 > 0 and the result is "png". In ".png"
    // the dot is at 0, which is not above 0, so there is no extension. A dot in a folder name, as
    // in "d.x/file", lies before the slash and is ignored too.
    if (dot <= slash + 1) // no dot, or a leading dot of a hidden name
        return {};
    return name.mid(dot + 1);
}

// Any item at `path`, a dangling link included.
bool itemExists(const QString& path)
{
    struct stat info;
    // Uses lstat so a link counts by itself; stat would report a dangling link as absent and its
    // name as free.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

QString todayFolder()
{
    return CaptureStore::folder() + QLatin1Char('/')
        + CaptureStore::dateFolderName(QDateTime::currentDateTime());
}

// Moves a file without ever replacing what is at `to`. Across file systems it copies, keeps
// the modification time and removes the original; a copy whose original cannot be removed is
// taken back, so the file is never in two places.
bool moveNoReplace(const QString& from, const QString& to, QString* error)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
        == 0)
        return true;
    // Saved at once, because the calls below may overwrite errno before it is examined.
    const int failure = errno;
    if (failure == EINVAL || failure == ENOSYS) {
        // A file system without the no-replace flag: link then unlink never replaces either.
        if (::link(source.constData(), target.constData()) == 0) {
            ::unlink(source.constData());
            return true;
        }
    }
    // Only a move across file systems or an unsupported flag is worth a copy. Other errors, such
    // as a taken name, end here with the system's message.
    if (failure != EXDEV && failure != EINVAL && failure != ENOSYS) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(failure));
        return false;
    }
    QFile original(from);
    // Read before the copy, since the original is gone by the time the date is put back. Listing
    // order and day folders depend on this date.
    const QDateTime modified = QFileInfo(from).lastModified();
    if (!original.copy(to)) {
        if (error)
            *error = original.errorString();
        return false;
    }
    if (!original.remove()) {
        if (error)
            *error = original.errorString();
        QFile::remove(to);
        return false;
    }
    // The file is already moved at this point, so failing to set the date does not turn the move
    // into a failure.
    QFile copy(to);
    if (copy.open(QIODevice::ReadWrite))
        copy.setFileTime(modified, QFileDevice::FileModificationTime);
    return true;
}

// Tries _V1, _V2 and so on until a name is neither promised nor on disk. The lock is held from the
// check to the insertion, so two threads cannot both find the same name free. Callers work out the
// folder first, so folderMutex is not held together with this one.
QString nextVersionIn(const QString& baseName, const QString& extension, const QString& folder)
{
    QMutexLocker lock(&promisedMutex);
    QDir().mkpath(folder);
    const QString suffix = extension.isEmpty() ? QString() : QLatin1Char('.') + extension;
    for (int n = 1;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + baseName + QStringLiteral("_V")
            + QString::number(n) + suffix;
        if (promisedNames.contains(candidate) || itemExists(candidate))
            continue;
        promisedNames.insert(candidate);
        return candidate;
    }
}

// Walks the library depth first, skipping hidden names and never entering hidden folders.
void walk(const QByteArray& directory, const QString& prefix, std::vector<CaptureStore::Item>& out)
{
    DIR* dir = ::opendir(directory.constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir);
    // Subfolders are collected and entered only after closedir, so one directory handle is open at
    // a time however deep the tree goes.
    std::vector<std::pair<QByteArray, QString>> subfolders;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        const QString name = QFile::decodeName(entry->d_name);
        struct stat info;
        // Flag 0 follows links, so a link to a picture gets the date of the picture. When the call
        // fails, as for a dangling link, the type comes from the directory entry and the date
        // becomes distantPast().
        const bool statted = ::fstatat(fd, entry->d_name, &info, 0) == 0;
        const bool isDirectory = statted ? S_ISDIR(info.st_mode) : entry->d_type == DT_DIR;
        if (isDirectory) {
            subfolders.emplace_back(directory + '/' + entry->d_name, prefix + name + '/');
            continue;
        }
        if (!knownExtensions().contains(extensionOf(name).toLower()))
            continue;
        out.push_back({prefix + name,
            statted ? QDateTime::fromMSecsSinceEpoch(modifiedMilliseconds(info), Qt::UTC)
                    : CaptureStore::distantPast()});
    }
    ::closedir(dir);
    for (const auto& [path, subPrefix] : subfolders)
        walk(path, subPrefix, out);
}

} // namespace

QString CaptureStore::rawValue(FileKind kind)
{
    switch (kind) {
    case FileKind::video:
        return QStringLiteral("Video");
    case FileKind::image:
        return QStringLiteral("Image");
    case FileKind::crop:
        return QStringLiteral("Crop");
    }
    return {};
}

std::optional<CaptureStore::FileKind> CaptureStore::fileKind(const QString& rawValue)
{
    // Goes through rawValue so each word is spelled in one place; the match is case-sensitive, and
    // "video" gives nothing.
    for (FileKind kind : {FileKind::video, FileKind::image, FileKind::crop}) {
        if (CaptureStore::rawValue(kind) == rawValue)
            return kind;
    }
    return std::nullopt;
}

QString CaptureStore::fileExtension(FileKind kind)
{
    return kind == FileKind::video ? QStringLiteral("mp4") : QStringLiteral("png");
}

QString CaptureStore::folder()
{
    QMutexLocker lock(&folderMutex);
    if (!configuredFolder.isEmpty())
        return configuredFolder;
    QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (pictures.isEmpty())
        pictures = QDir::homePath() + QStringLiteral("/Pictures");
    return QDir::cleanPath(pictures + QStringLiteral("/Ombrel Capture"));
}

void CaptureStore::setFolder(const QString& path)
{
    // The path is cleaned so that a trailing slash does not double when "/" is appended; promised
    // names are compared as plain strings.
    QMutexLocker lock(&folderMutex);
    configuredFolder = path.isEmpty() ? QString() : QDir::cleanPath(path);
}

QString CaptureStore::baseName(FileKind kind, const QDateTime& date)
{
    // Hour, minute, day, month, year in local time: 14:05 on 9 March 2024 gives "Ombrel Capture
    // Image_140509032024". There are no seconds, so captures within one minute share this base and
    // differ by their _V number. The C locale keeps the digits the same whatever the user's
    // language.
    return QStringLiteral("Ombrel Capture ") + rawValue(kind) + QLatin1Char('_')
        + QLocale::c().toString(date.toLocalTime(), QStringLiteral("HHmmddMMyyyy"));
}

QString CaptureStore::dateFolderName(const QDateTime& date)
{
    // Years first, so sorting the folder names as text also sorts them by day.
    return QLocale::c().toString(date.toLocalTime(), QStringLiteral("yyyy-MM-dd"));
}

QString CaptureStore::newFileURL(bool cropped)
{
    // Read once for both the name and the folder, so a capture at midnight cannot carry one day in
    // its name and land in another's folder.
    const QDateTime now = QDateTime::currentDateTime();
    return nextVersionIn(baseName(cropped ? FileKind::crop : FileKind::image, now),
        QStringLiteral("png"), folder() + QLatin1Char('/') + dateFolderName(now));
}

QString CaptureStore::newRecordingURL()
{
    const QDateTime now = QDateTime::currentDateTime();
    return nextVersionIn(baseName(FileKind::video, now), QStringLiteral("mp4"),
        folder() + QLatin1Char('/') + dateFolderName(now));
}

QString CaptureStore::nextVersion(const QString& baseName, const QString& extension)
{
    return nextVersionIn(baseName, extension, todayFolder());
}

// "Shot_V3.png" becomes base "Shot", and the count starts again at 1. With V1 to V3 on disk the
// result is "Shot_V4.png"; with V2 missing and never promised, it is "Shot_V2.png".
QString CaptureStore::nextVersion(const QString& after)
{
    static const QRegularExpression versionSuffix(QStringLiteral("_V[0-9]+$"));
    const QFileInfo info(after);
    QString base = info.completeBaseName();
    const QRegularExpressionMatch match = versionSuffix.match(base);
    if (match.hasMatch())
        base.truncate(match.capturedStart());
    return nextVersionIn(base, info.suffix(), info.absolutePath());
}

void CaptureStore::releaseName(const QString& path)
{
    // The same lock covers the check and the removal, so no other thread can be naming files in
    // between.
    QMutexLocker lock(&promisedMutex);
    if (!itemExists(path))
        promisedNames.remove(path);
}

bool CaptureStore::claimName(const QString& path)
{
    // Checks and reserves under one lock, as nextVersionIn does, so the two cannot hand out the
    // same path.
    QMutexLocker lock(&promisedMutex);
    if (promisedNames.contains(path) || itemExists(path))
        return false;
    promisedNames.insert(path);
    return true;
}

bool CaptureStore::save(const QByteArray& data, const QString& path, FileProblem* problem)
{
    const QString folder = QFileInfo(path).absolutePath();
    QSaveFile file(path);
    // The order matters: the folder must exist before QSaveFile can open its temporary file there,
    // and a short write must stop before commit. Until commit succeeds, whatever was at the path
    // stays as it was.
    if (QDir().mkpath(folder) && file.open(QIODevice::WriteOnly) && file.write(data) == data.size()
        && file.commit()) {
        noteChange();
        return true;
    }
    if (problem)
        *problem = FileProblem::ofFailedWrite(file, folder, data.size());
    return false;
}

QString CaptureStore::couldNotSave(const FileProblem& problem)
{
    const QString place = FileProblem::shown(problem.path);
    switch (problem.cause) {
    case FileProblem::Cause::diskFull:
        return QStringLiteral("Couldn't save the picture. Your disk may be full. Free up some "
                              "space, then try again.");
    case FileProblem::Cause::notWritable:
        return QStringLiteral("Couldn't save the picture. The folder “%1” isn't writable.")
            .arg(place);
    case FileProblem::Cause::notAFolder:
        return QStringLiteral("Couldn't save the picture. “%1” is a file, not a folder.")
            .arg(place);
    case FileProblem::Cause::other:
        break;
    }
    // Only the "other" cause gets here. The detail is trimmed and given a full stop if it lacks
    // one, so "Device lost" and "Device lost." read the same.
    QString detail = problem.detail.trimmed();
    if (detail.isEmpty())
        detail = QStringLiteral("Something went wrong writing in “%1”").arg(place);
    if (!detail.endsWith(QLatin1Char('.')))
        detail += QLatin1Char('.');
    return QStringLiteral("Couldn't save the picture. ") + detail;
}

std::optional<QString> CaptureStore::adopt(const QString& path, QString* error)
{
    const QString day = todayFolder();
    if (!QDir().mkpath(day)) {
        if (error)
            *error = QStringLiteral("Couldn't make the folder %1.").arg(day);
        return std::nullopt;
    }
    const QFileInfo info(path);
    if (!info.exists()) {
        if (error)
            *error = QStringLiteral("The file %1 is not there.").arg(path);
        return std::nullopt;
    }
    // The complete base name keeps inner dots: "shot.v1.png" is retried as "shot.v1 2.png".
    const QString stem = info.completeBaseName();
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString destination = day + QLatin1Char('/') + info.fileName();
    // Each try is a no-replace move, so a name taken meanwhile by another writer moves us on.
    for (int n = 2;; ++n) {
        if (!itemExists(destination)) {
            QString reason;
            if (moveNoReplace(path, destination, &reason))
                break;
            // If both files exist after a failed move, someone took the name first and the next
            // number is tried. Otherwise a new name would not help, so the loop ends with the
            // reason.
            if (itemExists(destination) && itemExists(path)) {
                // Lost a race for the name: try the next.
            } else {
                if (error)
                    *error = reason;
                return std::nullopt;
            }
        }
        destination
            = day + QLatin1Char('/') + stem + QLatin1Char(' ') + QString::number(n) + suffix;
    }
    noteChange();
    return destination;
}

int CaptureStore::sortIntoDateFolders()
{
    const QString root = folder();
    QDir rootDir(root);
    if (!rootDir.exists())
        return 0;
    // Looks at direct children only, so files already in day folders are not touched. Hidden names
    // are not listed.
    const QFileInfoList children
        = rootDir.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::System);
    int moved = 0;
    for (const QFileInfo& child : children) {
        if (!knownExtensions().contains(child.suffix().toLower()))
            continue;
        // A folder can carry a name such as "trip.png", so the extension alone does not make it a
        // picture.
        if (child.isDir())
            continue;
        QDateTime date = child.lastModified();
        if (!date.isValid())
            date = QDateTime::currentDateTime();
        const QString day = root + QLatin1Char('/') + dateFolderName(date);
        QDir().mkpath(day);
        const QString destination = day + QLatin1Char('/') + child.fileName();
        // A file whose name is taken in its day folder stays loose in the root; it is not renamed
        // as adopt would do.
        if (itemExists(destination))
            continue;
        if (moveNoReplace(child.absoluteFilePath(), destination, nullptr))
            ++moved;
    }
    // One notice covers the whole batch, and none is sent when nothing moved.
    if (moved > 0)
        noteChange();
    return moved;
}

void CaptureStore::noteChange()
{
    Notifications::post(didChange);
}

std::vector<CaptureStore::Item> CaptureStore::listing()
{
    const QString root = folder();
    std::vector<Item> items;
    items.reserve(1024);
    walk(QFile::encodeName(root), root + QLatin1Char('/'), items);
    // Newest first; the stable sort leaves files with equal times in the order the walk found
    // them.
    std::stable_sort(items.begin(), items.end(),
        [](const Item& a, const Item& b) { return a.modified > b.modified; });
    return items;
}

QStringList CaptureStore::all()
{
    QStringList paths;
    const std::vector<Item> items = listing();
    paths.reserve(qsizetype(items.size()));
    for (const Item& item : items)
        paths.append(item.path);
    return paths;
}

QStringList CaptureStore::recent()
{
    return all().mid(0, 30);
}

QDateTime CaptureStore::modified(const QString& path)
{
    struct stat info;
    // Follows links as the walk does, so a file has the same date here and in a listing.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return distantPast();
    return QDateTime::fromMSecsSinceEpoch(modifiedMilliseconds(info), Qt::UTC);
}

// Stands in for a date that could not be read. It puts such a file at the end of a newest-first
// list and makes older() count it as old.
QDateTime CaptureStore::distantPast()
{
    // 1 January of the year 1, midnight UTC.
    return QDateTime::fromMSecsSinceEpoch(Q_INT64_C(-62135596800000), Qt::UTC);
}

QStringList CaptureStore::older(int thanDays, const QDateTime& now)
{
    // Counts whole local days. With 7 days on 10 March the cutoff is the start of 3 March: a file
    // from late on 2 March is returned, one from 3 March is not.
    const QDate day = now.toLocalTime().date().addDays(-thanDays);
    QDateTime cutoff = day.startOfDay();
    // Falls back to the present moment when the day has no valid start.
    if (!cutoff.isValid())
        cutoff = now;
    QStringList result;
    for (const Item& item : listing()) {
        if (item.modified < cutoff)
            result.append(item.path);
    }
    return result;
}

namespace {

QStringList searchWords(const QString& query)
{
    // Runs of blanks separate words and empty parts are dropped, so a query of spaces alone has no
    // words.
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return query.toLower().split(blanks, Qt::SkipEmptyParts);
}

} // namespace

QStringList CaptureStore::search(
    const QString& query, const std::optional<QStringList>& in, const QDateTime& now)
{
    const QStringList words = searchWords(query);
    // An empty list that was given stays empty; only an absent one means the whole library.
    const QStringList files = in ? *in : all();
    // Returns before any dates are read, since a query without words keeps every file in its given
    // order.
    if (words.isEmpty())
        return files;
    std::vector<Item> items;
    items.reserve(size_t(files.size()));
    for (const QString& path : files)
        items.push_back({path, modified(path)});
    QStringList kept;
    for (const Item& item : search(query, items, now))
        kept.append(item.path);
    return kept;
}

std::vector<CaptureStore::Item> CaptureStore::search(
    const QString& query, const std::vector<Item>& in, const QDateTime& now, bool withinRound)
{
    const QStringList words = searchWords(query);
    if (words.isEmpty())
        return in;
    const std::vector<char> matches
        = LibrarySearchIndex::shared().matches(folder(), in, words, now, withinRound);
    std::vector<Item> kept;
    // matches runs parallel to the input, so the kept items stay in their original order.
    for (size_t i = 0; i < in.size(); ++i) {
        if (matches[i])
            kept.push_back(in[i]);
    }
    return kept;
}

bool CaptureStore::isVideo(const QString& path)
{
    return isMovieFileName(path);
}

bool CaptureStore::isLibraryFile(const QString& path)
{
    return knownExtensions().contains(extensionOf(path).toLower());
}

std::optional<QString> CaptureStore::moveToTrash(const QString& path)
{
    QString inTrash;
    const bool moved = QFile::moveToTrash(path, &inTrash);
    noteChange();
    // A move that reports no place in the trash also gives nothing, because the caller would have
    // no path to hand to restore.
    if (!moved || inTrash.isEmpty())
        return std::nullopt;
    return inTrash;
}

QStringList CaptureStore::trash(const QStringList& paths)
{
    QStringList failed;
    for (const QString& path : paths) {
        if (!QFile::moveToTrash(path))
            failed.append(path);
    }
    // Posted once after the loop, even if some or all files failed.
    noteChange();
    return failed;
}

bool CaptureStore::restore(const QString& trashed, const QString& to)
{
    // Refuses early when there is nothing to restore or the place is taken. The no-replace move
    // below still protects a file that appears after this check.
    if (!itemExists(trashed) || itemExists(to))
        return false;
    if (!QDir().mkpath(QFileInfo(to).absolutePath()))
        return false;
    if (!moveNoReplace(trashed, to, nullptr))
        return false;
    // The trash keeps a note of where each item came from; it is stale now.
    const QFileInfo item(trashed);
    const QDir files = item.absoluteDir();
    // In the freedesktop layout, "files/a.png" has its note at "info/a.png.trashinfo" beside it.
    // The folder name is checked so that nothing is removed for an item kept elsewhere.
    if (files.dirName() == QLatin1String("files")) {
        const QString info = QDir::cleanPath(files.absolutePath() + QStringLiteral("/../info/"))
            + QLatin1Char('/') + item.fileName() + QStringLiteral(".trashinfo");
        QFile::remove(info);
    }
    noteChange();
    return true;
}

QStringList CaptureStore::clearAll()
{
    return trash(all());
}

// Names whose files exist are still skipped afterwards, because the naming step also looks at the
// disk.
void CaptureStore::forgetPromisedNamesForTesting()
{
    QMutexLocker lock(&promisedMutex);
    promisedNames.clear();
}

} // namespace ombrel
