#include "recording/RecordingFiles.h"
#include "library/CaptureStore.h"
#include "platform/Movie.h"
#include "platform/Notifications.h"
#include "platform/SingleInstance.h"
#include "platform/WholeFile.h"
#include "recording/RecordingClock.h"
#include "support/TestMovie.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace ombrel {
namespace {

TEST(RecordingClock, ShowsMinutesAndSecondsThenHours)
{
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},
        {-3, "00:00"},
        {59.9, "00:59"},
        {61, "01:01"},
        {3599, "59:59"},
        {3600, "1:00:00"},
        {3725, "1:02:05"},
        {36000, "10:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(RecordingClock::formatTime(seconds), QString::fromLatin1(text)) << seconds;
}

QFile::Permissions rights(const QString& path)
{
    return QFileInfo(path).permissions() & QFile::Permissions(0x7777);
}

TEST(RecordingFiles, TemporaryRecordingsAreNewPrivateFilesInAPrivateFolder)
{
    QTemporaryDir base;
    const QString folder = base.filePath("ombrel-capture/recordings");
    const QString name = QFileInfo(RecordingFiles::newTemporaryFile(folder)).fileName();
    EXPECT_TRUE(QRegularExpression(
        "^ombrel-recording-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4$")
                    .match(name)
                    .hasMatch())
        << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder)); // naming makes nothing

    const auto first = RecordingFiles::createTemporaryFile(folder);
    const auto second = RecordingFiles::createTemporaryFile(folder);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(QFileInfo(*first).absolutePath(), QDir(folder).absolutePath());
    EXPECT_EQ(QFileInfo(*first).size(), 0);
    EXPECT_EQ(
        rights(*first), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    const auto folderRights = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
        | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    EXPECT_EQ(rights(folder), folderRights);
    EXPECT_EQ(rights(base.filePath("ombrel-capture")), folderRights);

    // A folder planted as a link is not used.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), base.filePath("planted")));
    EXPECT_FALSE(RecordingFiles::createTemporaryFile(base.filePath("planted")));
    EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
}

TEST(RecordingFiles, WhatRecoveryDoesWithEachEntry)
{
    using R = RecordingFiles::Recovery;
    const QString recording
        = QStringLiteral("ombrel-recording-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.mp4");
    struct Case {
        QString name;
        std::optional<qint64> size;
        bool plainFile;
        bool ours;
        R action;
    };
    const Case cases[] = {
        {recording, 1000, true, true, R::file},
        {recording, 0, true, true, R::remove},
        {recording, std::nullopt, false, false, R::leave}, // size unreadable: next start
        {recording, 1000, false, true, R::leave}, // a link or not a plain file
        {recording, 0, false, true, R::leave},
        {recording, 1000, true, false, R::leave}, // another user's
        {recording, 0, true, false, R::leave},
        {"ombrel-recording-A.MP4", 1000, true, true, R::leave},
        {"ombrel-recording-A.mov", 1000, true, true, R::leave},
        {"x-ombrel-recording-A.mp4", 1000, true, true, R::leave},
        {"ombrel-speech-A.m4a", 0, true, true, R::leave},
        // What a finish cut short leaves: removed, never filed.
        {"ombrel-zoom-A.mp4", 1000, true, true, R::remove},
        {".ombrel-recording-A.mp4-0123abcd.part", 1000, true, true, R::remove},
        {"ombrel-zoom-A.mp4", 1000, true, false, R::leave},
        {"ombrel-zoom-A.mp4", 1000, false, true, R::leave},
        {"ombrel-zoom-A.mov", 1000, true, true, R::leave},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RecordingFiles::recoveryOf({c.name, c.size, c.plainFile, c.ours}), c.action)
            << c.name.toStdString() << " " << c.size.value_or(-1);
    }
}

class RecordingRecovery : public ::testing::Test {
protected:
    void SetUp() override
    {
        // What a crash leaves of a recording: three seconds written in fragments, never finished.
        test::TestMovie movie;
        movie.frames = 90;
        movie.sound = true;
        movie.cutOff = true;
        const QString cut = stranded.filePath(QStringLiteral("cut.bin"));
        ASSERT_FALSE(movie.write(cut));
        QFile file(cut);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        cutOffMovie = file.readAll();
        file.remove();
        CaptureStore::setFolder(library.path());
        Notifications::observe(
            CaptureStore::didChange, &owner, [this](const Notice&) { ++notices; });
    }
    void TearDown() override
    {
        Notifications::removeObservers(&owner);
        CaptureStore::setFolder({});
    }

