/*
 * Checks how an error number becomes a cause, a path and sometimes a detail text, and how a folder
 * check creates folders or reports a problem. The first test runs a table of errno values; the
 * second works on real files in a temporary folder.
 */
#include "platform/FileProblem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cerrno>

using namespace ombrel;

// Each error a write can meet names the cause a person can act on.
TEST(FileProblem, ErrorsNameTheirCause)
{
    using Cause = FileProblem::Cause;
    const struct {
        int error;
        Cause cause;
    } cases[] = {
        {EACCES, Cause::notWritable},
        {EPERM, Cause::notWritable},
        {EROFS, Cause::notWritable},
        {ENOTDIR, Cause::notAFolder},
        {EEXIST, Cause::notAFolder},
        {ENOSPC, Cause::diskFull},
        {EDQUOT, Cause::diskFull},
        {EIO, Cause::other},
    };
    for (const auto& c : cases) {
        const FileProblem problem = FileProblem::fromError(c.error, "/some/folder");
        EXPECT_EQ(problem.cause, c.cause) << c.error;
        EXPECT_EQ(problem.path, "/some/folder");
        // Detail is filled only for Cause::other: EIO must carry some, ENOSPC none.
        EXPECT_EQ(problem.detail.isEmpty(), c.cause != Cause::other) << c.error;
    }
    EXPECT_EQ(FileProblem::shown(QDir::homePath() + "/Pictures"), "~/Pictures");
    EXPECT_EQ(FileProblem::shown("/elsewhere"), "/elsewhere");
}

// Checking a folder makes what is missing of it, and names the file that stands in its way,
// at whatever depth.
TEST(FileProblem, CheckingAFolderMakesItOrNamesWhatStandsInItsWay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_EQ(FileProblem::checkFolder(dir.filePath("a/b/c")), std::nullopt);
    EXPECT_TRUE(QFileInfo(dir.filePath("a/b/c")).isDir());
    EXPECT_TRUE(QDir(dir.filePath("a/b/c")).isEmpty()) << "the check leaves nothing behind";

    // Opening this for writing needs the folder "a", which the check above made.
    QFile blocker(dir.filePath("a/file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // For a/file/x/y the problem names a/file, the part that blocks, not the path asked for.
    for (const QString& below : {QString("a/file"), QString("a/file/x/y")}) {
        const auto problem = FileProblem::checkFolder(dir.filePath(below));
        ASSERT_TRUE(problem) << below.toStdString();
        EXPECT_EQ(problem->cause, FileProblem::Cause::notAFolder);
        EXPECT_EQ(problem->path, dir.filePath("a/file"));
    }
    // 2^62 bytes, about 4.6 million terabytes, is more than a disk has free. The cast comes first
    // because an int can't be shifted that far.
    const auto full = FileProblem::checkFolder(dir.path(), qint64(1) << 62);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->cause, FileProblem::Cause::diskFull);
}
