#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace ombrel {
namespace {

unsigned modeOf(const QString& path)
{
    struct stat info { };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return 0;
    return info.st_mode & 07777;
}

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeTo(const QString& path, const QByteArray& content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// The names a person or a program listing the folder sees (hidden ones are passed over).
QStringList shownNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot);
}

QStringList allNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Sets the process's umask for the length of a scope.
class Umask {
public:
    explicit Umask(mode_t mask)
        : m_before(::umask(mask))
    {
    }
    ~Umask() { ::umask(m_before); }

private:
    mode_t m_before;
};

// Written under a hidden name beside its place, shown under its name only when whole, with the
// mode the umask gives new files, whatever mode it was written with; a name reserved by an
// empty file is taken over.
TEST(WholeFile, AppearsUnderItsNameOnlyWhenWholeWithTheUsualMode)
{
    for (const mode_t mask : {mode_t(022), mode_t(077), mode_t(002)}) {
        SCOPED_TRACE(mask);
        const Umask umask(mask);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("Ombrel Capture Video_V1.mp4"));
        EXPECT_EQ(WholeFile::usualMode(), 0666u & ~unsigned(mask));
        for (const bool reserved : {false, true}) {
            SCOPED_TRACE(reserved ? "over a reserved name" : "a new name");
            if (reserved)
                ASSERT_TRUE(writeTo(path, {}));
            else
                QFile::remove(path);
            WholeFile file(path);
            QString error;
            ASSERT_TRUE(file.open(&error)) << error.toStdString();
            const QString temporary = file.temporaryPath();
            EXPECT_EQ(QFileInfo(temporary).absolutePath(), QFileInfo(path).absolutePath());
            EXPECT_TRUE(QFileInfo(temporary).fileName().startsWith(QLatin1Char('.')));
            EXPECT_TRUE(WholeFile::isTemporaryName(QFileInfo(temporary).fileName()));
            // The writer may make the file again with a mode of its own.
            ASSERT_TRUE(writeTo(temporary, "half"));
            ::chmod(QFile::encodeName(temporary).constData(), 0600);
            EXPECT_EQ(shownNames(dir.path()),
                reserved ? QStringList {QFileInfo(path).fileName()} : QStringList());
            EXPECT_EQ(contentOf(path), QByteArray());
            ASSERT_TRUE(writeTo(temporary, "the whole movie"));

            const auto problem = file.commit();
            ASSERT_FALSE(problem) << problem->toStdString();
            EXPECT_EQ(contentOf(path), QByteArray("the whole movie"));
            EXPECT_EQ(modeOf(path), 0666u & ~unsigned(mask));
            EXPECT_TRUE(file.temporaryPath().isEmpty());
            EXPECT_EQ(allNames(dir.path()), QStringList {QFileInfo(path).fileName()});
        }
    }
}

// A file given up, or never committed, leaves nothing behind; a folder that isn't there says so.
TEST(WholeFile, AFileNotFinishedLeavesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("clip.gif"));
    {
        WholeFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(writeTo(file.temporaryPath(), "part of it"));
    }
    EXPECT_TRUE(allNames(dir.path()).isEmpty());

    WholeFile dropped(path);
    ASSERT_TRUE(dropped.open());
    dropped.discard();
    EXPECT_TRUE(allNames(dir.path()).isEmpty());
    EXPECT_TRUE(dropped.commit().has_value());
    EXPECT_FALSE(QFile::exists(path));

    WholeFile nowhere(dir.filePath(QStringLiteral("gone/clip.gif")));
    QString error;
    EXPECT_FALSE(nowhere.open(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(nowhere.temporaryPath().isEmpty());

    // Only names of this shape are taken for leftovers.
    for (const char* name : {"clip.gif", ".clip.gif", "clip.gif-0123abcd.part", ".x-0123abcd"})
        EXPECT_FALSE(WholeFile::isTemporaryName(QString::fromLatin1(name))) << name;
}

// A file finished in a private folder goes into its place whole and with the usual mode, by a
// rename on the same file system and by a hidden copy from another; a move that cannot be made
// leaves it where it was, as it was.
TEST(WholeFile, AFinishedFileMovesInWithTheUsualMode)
{
    const Umask umask(022);
    QTemporaryDir library;
    QTemporaryDir privateFolder;
    // Memory-backed and so, on most machines, another file system than the temporary folder's.
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/ombrel-wholefile-XXXXXX"));
    for (QTemporaryDir* from : {&privateFolder, &elsewhere}) {
        if (!from->isValid())
            continue;
        SCOPED_TRACE(from->path().toStdString());
        const QString source = from->filePath(QStringLiteral("ombrel-recording.mp4"));
        ASSERT_TRUE(writeTo(source, QByteArray(3 << 20, 'm')));
        ::chmod(QFile::encodeName(source).constData(), 0600);
        const QString destination
            = library.filePath(QFileInfo(from->path()).fileName() + QStringLiteral(".mp4"));
        const auto problem = WholeFile::moveInto(source, destination);
        ASSERT_FALSE(problem) << problem->toStdString();
        EXPECT_FALSE(QFile::exists(source));
        EXPECT_EQ(contentOf(destination), QByteArray(3 << 20, 'm'));
        EXPECT_EQ(modeOf(destination), 0644u);
    }
    EXPECT_EQ(allNames(library.path()).size(), elsewhere.isValid() ? 2 : 1);

    const QString kept = privateFolder.filePath(QStringLiteral("kept.mp4"));
    ASSERT_TRUE(writeTo(kept, "movie"));
    ::chmod(QFile::encodeName(kept).constData(), 0600);
    EXPECT_TRUE(WholeFile::moveInto(kept, library.filePath(QStringLiteral("no/such/folder.mp4")))
                    .has_value());
    EXPECT_EQ(contentOf(kept), QByteArray("movie"));
    EXPECT_EQ(modeOf(kept), 0600u);
}

} // namespace
} // namespace ombrel