    QString put(const QString& name, const QByteArray& content)
    {
        QFile file(stranded.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

    // The library's files, hidden ones too, by name; with `paths`, as paths.
    QStringList filed(bool paths = false) const
    {
        QStringList names;
        for (const QString& day :
            QDir(library.path()).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QDir folder(library.filePath(day));
            for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden))
                names += paths ? folder.filePath(name) : name;
        }
        return names;
    }

    QByteArray cutOffMovie;
    QTemporaryDir library;
    QTemporaryDir stranded;
    QObject owner;
    int notices = 0;
};

TEST_F(RecordingRecovery, OnlyTheRunningCopyFilesStrandedRecordings)
{
    put(RecordingFiles::prefix + "A.mp4", cutOffMovie);
    EXPECT_EQ(RecordingFiles::recoverStranded(stranded.path()), 0); // no lock held: untouched
    EXPECT_TRUE(QFileInfo::exists(stranded.filePath(RecordingFiles::prefix + "A.mp4")));

    QTemporaryDir lockFolder;
    SingleInstance instance(lockFolder.filePath("instance"));
    ASSERT_EQ(instance.start({}), SingleInstance::Role::primary);
    EXPECT_EQ(RecordingFiles::recoverStranded(stranded.path()), 1);
    EXPECT_EQ(filed().size(), 1);
}

// Recordings cut off by a crash are filed as whole movies that play, each appearing only once
// complete and with the user's usual mode; what can never play, empty files and what a finish
// cut short are removed; everything else is left alone.
TEST_F(RecordingRecovery, FilesWhatPlaysOfEachRecordingAndLeavesEverythingElse)
{
    QTemporaryDir lockFolder;
    SingleInstance instance(lockFolder.filePath("instance"));
    ASSERT_EQ(instance.start({}), SingleInstance::Role::primary);
    EXPECT_EQ(RecordingFiles::recoverStranded(stranded.path()), 0); // empty folder
    EXPECT_EQ(notices, 0);

    const QString prefix = RecordingFiles::prefix;
    put(prefix + "1.mp4", cutOffMovie);
    put(prefix + "2.mp4", cutOffMovie.left(cutOffMovie.size() * 2 / 3));
    // Cut off inside the index of its last fragment: the fragments before it play.
    const qsizetype lastFragment = cutOffMovie.lastIndexOf("moof") - 4;
    ASSERT_GT(lastFragment, 900);
    put(prefix + "3.mp4", cutOffMovie.left(lastFragment + 20));
    put(prefix + "empty.mp4", {});
    // Never a movie, or cut off before its first picture: it can't ever play.
    put(prefix + "junk.mp4", "not a movie at all");
    put(prefix + "headers.mp4", cutOffMovie.left(900));
    put(RecordingFiles::zoomPrefix + "half.mp4", cutOffMovie);
    put(".Ombrel Capture Video_V1.mp4-0123abcd.part", cutOffMovie);
    const QStringList others {prefix + "upper.MP4", prefix + "other.mov", "x-" + prefix + "y.mp4"};
    for (const QString& name : others)
        put(name, "not ours to file");
    // A link to a movie elsewhere, a folder and a pipe with a recording's name.
    QTemporaryDir outside;
    QFile target(outside.filePath("precious.mp4"));
    ASSERT_TRUE(target.open(QIODevice::WriteOnly));
    target.write("someone's movie");
    target.close();
    ASSERT_TRUE(QFile::link(target.fileName(), stranded.filePath(prefix + "link.mp4")));
    ASSERT_TRUE(QDir(stranded.path()).mkdir(prefix + "folder.mp4"));
    ASSERT_EQ(
        ::mkfifo(QFile::encodeName(stranded.filePath(prefix + "pipe.mp4")).constData(), 0600), 0);
    // Another user's recording (only root can make one).
    const QString foreign = put(prefix + "foreign.mp4", cutOffMovie);
    const bool madeForeign = ::chown(QFile::encodeName(foreign).constData(), 65534, 65534) == 0;

    const mode_t before = ::umask(027);
    const int count = RecordingFiles::recoverStranded(stranded.path());
    ::umask(before);
    EXPECT_EQ(count, madeForeign ? 3 : 4);
    EXPECT_EQ(notices, 1); // told once
    QStringList names = filed();
    names.sort();
    ASSERT_EQ(names.size(), madeForeign ? 3 : 4) << names.join(", ").toStdString();
    EXPECT_TRUE(names[0].endsWith("_V1.mp4")) << names[0].toStdString();
    EXPECT_TRUE(names[1].endsWith("_V2.mp4")) << names[1].toStdString();
    // Each one plays, its pictures in order from the first, as much as was written (the last
    // picture coded may have come out before one shown ahead of it: that one is missing).
    for (const QString& path : filed(true)) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(QFileInfo(path).permissions() & QFile::Permissions(0x7777),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser
                | QFile::ReadGroup);
        const auto facts = MovieReader::probe(path);
        ASSERT_TRUE(facts);
        EXPECT_TRUE(facts->indexAtFront);
        EXPECT_GE(facts->frameCount, 20);
        auto reader = MovieReader::open(path);
        ASSERT_TRUE(reader);
        const qint64 count = qint64(reader->frameTimes().size());
        for (qint64 n = 0; n + 1 < count; ++n)
            ASSERT_EQ(test::TestMovie::number(reader->frame(n)->image), int(n));
        EXPECT_GE(test::TestMovie::number(reader->frame(count - 1)->image), int(count - 1));
        EXPECT_LE(test::TestMovie::number(reader->frame(count - 1)->image), int(count));
    }

    const QDir dir(stranded.path());
    for (const QString& name :
        {prefix + "1.mp4", prefix + "2.mp4", prefix + "3.mp4", prefix + "empty.mp4",
            prefix + "junk.mp4", prefix + "headers.mp4", RecordingFiles::zoomPrefix + "half.mp4",
            QStringLiteral(".Ombrel Capture Video_V1.mp4-0123abcd.part")})
        EXPECT_FALSE(dir.exists(name)) << name.toStdString();
    for (const QString& name : others)
        EXPECT_TRUE(dir.exists(name)) << name.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(prefix + "link.mp4")).isSymLink());
    EXPECT_EQ(QFileInfo(target.fileName()).size(), 15);
    EXPECT_TRUE(QFileInfo(dir.filePath(prefix + "folder.mp4")).isDir());
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(prefix + "pipe.mp4")));
    if (madeForeign) {
        EXPECT_TRUE(QFileInfo::exists(foreign));
    }

    // Everything filed: a second call finds nothing more.
    EXPECT_EQ(RecordingFiles::recoverStranded(stranded.path()), 0);
    EXPECT_EQ(notices, 1);
}

