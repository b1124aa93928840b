#include "settings/UpdateArchive.h"

#include "platform/LazyLibrary.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <archive.h>
#include <archive_entry.h>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace updatearchive {

LazyLibrary libarchive(OMBREL_LIBARCHIVE_SONAME);

// The entry points used, looked up together so a missing one fails the unpack cleanly.
struct Api {
    decltype(::archive_read_new)* readNew = nullptr;
    decltype(::archive_read_support_format_zip)* zip = nullptr;
    decltype(::archive_read_support_format_tar)* tar = nullptr;
    decltype(::archive_read_support_filter_all)* filters = nullptr;
    decltype(::archive_read_open_filename)* open = nullptr;
    decltype(::archive_read_next_header)* next = nullptr;
    decltype(::archive_read_data_block)* block = nullptr;
    decltype(::archive_read_free)* release = nullptr;
    decltype(::archive_error_string)* error = nullptr;
    decltype(::archive_entry_pathname_utf8)* name = nullptr;
    decltype(::archive_entry_filetype)* type = nullptr;
    decltype(::archive_entry_symlink_utf8)* linkTarget = nullptr;
    decltype(::archive_entry_hardlink)* hardLink = nullptr;
    decltype(::archive_entry_perm)* permissions = nullptr;

    bool complete() const
    {
        return readNew && zip && tar && filters && open && next && block && release && error && name
            && type && linkTarget && hardLink && permissions;
    }
};

const Api& api()
{
    static const Api loaded = [] {
        Api a;
        a.readNew = libarchive.entry<decltype(::archive_read_new)>("archive_read_new");
        a.zip = libarchive.entry<decltype(::archive_read_support_format_zip)>(
            "archive_read_support_format_zip");
        a.tar = libarchive.entry<decltype(::archive_read_support_format_tar)>(
            "archive_read_support_format_tar");
        a.filters = libarchive.entry<decltype(::archive_read_support_filter_all)>(
            "archive_read_support_filter_all");
        a.open = libarchive.entry<decltype(::archive_read_open_filename)>(
            "archive_read_open_filename");
        a.next = libarchive.entry<decltype(::archive_read_next_header)>("archive_read_next_header");
        a.block = libarchive.entry<decltype(::archive_read_data_block)>("archive_read_data_block");
        a.release = libarchive.entry<decltype(::archive_read_free)>("archive_read_free");
        a.error = libarchive.entry<decltype(::archive_error_string)>("archive_error_string");
        a.name = libarchive.entry<decltype(::archive_entry_pathname_utf8)>(
            "archive_entry_pathname_utf8");
        a.type = libarchive.entry<decltype(::archive_entry_filetype)>("archive_entry_filetype");
        a.linkTarget = libarchive.entry<decltype(::archive_entry_symlink_utf8)>(
            "archive_entry_symlink_utf8");
        a.hardLink = libarchive.entry<decltype(::archive_entry_hardlink)>("archive_entry_hardlink");
        a.permissions = libarchive.entry<decltype(::archive_entry_perm)>("archive_entry_perm");
        return a;
    }();
    return loaded;
}

// The parts of a relative name, without empty parts and ".".
QStringList partsOf(const QString& name)
{
    QStringList parts;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String("."))
            parts << part;
    }
    return parts;
}

// Every folder on the way from `root` to `parts` (all but the last) is a real folder, made when
// missing; a link or a file on the way refuses, so nothing is ever written through a link.
bool makeParents(const QString& root, const QStringList& parts)
{
    QString path = root;
    for (int i = 0; i + 1 < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        const QByteArray native = QFile::encodeName(path);
        struct stat info { };
        if (::lstat(native.constData(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                return false;
            continue;
        }
        if (::mkdir(native.constData(), 0755) != 0)
            return false;
    }
    return true;
}

// The target of the link at `native`, as stored; absent when it is none or can't be read.
std::optional<QString> linkTarget(const QByteArray& native)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink(native.constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return std::nullopt;
    target.truncate(length);
    return QFile::decodeName(target);
}

// Where a link's `target`, read from the folder `at` (parts below `root`), leads when followed
// through what is unpacked there, as parts below `root`; absent when it leaves `root`. Each part
// that is already a link is followed in turn, as the system will follow it, so that an earlier
// link cannot carry a later one out ("t -> ." then "v -> t/t/t/../.."). Parts that do not exist
// yet are taken by name.
std::optional<QStringList> follow(
    const QString& root, QStringList at, const QString& target, int& hops)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.contains(QChar(0)))
        return std::nullopt;
    for (const QString& part : target.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (at.isEmpty())
                return std::nullopt;
            at.removeLast();
            continue;
        }
        at << part;
        const QByteArray native
            = QFile::encodeName(root + QLatin1Char('/') + at.join(QLatin1Char('/')));
        struct stat info { };
        if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
            continue;
        // The system gives up on long chains and loops; so does this.
        if (++hops > 40)
            return std::nullopt;
        const std::optional<QString> next = linkTarget(native);
        if (!next)
            return std::nullopt;
        at.removeLast();
        const std::optional<QStringList> through = follow(root, at, *next, hops);
        if (!through)
            return std::nullopt;
        at = *through;
    }
    return at;
}

// Whether the link at `parts` below `root` leads to a place inside `root`.
bool linkStaysInside(const QString& root, QStringList parts, const QString& target)
{
    parts.removeLast();
    int hops = 0;
    return follow(root, parts, target, hops).has_value();
}

