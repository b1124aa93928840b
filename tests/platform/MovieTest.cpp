#include "platform/Movie.h"
#include "platform/MediaAudio.h"
#include "support/TestMovie.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ombrel {
namespace {

using test::TestMovie;

// What ffprobe, a reader apart from ours, counts in the movie's picture track.
QString ffprobePictures(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
            "stream=codec_name,pix_fmt,width,height,nb_read_frames", "-of", "csv=p=0", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {};
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

TEST(Movie, AGeneratedMovieIsEvenSizedH264WithSoundAndItsIndexInFront)
{
    QTemporaryDir dir;
    struct Case {
        QSize given;
        QSize written;
    };
    for (const Case& c : {Case {{320, 240}, {320, 240}}, Case {{321, 243}, {320, 242}}}) {
        SCOPED_TRACE(c.given.width());
        const QString path = dir.filePath(QStringLiteral("movie-%1.mp4").arg(c.given.width()));
        TestMovie movie;
        movie.size = c.given;
        movie.sound = true;
        const auto problem = movie.write(path);
        ASSERT_FALSE(problem) << problem->toStdString();

        QString error;
        const auto facts = MovieReader::probe(path, &error);
        ASSERT_TRUE(facts) << error.toStdString();
        EXPECT_EQ(facts->size, c.written);
        EXPECT_EQ(facts->videoCodec, "h264");
        EXPECT_EQ(facts->pixelFormat, "yuv420p");
        EXPECT_EQ(facts->frameCount, 90);
        EXPECT_NEAR(facts->frameRate, 30, 0.5);
        EXPECT_NEAR(facts->duration, 3.0, 0.1);
        EXPECT_EQ(facts->soundCodec, "aac");
        EXPECT_EQ(facts->sampleRate, 48000);
        EXPECT_EQ(facts->channels, 1);
        EXPECT_TRUE(facts->indexAtFront);
        EXPECT_EQ(ffprobePictures(path),
            QStringLiteral("h264,%1,%2,yuv420p,90").arg(c.written.width()).arg(c.written.height()));
    }
}

TEST(Movie, SeeksExactlyToAnyPicture)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("numbered.mp4");
    TestMovie movie;
    movie.frames = 150; // several key frames
    ASSERT_FALSE(movie.write(path));

    QString error;
    auto reader = MovieReader::open(path, &error);
    ASSERT_TRUE(reader) << error.toStdString();
    ASSERT_EQ(reader->frameTimes().size(), 150u);
    EXPECT_EQ(reader->size(), QSize(320, 240));

    // Backwards, across key frames, just before and after one, and reading on.
    for (int n : {0, 149, 75, 76, 74, 59, 60, 61, 1, 119, 120, 30, 31, 32, 100}) {
        SCOPED_TRACE(n);
        const auto frame = reader->frame(n);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->index, n);
        EXPECT_NEAR(frame->time, n / 30.0, 1e-3);
        EXPECT_EQ(TestMovie::number(frame->image), n);
    }
    for (int n = 0; n < 150; ++n) // every picture in order
        ASSERT_EQ(TestMovie::number(reader->frame(n)->image), n) << n;

    EXPECT_EQ(TestMovie::number(reader->frameAt(1.51)->image), 45);
    EXPECT_EQ(TestMovie::number(reader->frameAt(1.5)->image), 45);
    EXPECT_EQ(TestMovie::number(reader->frameAt(100.0)->image), 149);
    EXPECT_FALSE(reader->frame(-1));
    EXPECT_FALSE(reader->frame(150));
}

// The time the sound first rises above `level`, in seconds, or -1.
double firstLoud(const std::vector<qint16>& samples, double level)
{
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(samples[i]) > level * 32767)
            return double(i) / MediaAudio::speechRate;
    }
    return -1;
}