// A movie that can't be written into the library (its folder can't be made, as on a full or
// read-only disk) is left where it is for the next start, not lost.
TEST_F(RecordingRecovery, ARecordingThatCannotBeWrittenWaitsForTheNextStart)
{
    QTemporaryDir lockFolder;
    SingleInstance instance(lockFolder.filePath("instance"));
    ASSERT_EQ(instance.start({}), SingleInstance::Role::primary);
    const QString path = put(RecordingFiles::prefix + "A.mp4", cutOffMovie);
    QFile blocker(library.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    CaptureStore::setFolder(blocker.fileName()); // a file where the library's folder should be
    EXPECT_EQ(RecordingFiles::recoverStranded(stranded.path()), 0);
    EXPECT_TRUE(QFileInfo::exists(path));
    CaptureStore::setFolder(library.path());
    EXPECT_EQ(RecordingFiles::recoverStranded(stranded.path()), 1);
    EXPECT_FALSE(QFileInfo::exists(path));
}

TEST_F(RecordingRecovery, ARecordingWhoseSizeCannotBeReadWaitsForTheNextStart)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "the superuser reads every size; the rule itself is checked above";
    QTemporaryDir lockFolder;
    SingleInstance instance(lockFolder.filePath("instance"));
    ASSERT_EQ(instance.start({}), SingleInstance::Role::primary);
    put(RecordingFiles::prefix + "A.mp4", cutOffMovie);
    // A folder that may be listed but not looked into: its entries' sizes cannot be read.
    ASSERT_TRUE(QFile::setPermissions(stranded.path(), QFile::ReadOwner | QFile::ReadUser));
    EXPECT_EQ(RecordingFiles::recoverStranded(stranded.path()), 0);
    ASSERT_TRUE(QFile::setPermissions(stranded.path(),
        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadUser | QFile::WriteUser
            | QFile::ExeUser));
    EXPECT_TRUE(QFileInfo::exists(stranded.filePath(RecordingFiles::prefix + "A.mp4")));
    EXPECT_EQ(RecordingFiles::recoverStranded(stranded.path()), 1);
}

} // namespace
} // namespace ombrel
