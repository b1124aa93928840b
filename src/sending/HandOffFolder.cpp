/*
 * Keeps one descriptor on a private folder and does its work relative to it, so later steps stay
 * in the folder that open() checked even if its path comes to mean something else. open() yields
 * the object, makeHandOff() a subfolder name, copyInto() a file path inside it, and link() turns
 * that path into a URL. removeHandOff() and removeOlderThan() both delete through removeTree().
 */
#include "sending/HandOffFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ombrel {

namespace handofffolder_detail {

// O_NOFOLLOW refuses a link as the last part of the name, O_DIRECTORY refuses anything but a
// folder, and O_CLOEXEC keeps the descriptor out of programs started later.
constexpr int openFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// Hand-offs hold plain files; anything deeper is not ours and is left alone.
constexpr int removalDepth = 2;

bool isPrivateFolder(const struct stat& info)
{
    // Only the nine permission bits are compared and they must match exactly: 0700 passes, 0750
    // and 0500 do not.
    return S_ISDIR(info.st_mode) && info.st_uid == geteuid() && (info.st_mode & 0777) == 0700;
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        // write() may take fewer bytes than offered, so the loop goes on from where it stopped. An
        // interrupted call is repeated; a result of zero counts as failure, as it would otherwise
        // loop for ever.
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        done += written;
    }
    return true;
}

// Removes `name` below `parent` without following symbolic links: a link is removed as
// itself, never what it points at.
bool removeTree(int parent, const QByteArray& name, int depth)
{
    const int fd = ::openat(parent, name.constData(), openFlags);
    if (fd < 0)
        return false;
    // closedir() closes the descriptor it was given, so the listing gets a duplicate and fd stays
    // usable for the calls on the children.
    DIR* listing = ::fdopendir(::dup(fd));
    bool clean = listing != nullptr;
    while (listing) {
        const dirent* entry = ::readdir(listing);
        if (!entry)
            break;
        const QByteArray child(entry->d_name);
        if (child == "." || child == "..")
            continue;
        struct stat info { };
        if (::fstatat(fd, child.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            clean = false;
            continue;
        }
        if (S_ISDIR(info.st_mode)) {
            // The recursive call stands before clean in the expression, so an earlier failure
            // doesn't keep later subfolders from being emptied. Starting at depth 2, folders two
            // levels below the hand-off are removed; one at the third level is left, which makes
            // the result false.
            clean = depth > 0 && removeTree(fd, child, depth - 1) && clean;
        } else if (::unlinkat(fd, child.constData(), 0) != 0) {
            clean = false;
        }
    }
    if (listing)
        ::closedir(listing);
    ::close(fd);
    // The folder itself goes only when everything in it went, so false can also mean a partly
    // emptied folder.
    return clean && ::unlinkat(parent, name.constData(), AT_REMOVEDIR) == 0;
}

} // namespace handofffolder_detail

QString HandOffFolder::defaultPath()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // The variable counts only if it is an absolute path to a folder that passes
    // isPrivateFolder(). Otherwise the cache folder is used, with .cache in the home folder as the
    // last resort.
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime)) {
        struct stat info { };
        if (::stat(QFile::encodeName(runtime).constData(), &info) == 0
            && handofffolder_detail::isPrivateFolder(info))
            return QDir(runtime).filePath(QString::fromLatin1(folderName));
    }
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::home().filePath(QStringLiteral(".cache"));
    return QDir(cache).filePath(QString::fromLatin1(folderName));
}

std::optional<HandOffFolder> HandOffFolder::open(const QString& path)
{
    using namespace handofffolder_detail;
    if (path.isEmpty() || !QDir::isAbsolutePath(path))
        return std::nullopt;
    const QString parent = QFileInfo(path).absolutePath();
    QDir().mkpath(parent);
    // cleanPath() drops a trailing slash, with which the system would follow a link despite
    // O_NOFOLLOW.
    const QByteArray encoded = QFile::encodeName(QDir::cleanPath(path));
    // An existing entry is no error here, because the checks on the opened descriptor decide
    // whether it can be used.
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    const int fd = ::open(encoded.constData(), openFlags);
    if (fd < 0)
        return std::nullopt; // a symbolic link, not a folder, or not reachable
    // The object owns the descriptor from here on, so each early return below closes it.
    HandOffFolder folder(fd, QDir::cleanPath(path));
    struct stat info { };
    if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return std::nullopt;
    // A folder of ours that others could enter is narrowed, through the handle already checked.
    if ((info.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0)
        return std::nullopt;
    // Read again, because info still holds the mode from before the change: a folder found as 0755
    // must now show 0700.
    if (::fstat(fd, &info) != 0 || !isPrivateFolder(info))
        return std::nullopt;
    return folder;
}

HandOffFolder::HandOffFolder(int fd, QString path)
    : m_fd(fd)
    , m_path(std::move(path))
{
}

HandOffFolder::HandOffFolder(HandOffFolder&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1))
    , m_path(std::move(other.m_path))
{
}