TEST(Movie, LatePicturesAndGapsInTheSoundKeepPictureAndSoundTogether)
{
    // Pictures at 30 a second carry their own time in hundredths of a second. None come from 1.0
    // to 1.6 s (a stall), one comes twice; the sound stops from 1.2 to 1.5 s. At 3.0 s a loud
    // click sounds: in the movie it must come with the picture stamped 3.0 s.
    QTemporaryDir dir;
    const QString path = dir.filePath("late.mp4");
    MovieSettings settings;
    settings.path = path;
    settings.size = QSize(320, 240);
    settings.sound = true;
    const qint64 origin = MediaClock::now();
    settings.start = origin;
    QString error;
    auto writer = MovieWriter::open(settings, &error);
    ASSERT_TRUE(writer) << error.toStdString();

    const int rate = settings.sampleRate;
    const int chunk = 960; // 20 ms
    qint64 soundAt = 0;
    auto soundUntil = [&](double seconds) {
        std::vector<float> samples(chunk);
        while (double(soundAt) / rate < seconds) {
            const double t = double(soundAt) / rate;
            if (t >= 1.2 && t < 1.5) { // the microphone gave nothing
                soundAt += chunk;
                continue;
            }
            for (int i = 0; i < chunk; ++i) {
                const double at = double(soundAt + i) / rate;
                samples[size_t(i)] = at >= 3.0 && at < 3.05 ? 0.8f : 0.0f;
            }
            ASSERT_FALSE(
                writer->addSound(samples.data(), chunk, origin + soundAt * 1000000 / rate));
            soundAt += chunk;
        }
    };
    for (int n = 0; n < 120; ++n) {
        const double t = n / 30.0;
        soundUntil(t);
        if (t >= 1.0 && t < 1.6)
            continue;
        const qint64 stamp = origin + qint64(std::llround(t * 1e6));
        const QImage picture = TestMovie::picture(settings.size, int(std::lround(t * 100)));
        ASSERT_FALSE(writer->addFrame(picture, stamp));
        if (n == 70) { // the same picture again: left out
            ASSERT_FALSE(writer->addFrame(picture, stamp));
        }
    }
    soundUntil(4.0);
    ASSERT_FALSE(writer->finish());
    EXPECT_EQ(writer->framesLeftOut(), 1);
    EXPECT_EQ(writer->framesWritten(), 120 - 18);

    const auto facts = MovieReader::probe(path);
    ASSERT_TRUE(facts);
    EXPECT_NEAR(facts->duration, 4.0, 0.1);
    EXPECT_EQ(facts->frameCount, 120 - 18);

    auto reader = MovieReader::open(path);
    ASSERT_TRUE(reader);
    const auto atClick = reader->frameAt(3.0 + 1e-3);
    ASSERT_TRUE(atClick);
    EXPECT_EQ(TestMovie::number(atClick->image), 300);
    const auto inStall = reader->frameAt(1.3); // the last picture before the stall still shows
    ASSERT_TRUE(inStall);
    EXPECT_EQ(TestMovie::number(inStall->image), 97);

    QString soundError;
    const auto samples = MediaAudio::speechSamples(path, &soundError);
    ASSERT_TRUE(samples) << soundError.toStdString();
    EXPECT_NEAR(firstLoud(*samples, 0.3), 3.0, 0.025);
    EXPECT_NEAR(double(samples->size()) / MediaAudio::speechRate, 4.0, 0.1);
}

TEST(Movie, FailuresSayWhy)
{
    QTemporaryDir dir;
    MovieSettings settings;
    settings.path = dir.filePath("missing-folder/movie.mp4");
    settings.size = QSize(64, 64);
    QString error;
    EXPECT_FALSE(MovieWriter::open(settings, &error));
    EXPECT_FALSE(error.isEmpty());

    const QString text = dir.filePath("not-a-movie.mp4");
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("hello, this is not a movie");
    file.close();
    error.clear();
    EXPECT_FALSE(MovieReader::probe(text, &error));
    EXPECT_FALSE(error.isEmpty());
    error.clear();
    EXPECT_FALSE(MovieReader::open(text, &error));
    EXPECT_FALSE(error.isEmpty());

    // A movie finished without pictures is a failure, and the failure sticks.
    settings.path = dir.filePath("empty.mp4");
    auto writer = MovieWriter::open(settings, &error);
    ASSERT_TRUE(writer);
    EXPECT_TRUE(writer->finish());
    EXPECT_TRUE(writer->addFrame(TestMovie::picture(QSize(64, 64), 1), MediaClock::now()));
}

} // namespace
} // namespace ombrel
