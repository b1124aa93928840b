#include "recording/RecordingFiles.h"

#include "library/CaptureStore.h"
#include "platform/PrivateFolder.h"
#include "platform/SingleInstance.h"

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
    if (!recordingfiles_detail::isRecordingName(entry.name))
        return Recovery::leave;
    // Without its size nothing is known of it, not even that it is empty: tried again at the
    // next start rather than lost.
    if (!entry.size)
        return Recovery::leave;
    // A link, a folder, a device, or someone else's: not ours to move or remove.
    if (!entry.plainFile || !entry.ours)
        return Recovery::leave;
    return *entry.size > 0 ? Recovery::file : Recovery::remove;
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
        const QString destination = CaptureStore::newRecordingURL();
        // A failed move leaves the file for the next start.
        if (QFile::rename(path, destination))
            ++moved;
    }
    if (moved > 0)
        CaptureStore::noteChange();
    return moved;
}

} // namespace ombrel