HandOffFolder::~HandOffFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HandOffFolder::isHandOffName(const QString& name)
{
    // Upper-case hexadecimal only, matching what makeHandOff() writes. A lower-case UUID is not
    // taken for a hand-off.
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return pattern.match(name).hasMatch();
}

int HandOffFolder::removeOlderThan(qint64 cutoff)
{
    using namespace handofffolder_detail;
    DIR* listing = ::fdopendir(::dup(m_fd));
    if (!listing)
        return 0;
    // Names are collected first and removed after the listing is closed, so the folder isn't
    // changed while it is being read.
    QList<QByteArray> old;
    while (const dirent* entry = ::readdir(listing)) {
        const QByteArray name(entry->d_name);
        if (!isHandOffName(QString::fromLatin1(name)))
            continue;
        struct stat info { };
        if (::fstatat(m_fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (!S_ISDIR(info.st_mode) || info.st_uid != geteuid())
            continue;
        // Strictly older: with a cutoff of 1000, a folder changed at 999 goes and one changed at
        // 1000 stays.
        if (qint64(info.st_mtim.tv_sec) < cutoff)
            old.append(name);
    }
    ::closedir(listing);
    int removed = 0;
    // Only complete removals count; a hand-off that could be emptied just in part adds nothing.
    for (const QByteArray& name : old)
        removed += removeTree(m_fd, name, removalDepth) ? 1 : 0;
    return removed;
}

std::optional<QString> HandOffFolder::makeHandOff()
{
    // Created exclusively under a random name, like mkdtemp, but inside the folder already
    // checked rather than by a path that could be swapped.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The upper-casing is needed: isHandOffName() would reject the name otherwise, and
        // removeOlderThan() would pass the folder over for good.
        const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        if (::mkdirat(m_fd, name.toLatin1().constData(), 0700) == 0)
            return name;
        // Only a name collision is worth another try; other errors would just repeat.
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> HandOffFolder::copyInto(const QString& handOff, const QString& source)
{
    using namespace handofffolder_detail;
    const QString fileName = QFileInfo(source).fileName();
    if (fileName.isEmpty() || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return std::nullopt;
    QFile input(source);
    if (!input.open(QIODevice::ReadOnly))
        return std::nullopt;
    const int dir = ::openat(m_fd, handOff.toLatin1().constData(), openFlags);
    if (dir < 0)
        return std::nullopt;
    const QByteArray encodedName = QFile::encodeName(fileName);
    // O_EXCL makes this fail when the name exists, so two sources with the same file name can't
    // share a hand-off: the second gets nothing.
    const int out = ::openat(
        dir, encodedName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (out < 0)
        return std::nullopt; // the name is taken
    // The mode given at creation is reduced by the process's umask; this sets it to exactly 0600.
    bool ok = ::fchmod(out, 0600) == 0;
    while (ok && !input.atEnd()) {
        // Copies up to 1048576 bytes at a time, so a 2.5 MiB picture takes three reads. An empty
        // chunk before the end means the read failed. An empty source skips the loop and gives an
        // empty copy.
        const QByteArray chunk = input.read(1 << 20);
        ok = !chunk.isEmpty() && writeAll(out, chunk);
    }
    // close() comes first so that it runs after a failed write too. Its result counts because some
    // file systems report a write error only then.
    ok = ::close(out) == 0 && ok;
    if (!ok)
        return std::nullopt;
    return QDir(QDir(m_path).filePath(handOff)).filePath(fileName);
}

void HandOffFolder::removeHandOff(const QString& handOff)
{
    handofffolder_detail::removeTree(m_fd, handOff.toLatin1(), handofffolder_detail::removalDepth);
}

QUrl HandOffFolder::link(const QString& copyPath)
{
    QUrl url;
    url.setScheme(QStringLiteral("ombrel-tarnel"));
    url.setHost(QStringLiteral("receive"));
    // Everything but unreserved characters and "/" is escaped, so "&", "=", "+" and "%" in a
    // file name cannot change what the link says.
    url.setQuery(QStringLiteral("file=")
            + QString::fromLatin1(QUrl::toPercentEncoding(copyPath, QByteArrayLiteral("/"))),
        QUrl::StrictMode);
    return url;
}

} // namespace ombrel
