#include "platform/FileProblem.h"

#include <QDir>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace ombrel {

FileProblem FileProblem::fromError(int error, const QString& path)
{
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return {Cause::notWritable, path, {}};
    case ENOTDIR:
    case EEXIST:
        return {Cause::notAFolder, path, {}};
    case ENOSPC:
    case EDQUOT:
        return {Cause::diskFull, path, {}};
    default:
        return {Cause::other, path, QString::fromLocal8Bit(std::strerror(error))};
    }
}

std::optional<FileProblem> FileProblem::checkFolder(const QString& folder, qint64 room)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // Each folder from the top down is there and a folder, or is made; what refuses is named.
    QString path;
    QString above = QStringLiteral("/");
    for (const QString& part : clean.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        path += QLatin1Char('/') + part;
        const QByteArray name = QFile::encodeName(path);
        struct stat info;
        if (::stat(name.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return FileProblem {Cause::notAFolder, path, {}};
        } else if (errno != ENOENT) {
            return fromError(errno, above);
        } else if (::mkdir(name.constData(), 0777) != 0) {
            const int error = errno;
            if (error != EEXIST)
                return fromError(error, above);
            // Made meanwhile by someone else: a folder, or a file in its way.
            if (::stat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
                return FileProblem {Cause::notAFolder, path, {}};
        }
        above = path;
    }
    // Only making a file shows whether one can be made: the rights alone do not tell of a
    // read-only disk, access lists or an administrator's powers.
    static std::atomic<int> tries {0};
    const QByteArray probe = QFile::encodeName(clean + QStringLiteral("/.ombrel-write-check-")
        + QString::number(::getpid()) + QLatin1Char('-') + QString::number(tries++));
    const int fd = ::open(probe.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return fromError(errno, clean);
    ::close(fd);
    ::unlink(probe.constData());
    struct statvfs disk;
    if (room > 0 && ::statvfs(QFile::encodeName(clean).constData(), &disk) == 0
        && qint64(disk.f_bavail) * qint64(disk.f_frsize) < room)
        return FileProblem {Cause::diskFull, clean, {}};
    return std::nullopt;
}

FileProblem FileProblem::ofFailedWrite(const QFileDevice& file, const QString& folder, qint64 bytes)
{
    // Qt names a full disk apart from other write errors.
    if (file.error() == QFileDevice::ResourceError)
        return {Cause::diskFull, folder, {}};
    return checkFolder(folder, bytes)
        .value_or(FileProblem {Cause::other, folder, file.errorString()});
}

QString FileProblem::shown(const QString& path)
{
    const QString home = QDir::homePath();
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + QLatin1Char('/')))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

} // namespace ombrel
