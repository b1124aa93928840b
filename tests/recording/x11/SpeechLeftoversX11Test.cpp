// The real program, started on a display, removes the sound files that an earlier run was
// killed before removing, and leaves everything else in its private folder alone.
#include "platform/PrivateFolder.h"
#include "recording/SpeechReader.h"

#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUuid>

#include <algorithm>

#include <gtest/gtest.h>

namespace ombrel {
namespace {

// Plants one file for each of two name prefixes, plus an unrelated keep.txt, in the folder
// SpeechReader itself names, then runs the built program as a child process and polls until the
// planted pair is gone. The child is stopped before the results are judged.
TEST(SpeechLeftoversX11, TheProgramRemovesSoundLeftByAKilledRunWhenItStarts)
{
    const QString program = test::binaryDir() + QStringLiteral("/ombrel-capture");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();
    const QString folder = SpeechReader::temporaryFolder();
    ASSERT_FALSE(folder.isEmpty());

    QStringList planted;
    for (const char* prefix : {"ombrel-speech-", "ombrel-part-"}) {
        // A fresh UUID in each name keeps it from clashing with files already in the folder.
        const QString path = folder + '/' + prefix
            + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".m4a";
        ASSERT_TRUE(PrivateFolder::createFile(path));
        planted << path;
    }
    const QString other = folder + "/keep.txt";
    ASSERT_TRUE(PrivateFolder::createFile(other));

    QProcess app;
    app.start(program, {});
    ASSERT_TRUE(app.waitForStarted(10000));
    const bool gone = test::waitUntil(
        [&] {
            return std::none_of(planted.begin(), planted.end(),
                [](const QString& path) { return QFile::exists(path); });
        },
        std::chrono::seconds(20));
    // Read before terminate(), since afterwards a program that had crashed early would look the
    // same as one stopped here.
    const bool stillRunning = app.state() == QProcess::Running;
    app.terminate();
    // A process can ignore terminate(), so after 5 seconds kill() forces it out.
    if (!app.waitForFinished(5000)) {
        app.kill();
        app.waitForFinished(5000);
    }
    // EXPECT, not ASSERT, so a failure still reaches the removal of keep.txt.
    EXPECT_TRUE(gone) << QDir(folder).entryList(QDir::Files).join(' ').toStdString();
    EXPECT_TRUE(stillRunning) << app.readAllStandardError().toStdString();
    EXPECT_TRUE(QFile::exists(other));
    QFile::remove(other);
}

} // namespace
} // namespace ombrel
