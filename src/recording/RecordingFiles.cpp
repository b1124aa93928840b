#include "recording/RecordingFiles.h"

#include "library/CaptureStore.h"
#include "platform/Movie.h"
#include "platform/PrivateFolder.h"
#include "platform/SingleInstance.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace recordingfiles_detail {

// Whether `name` is a temporary recording's: the prefix, and the extension exactly "mp4".
bool isRecordingName(const QString& name)
{
    return name.startsWith(RecordingFiles::prefix) && name.endsWith(QLatin1String(".mp4"))
        && name.size() > RecordingFiles::prefix.size() + 4;
}

// Whether `name` is what a finish cut short leaves: a zoomed movie half rendered, or a hidden
// copy half made.
bool isLeftoverName(const QString& name)
{
    return (name.startsWith(RecordingFiles::zoomPrefix) && name.endsWith(QLatin1String(".mp4")))
        || WholeFile::isTemporaryName(name);
}

// Makes the whole movie of the stranded recording `path` in the library. Filed: true; when
// nothing of it can ever play, `unplayable` is set.
bool fileWhole(const QString& path, bool* unplayable)
{
    *unplayable = false;
    WholeFile whole(CaptureStore::newRecordingURL());
    if (!whole.open())
        return false;
    bool unreadable = false;
    if (MovieWriter::makeWhole(path, whole.temporaryPath(), &unreadable)) {
        *unplayable = unreadable;
        return false;
    }
    const std::optional<MovieFacts> facts = MovieReader::probe(whole.temporaryPath());
    if (!facts || facts->frameCount <= 0 || !(facts->duration > 0)) {
        *unplayable = true;
        return false;
    }
    return !whole.commit();
}

} // namespace recordingfiles_detail

QString RecordingFiles::folder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/ombrel-capture/recordings");
}

QString RecordingFiles::newTemporaryFile(const QString& folder)
{
    return QDir(folder).filePath(prefix
        + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".mp4"));
}

std::optional<QString> RecordingFiles::createTemporaryFile(const QString& folder)
{
    const QString parent = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(QFileInfo(parent).absolutePath()) || !PrivateFolder::prepare(parent)
        || !PrivateFolder::prepare(folder))
        return std::nullopt;
    // A clash of new UUIDs is next to impossible; a few tries cover a name taken on purpose.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const QString path = newTemporaryFile(folder);
        if (PrivateFolder::createFile(path))
            return path;
    }
    return std::nullopt;
}

RecordingFiles::Recovery RecordingFiles::recoveryOf(const Entry& entry)
{
    const bool leftover = recordingfiles_detail::isLeftoverName(entry.name);
    if (!leftover && !recordingfiles_detail::isRecordingName(entry.name))
        return Recovery::leave;
    // Without its size nothing is known of it, not even that it is empty: tried again at the
    // next start rather than lost.
    if (!entry.size)
        return Recovery::leave;
    // A link, a folder, a device, or someone else's: not ours to move or remove.
    if (!entry.plainFile || !entry.ours)
        return Recovery::leave;
    return *entry.size > 0 && !leftover ? Recovery::file : Recovery::remove;
}

int RecordingFiles::recoverStranded(const QString& folder)
{
    if (!SingleInstance::heldHere())
        return 0;
    const QDir dir(folder);
    const QStringList names = dir.entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    int moved = 0;
    for (const QString& name : names) {
        const QString path = dir.filePath(name);
        Entry entry {name, std::nullopt, false, false};
        struct stat info { };
        if (::lstat(QFile::encodeName(path).constData(), &info) == 0) {
            entry.size = qint64(info.st_size);
            entry.plainFile = S_ISREG(info.st_mode);
            entry.ours = info.st_uid == ::getuid();
        }
        const Recovery action = recoveryOf(entry);
        if (action == Recovery::remove)
            QFile::remove(path);
        if (action != Recovery::file)
            continue;
        // A movie that could not be written (a full disk, say) leaves the file for the next start;
        // one that can never play goes.
        bool unplayable = false;
        if (recordingfiles_detail::fileWhole(path, &unplayable)) {
            QFile::remove(path);
            ++moved;
        } else if (unplayable) {
            QFile::remove(path);
        }
    }
    if (moved > 0)
        CaptureStore::noteChange();
    return moved;
}

} // namespace ombrel