class Reader {
public:
    explicit Reader(struct archive* a)
        : m_archive(a)
    {
    }
    ~Reader()
    {
        if (m_archive)
            api().release(m_archive);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    struct archive* get() const { return m_archive; }

private:
    struct archive* m_archive;
};

} // namespace updatearchive

bool UpdateArchive::isSafeName(const QString& name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QChar(0))
        || name.contains(QLatin1Char('\\')))
        return false;
    for (const QString& part : name.split(QLatin1Char('/'))) {
        if (part == QLatin1String(".."))
            return false;
    }
    return !updatearchive::partsOf(name).isEmpty();
}

bool UpdateArchive::isSafeLink(const QString& name, const QString& target)
{
    if (target.isEmpty() || target.startsWith(QLatin1Char('/')) || target.contains(QChar(0)))
        return false;
    // Resolve the target by name from the link's own folder; it may never climb above the root.
    QStringList where = updatearchive::partsOf(name);
    if (where.isEmpty())
        return false;
    where.removeLast();
    for (const QString& part : target.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            if (where.isEmpty())
                return false;
            where.removeLast();
        } else {
            where << part;
        }
    }
    return true;
}

std::optional<QString> UpdateArchive::extract(const QString& archivePath, const QString& folder)
{
    using namespace updatearchive;
    const Api& a = api();
    if (!a.complete())
        return QStringLiteral("The archive reader is missing.");
    Reader reader(a.readNew());
    if (!reader.get())
        return QStringLiteral("The archive reader is missing.");
    a.zip(reader.get());
    a.tar(reader.get());
    a.filters(reader.get());
    const QByteArray nativeArchive = QFile::encodeName(archivePath);
    if (a.open(reader.get(), nativeArchive.constData(), 64 * 1024) != ARCHIVE_OK)
        return QStringLiteral("The archive can't be read.");

    const QString root = QDir(folder).absolutePath();
    qint64 written = 0;
    int entries = 0;
    struct archive_entry* entry = nullptr;
    while (true) {
        const int status = a.next(reader.get(), &entry);
        if (status == ARCHIVE_EOF)
            break;
        if (status != ARCHIVE_OK)
            return QStringLiteral("The archive is damaged.");
        if (++entries > mostEntries)
            return QStringLiteral("The archive holds too many files.");
        const char* rawName = a.name(entry);
        const QString name = rawName ? QString::fromUtf8(rawName) : QString();
        if (!isSafeName(name))
            return QStringLiteral("The archive names a place outside its folder: ") + name;
        if (a.hardLink(entry))
            return QStringLiteral("The archive holds a hard link: ") + name;
        const QStringList parts = partsOf(name);
        if (!makeParents(root, parts))
            return QStringLiteral("The archive writes through a link or a file: ") + name;
        const QString path = root + QLatin1Char('/') + parts.join(QLatin1Char('/'));
        const QByteArray native = QFile::encodeName(path);
        const mode_t permissions = a.permissions(entry) & 0755;

        switch (a.type(entry)) {
        case AE_IFDIR: {
            struct stat info { };
            if (::lstat(native.constData(), &info) == 0) {
                if (!S_ISDIR(info.st_mode))
                    return QStringLiteral("The archive names a folder twice: ") + name;
            } else if (::mkdir(native.constData(), permissions | 0700) != 0) {
                return QStringLiteral("A folder of the archive can't be made: ") + name;
            }
            break;
        }
        case AE_IFLNK: {
            const char* rawTarget = a.linkTarget(entry);
            const QString target = rawTarget ? QString::fromUtf8(rawTarget) : QString();
            if (!isSafeLink(name, target) || !linkStaysInside(root, parts, target))
                return QStringLiteral("The archive holds a link leaving its folder: ") + name;
            if (::symlink(QFile::encodeName(target).constData(), native.constData()) != 0)
                return QStringLiteral("A link of the archive can't be made: ") + name;
            break;
        }
        case AE_IFREG: {
            // Exclusive and never through a link: an earlier entry cannot redirect this one.
            const int fd = ::open(native.constData(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, permissions | 0600);
            if (fd < 0)
                return QStringLiteral("A file of the archive can't be written: ") + name;
            const void* buffer = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            int block = ARCHIVE_OK;
            bool ok = true;
            while ((block = a.block(reader.get(), &buffer, &size, &offset)) == ARCHIVE_OK) {
                written += qint64(size);
                if (written > largestUnpacked || offset < 0) {
                    ok = false;
                    break;
                }
                if (::pwrite(fd, buffer, size, offset) != ssize_t(size)) {
                    ok = false;
                    break;
                }
            }
            ::close(fd);
            if (!ok || block != ARCHIVE_EOF)
                return QStringLiteral("A file of the archive can't be unpacked: ") + name;
            break;
        }
        default:
            return QStringLiteral("The archive holds a device or another special file: ") + name;
        }
    }
    if (entries == 0)
        return QStringLiteral("The archive is empty.");
    // A link made later can change where an earlier one leads ("v -> t/x/../.." before
    // "t -> ."): every link is followed again through the whole unpacked tree.
    QDirIterator walk(root, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString path = walk.next();
        if (!walk.fileInfo().isSymLink())
            continue;
        const QString name = QDir(root).relativeFilePath(path);
        const std::optional<QString> target = linkTarget(QFile::encodeName(path));
        if (!target || !linkStaysInside(root, partsOf(name), *target))
            return QStringLiteral("The archive holds a link leaving its folder: ") + name;
    }
    return std::nullopt;
}

} // namespace ombrel
