/*
 * Picks the private folder and creates folders and files with owner-only rights; prepare makes one
 * level only, so root creates the cache folder above it.
 */
#include "platform/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

QString PrivateFolder::root()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return runtime + QStringLiteral("/ombrel-capture");
    // Not a shared folder such as /tmp, where another user could take the name first: the
    // user's own cache.
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    QDir().mkpath(cache);
    return cache + QStringLiteral("/ombrel-capture");
}

bool PrivateFolder::prepare(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info { };
    // EEXIST says only that the name is taken; lstat does not follow a link, so a link fails the
    // directory test.
    if (lstat(name.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
        return false;
    // Mode 0755 & 077 is 055, not zero, so such a folder is tightened to 0700.
    if ((info.st_mode & 077) != 0 && chmod(name.constData(), 0700) != 0)
        return false;
    return true;
}

bool PrivateFolder::createFile(const QString& path)
{
    const int fd = open(QFile::encodeName(path).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

} // namespace ombrel
