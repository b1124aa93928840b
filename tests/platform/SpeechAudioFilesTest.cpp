/*
 * Checks on real files in temporary folders that PrivateFolder makes folders and files only their
 * owner can use, and that MediaAudio exports a soundtrack and reads it back. An export test
 * reserves its destination with PrivateFolder::createFile, passes that path to exportSpeechTrack,
 * then measures the copy with speechSamples and duration. Timing is judged by where a single tone
 * lands in the copy.
 */
#include "platform/MediaAudio.h"
#include "platform/PrivateFolder.h"
#include "support/SpeechTestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace ombrel {
namespace {

// Qt reports the owner's rights and the current user's as separate flags, so an exact comparison
// needs both sets.
constexpr auto ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
    | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
constexpr auto ownerOnlyFile
    = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser;

QFile::Permissions rights(const QString& path)
{
    // The mask keeps the read, write and execute bits of owner, user, group and others, one hex
    // digit each.
    return QFileInfo(path).permissions() & QFile::Permissions(0x7777);
}

TEST(PrivateFolder, FoldersAreMadeOrTightenedAndForeignShapesRefused)
{
    QTemporaryDir base;
    const QString fresh = base.filePath("fresh");
    EXPECT_TRUE(PrivateFolder::prepare(fresh));
    EXPECT_EQ(rights(fresh), ownerOnlyFolder);

    const QString loose = base.filePath("loose");
    ASSERT_TRUE(QDir().mkdir(loose));
    // The rights for others are set explicitly, because what mkdir gives depends on the umask.
    QFile::setPermissions(loose, ownerOnlyFolder | QFile::ReadOther | QFile::ExeOther);
    EXPECT_TRUE(PrivateFolder::prepare(loose));
    EXPECT_EQ(rights(loose), ownerOnlyFolder);

    const QString link = base.filePath("link");
    ASSERT_TRUE(QFile::link(fresh, link));
    EXPECT_FALSE(PrivateFolder::prepare(link)); // even one pointing at a folder of ours
    QFile plain(base.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_FALSE(PrivateFolder::prepare(plain.fileName()));
    // The parent is absent too: prepare must fail here instead of building the whole path.
    EXPECT_FALSE(PrivateFolder::prepare(base.filePath("missing/child")));
}

TEST(PrivateFolder, FilesAreNewAndOwnerOnly)
{
    QTemporaryDir base;
    const QString file = base.filePath("one.m4a");
    ASSERT_TRUE(PrivateFolder::createFile(file));
    EXPECT_EQ(rights(file), ownerOnlyFile);
    EXPECT_EQ(QFileInfo(file).size(), 0);
    EXPECT_FALSE(PrivateFolder::createFile(file)); // never reused

    const QString planted = base.filePath("planted.m4a");
    ASSERT_TRUE(QFile::link(base.filePath("elsewhere"), planted)); // a dangling link
    EXPECT_FALSE(PrivateFolder::createFile(planted));
    // Creating through the link would have made its target, so the target must still be absent.
    EXPECT_FALSE(QFile::exists(base.filePath("elsewhere")));
}

// The first sample at which the sound is loud, in seconds; -1 when it never is.
double firstSound(const std::vector<qint16>& samples)
{
    // 4000 is about an eighth of the 16-bit range, so faint noise in the quiet parts doesn't
    // count.
    for (size_t i = 0; i < samples.size(); ++i)
        if (std::abs(samples[i]) > 4000)
            return double(i) / MediaAudio::speechRate;
    return -1;
}

TEST(MediaAudio, ARangeOfASoundtrackKeepsItsTimesAndLength)
{
    // 44.1 kHz stereo: 2 s quiet, 1 s tone, 1 s quiet.
    constexpr int rate = 44100;
    std::vector<qint16> mono(size_t(2 * rate), 0);
    const auto beep = test::tone(1, rate);
    mono.insert(mono.end(), beep.begin(), beep.end());
    // Pads the end with zeros up to 176400 samples, which is 4 s at 44100 a second.
    mono.resize(size_t(4 * rate), 0);
    std::vector<qint16> stereo;
    for (qint16 sample : mono)
        stereo.insert(stereo.end(), {sample, sample});
    QTemporaryDir folder;
    const QString source = folder.filePath("source.wav");
    ASSERT_TRUE(test::writeWav(source, stereo, rate, 2));

    // Times are in seconds. A range is a start and a length, and `sound` counts from the range's
    // start: the tone at 2.0 in the source comes at 0.5 in a copy that starts at 1.5.
    const struct {
        std::optional<MediaAudio::Range> range;
        double length;
        double sound;
    } cases[] = {
        {std::nullopt, 4.0, 2.0},
        {MediaAudio::Range {1.5, 2.0}, 2.0, 0.5},
        {MediaAudio::Range {2.5, 10.5}, 1.5, 0.0}, // past the end: what there is
        {MediaAudio::Range {0.0, 1.0}, 1.0, -1},
    };
    for (const auto& c : cases) {
        const QString copy = folder.filePath("copy.m4a");
        // createFile refuses a name in use, so the copy of the case before has to go first.
        QFile::remove(copy);
        ASSERT_TRUE(PrivateFolder::createFile(copy));
        const auto problem = MediaAudio::exportSpeechTrack(source, copy, c.range);
        ASSERT_FALSE(problem) << problem->toStdString();
        EXPECT_EQ(rights(copy), ownerOnlyFile);
        const auto samples = MediaAudio::speechSamples(copy);
        ASSERT_TRUE(samples);
        const double start = c.range ? c.range->start : 0.0;
        EXPECT_NEAR(double(samples->size()) / MediaAudio::speechRate, c.length, 0.08) << start;
        // The fallback of -9 lies far outside the tolerance, so an unreadable duration fails the
        // check.
        EXPECT_NEAR(MediaAudio::duration(copy).value_or(-9), c.length, 0.08) << start;
        if (c.sound < 0)
            EXPECT_EQ(firstSound(*samples), -1.0) << start;
        else
            EXPECT_NEAR(firstSound(*samples), c.sound, 0.03) << start;
    }
}

TEST(MediaAudio, AVideoWithoutSoundGivesAnEmptyTrackAndBrokenFilesAFailure)
{
    QTemporaryDir folder;
    const QString video = folder.filePath("silent.mp4");
    QProcess ffmpeg;
    // Makes one second of black video with no audio stream; ffmpeg must be on the path.
    ffmpeg.start("ffmpeg",
        {"-loglevel", "error", "-f", "lavfi", "-i", "color=c=black:s=64x64:d=1", "-c:v", "mpeg4",
            video});
    ASSERT_TRUE(ffmpeg.waitForFinished(30000) && ffmpeg.exitCode() == 0);
    const QString copy = folder.filePath("copy.m4a");
    ASSERT_TRUE(PrivateFolder::createFile(copy));
    EXPECT_EQ(MediaAudio::exportSpeechTrack(video, copy), std::nullopt);
    // An empty track has length 0, while the fallback of -1 would mean the copy couldn't be read.
    EXPECT_EQ(MediaAudio::duration(copy).value_or(-1), 0.0);

    QFile broken(folder.filePath("broken.mp4"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    // Closing flushes the bytes, so the calls below find all 4096 in the file.
    broken.close();
    EXPECT_TRUE(MediaAudio::exportSpeechTrack(broken.fileName(), copy).has_value());
    QString why;
    EXPECT_EQ(MediaAudio::speechSamples(broken.fileName(), &why), std::nullopt);
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(MediaAudio::duration(broken.fileName()), std::nullopt);
}

} // namespace
} // namespace ombrel
