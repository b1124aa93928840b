/*
 * Publishes a file by writing it under a hidden name in the target's folder and renaming it into
 * place, which on one file system is atomic. `open` reserves the hidden name, the caller writes
 * through that path, and `commit` sets the mode and renames; `discard` undoes an unfinished
 * attempt and also runs from the destructor. The state that links them is `m_temporary`: non-empty
 * means this object has a hidden file to finish or remove. `moveInto` tries a plain rename first
 * and goes through the same open, write and commit steps when source and destination are on
 * different file systems.
 */
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {

namespace wholefile_detail {

// `what` comes without its full stop: "Couldn't read /a" with ENOENT gives "Couldn't read /a (No
// such file or directory)." in the C locale. Both arguments are filled in one pass, so a "%2"
// inside a file name stays as it is.
QString reason(const QString& what, int error)
{
    return QStringLiteral("%1 (%2).").arg(what, QString::fromLocal8Bit(std::strerror(error)));
}

QString temporaryNameFor(const QString& path)
{
    const QFileInfo info(path);
    // Zero-padded to eight lower-case hex digits, the form `isTemporaryName` looks for: 0x1f for
    // "/music/a.ogg" gives "/music/.a.ogg-0000001f.part".
    const QString random
        = QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    return info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('-') + random
        + QStringLiteral(".part");
}

// Makes `path` new and empty, exclusively; the kernel takes the umask from 0666, which gives the
// user's usual mode. The errno, or 0.
int createExclusively(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

// Copies `source` into `destination` (made already), all of it.
std::optional<QString> copyContent(const QString& source, const QString& destination)
{
    QFile in(source);
    QFile out(destination);
    if (!in.open(QIODevice::ReadOnly))
        return QStringLiteral("Couldn't read %1.").arg(source);
    // Truncating keeps the file that was created exclusively, rather than making another.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QStringLiteral("Couldn't write %1.").arg(destination);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        const qint64 read = in.read(buffer.data(), buffer.size());
        if (read < 0)
            return QStringLiteral("Couldn't read %1.").arg(source);
        if (read == 0)
            break;
        if (out.write(buffer.constData(), read) != read)
            return QStringLiteral("Couldn't write %1.").arg(destination);
    }
    // Written bytes may still sit in QFile's buffer; flushing here lets a full disk be reported
    // before the copy is given its real name.
    if (!out.flush())
        return QStringLiteral("Couldn't write %1.").arg(destination);
    return std::nullopt;
}

} // namespace wholefile_detail

WholeFile::WholeFile(QString path)
    : m_path(std::move(path))
{
}

// The source is left with an empty temporary name, so its destructor can't remove the file that
// now belongs to this object.
WholeFile::WholeFile(WholeFile&& other) noexcept
    : m_path(std::move(other.m_path))
    , m_temporary(std::exchange(other.m_temporary, QString()))
{
}

WholeFile::~WholeFile()
{
    discard();
}

bool WholeFile::open(QString* error)
{
    discard();
    // Starting at EEXIST lets the first attempt run; afterwards only a name clash leads to
    // another, and an error such as EACCES ends the loop at once.
    int problem = EEXIST;
    // A clash of random names is next to impossible; a few tries cover one made on purpose.
    for (int attempt = 0; attempt < 4 && problem == EEXIST; ++attempt) {
        const QString candidate = wholefile_detail::temporaryNameFor(m_path);
        problem = wholefile_detail::createExclusively(candidate);
        if (problem == 0)
            m_temporary = candidate;
    }
    if (problem != 0 && error)
        *error = wholefile_detail::reason(
            QStringLiteral("Couldn't make a file in %1").arg(QFileInfo(m_path).absolutePath()),
            problem);
    return problem == 0;
}

std::optional<QString> WholeFile::commit()
{
    if (m_temporary.isEmpty())
        return QStringLiteral("There is no file to finish.");
    const QByteArray from = QFile::encodeName(m_temporary);
    // Whatever wrote it may have made it again with a mode of its own.
    if (::chmod(from.constData(), usualMode()) != 0) {
        // Saved first, since the unlink in `discard` can overwrite errno.
        const int problem = errno;
        discard();
        return wholefile_detail::reason(QStringLiteral("Couldn't finish the file"), problem);
    }
    if (::rename(from.constData(), QFile::encodeName(m_path).constData()) != 0) {
        const int problem = errno;
        discard();
        return wholefile_detail::reason(
            QStringLiteral("Couldn't name the file %1").arg(QFileInfo(m_path).fileName()), problem);
    }
    // The hidden name no longer exists; forgetting it keeps the destructor from unlinking that
    // path.
    m_temporary.clear();
    return std::nullopt;
}

void WholeFile::discard()
{
    if (m_temporary.isEmpty())
        return;
    ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

unsigned WholeFile::usualMode()
{
    // Read, not set: changing the umask to learn it would give files that other threads make
    // in that moment the wrong mode. Linux has told it here since 4.7.
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            // The value is octal: "Umask:\t0022" gives 022, and 0666 & ~022 is 0644.
            const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (ok)
                return 0666 & ~mask;
        }
    }
    return 0644;
}

std::optional<QString> WholeFile::moveInto(const QString& source, const QString& destination)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    struct stat info { };
    if (::stat(from.constData(), &info) != 0)
        return wholefile_detail::reason(QStringLiteral("Couldn't read %1").arg(source), errno);
    // Permission bits without the file type, kept so that the failure paths below can put the
    // source's mode back.
    const mode_t before = info.st_mode & 07777;
    if (::chmod(from.constData(), usualMode()) != 0)
        return wholefile_detail::reason(QStringLiteral("Couldn't read %1").arg(source), errno);
    // The mode is already set, so the file never appears at its destination with the private one.
    if (::rename(from.constData(), to.constData()) == 0)
        return std::nullopt;
    const int problem = errno;
    if (problem != EXDEV) {
        ::chmod(from.constData(), before);
        return wholefile_detail::reason(
            QStringLiteral("Couldn't move the file into %1").arg(QFileInfo(destination).path()),
            problem);
    }
    // Another file system: copied beside its place under a hidden name, then named.
    WholeFile copy(destination);
    QString error;
    if (!copy.open(&error)) {
        ::chmod(from.constData(), before);
        return error;
    }
    // On this return `copy` goes out of scope and its destructor removes the partial file.
    if (auto failed = wholefile_detail::copyContent(source, copy.temporaryPath())) {
        ::chmod(from.constData(), before);
        return failed;
    }
    // The source is unlinked only after this succeeds, so until then a complete file still exists
    // under its old name.
    if (auto failed = copy.commit()) {
        ::chmod(from.constData(), before);
        return failed;
    }
    ::unlink(from.constData());
    return std::nullopt;
}

bool WholeFile::isTemporaryName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^\\..+-[0-9a-f]{8}\\.part$"));
    return pattern.match(name).hasMatch();
}

} // namespace ombrel
