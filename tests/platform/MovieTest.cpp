#include "platform/Movie.h"
#include "platform/MediaAudio.h"
#include "support/MovieOfPictures.h"
#include "support/TestMovie.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>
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

    // A movie of one picture lasts that picture's frame, and the picture reads back.
    const QString single = dir.filePath("single.mp4");
    movie.frames = 1;
    ASSERT_FALSE(movie.write(single));
    EXPECT_NEAR(MovieReader::probe(single)->duration, 1 / 30.0, 0.002);
    auto one = MovieReader::open(single);
    ASSERT_TRUE(one);
    const auto only = one->frame(0);
    ASSERT_TRUE(only);
    EXPECT_EQ(TestMovie::number(only->image), 0);
}

// A recording made on a busy machine can carry showing times that do not rise in decoding
// order; every picture is still read, in showing order, forwards and back.
TEST(Movie, PicturesWhoseTimesFallOutOfDecodingOrderAreAllRead)
{
    QTemporaryDir dir;
    const QString numbered = dir.filePath("numbered.mp4");
    TestMovie movie;
    movie.frames = 30;
    ASSERT_FALSE(movie.write(numbered));
    // Coded without pictures held back, then pictures 4 and 5 swap their showing times (the
    // decoding times move back a picture so that none shows before it is decoded).
    const QString plain = dir.filePath("plain.mp4");
    const QString swapped = dir.filePath("swapped.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-v", "error", "-i", numbered, "-c:v", "libx264", "-bf", "0", "-g", "100",
            "-video_track_timescale", "30", plain});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
        << ffmpeg.readAllStandardError().toStdString();
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-v", "error", "-i", plain, "-c", "copy", "-bsf:v",
            "setts=pts=if(eq(N\\,4)\\,PTS+1\\,if(eq(N\\,5)\\,PTS-1\\,PTS)):dts=DTS-1",
            "-video_track_timescale", "30", swapped});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
        << ffmpeg.readAllStandardError().toStdString();

    auto reader = MovieReader::open(swapped);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->frameTimes().size(), 30u);
    // Picture 4 is decoded after picture 5: read on past 5 to it, then back to 5.
    for (int n = 0; n < 30; ++n) {
        const auto frame = reader->frame(n);
        ASSERT_TRUE(frame) << n;
        EXPECT_EQ(frame->index, n);
        EXPECT_EQ(TestMovie::number(frame->image), n == 4 ? 5 : n == 5 ? 4 : n);
    }
    for (int n : {5, 4, 6, 3, 5}) {
        const auto frame = reader->frame(n);
        ASSERT_TRUE(frame) << n;
        EXPECT_EQ(TestMovie::number(frame->image), n == 4 ? 5 : n == 5 ? 4 : n);
    }
}

// A movie trimmed by another program without coding it again starts at the key frame before
// its cut, and its edit list leaves out the pictures before the cut: they are decoded for the
// ones after them and never shown, so they are no pictures of the movie.
TEST(Movie, PicturesAMovieLeavesOutAreNotAmongItsPictures)
{
    QTemporaryDir dir;
    const QString numbered = dir.filePath("numbered.mp4");
    TestMovie movie;
    ASSERT_FALSE(movie.write(numbered));
    const QString trimmed = dir.filePath("trimmed.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-v", "error", "-ss", "0.5", "-i", numbered, "-c", "copy", trimmed});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0)
        << ffmpeg.readAllStandardError().toStdString();

    auto reader = MovieReader::open(trimmed);
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->frameTimes().size(), 75u); // pictures 15 to 89
    EXPECT_EQ(ffprobePictures(trimmed), QStringLiteral("h264,320,240,yuv420p,75"));
    for (const qint64 n : {0, 1, 74, 10, 44, 45, 0}) {
        const auto frame = reader->frame(n);
        ASSERT_TRUE(frame) << n;
        EXPECT_EQ(TestMovie::number(frame->image), n + 15) << n;
    }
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

TEST(Movie, PicturesComeOutAtAReducedSizeThroughAnAveragingFilter)
{
    QTemporaryDir dir;
    const QString numbered = dir.filePath("numbered-1080.mp4");
    TestMovie movie;
    movie.size = QSize(1920, 1080);
    movie.frames = 70;
    ASSERT_FALSE(movie.write(numbered));
    auto reader = MovieReader::open(numbered);
    ASSERT_TRUE(reader);
    reader->setPictureSize(QSize(480, 270));
    for (int n : {0, 65, 3, 64}) { // seeks keep the size
        const auto frame = reader->frame(n);
        ASSERT_TRUE(frame);
        EXPECT_EQ(frame->image.size(), QSize(480, 270));
        EXPECT_EQ(TestMovie::number(frame->image), n);
    }
    reader->setPictureSize(QSize());
    EXPECT_EQ(reader->frame(5)->image.size(), QSize(1920, 1080));

    // One-pixel black and white stripes: shrunk four times they must average to an even grey;
    // a filter that picks pixels instead would give stripes or a flat black or white.
    const QString striped = dir.filePath("stripes.mp4");
    MovieSettings settings;
    settings.path = striped;
    settings.size = QSize(640, 360);
    settings.start = 0;
    settings.quality = 10;
    QImage stripes(settings.size, QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x) {
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, x % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    }
    auto writer = MovieWriter::open(settings, nullptr);
    ASSERT_TRUE(writer);
    for (qint64 n = 0; n < 3; ++n)
        ASSERT_FALSE(writer->addFrame(stripes, n * 33333));
    ASSERT_FALSE(writer->finish());
    auto small = MovieReader::open(striped);
    ASSERT_TRUE(small);
    small->setPictureSize(QSize(160, 90));
    const auto shrunk = small->frame(0);
    ASSERT_TRUE(shrunk);
    const QImage grey = shrunk->image;
    ASSERT_EQ(grey.size(), QSize(160, 90));
    int lowest = 255;
    int highest = 0;
    for (int x = 4; x < 156; ++x) {
        lowest = std::min(lowest, qGray(grey.pixel(x, 45)));
        highest = std::max(highest, qGray(grey.pixel(x, 45)));
    }
    EXPECT_GT(lowest, 100);
    EXPECT_LT(highest, 155);
}

// Every sound packet of a movie as "time,size" lines, by ffprobe.
QString ffprobeSoundPackets(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "a:0", "-show_entries", "packet=pts_time,size", "-of",
            "csv=p=0", path});
    if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
        return {};
    return QString::fromUtf8(probe.readAllStandardOutput()).trimmed();
}

TEST(Movie, NewPicturesTakeTheSoundOfAnotherMovieAsItIs)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mp4");
    TestMovie movie;
    movie.frames = 60;
    movie.sound = true;
    ASSERT_FALSE(movie.write(source));

    // Pictures of another size, at the source's own times, beside the source's sound.
    const QString copy = dir.filePath("copy.mp4");
    MovieSettings settings;
    settings.path = copy;
    settings.size = QSize(160, 120);
    settings.start = 0;
    settings.soundFrom = source;
    settings.sound = true; // overruled by the copied sound
    QString error;
    auto writer = MovieWriter::open(settings, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    auto reader = MovieReader::open(source);
    ASSERT_TRUE(reader);
    for (qint64 n = 0; n < 60; ++n) {
        const auto frame = reader->frame(n);
        ASSERT_TRUE(frame);
        ASSERT_FALSE(writer->addFrame(frame->image, qint64(std::llround(frame->time * 1e6))));
    }
    const float ignored[4] = {1, 1, 1, 1};
    ASSERT_FALSE(writer->addSound(ignored, 4, 0));
    ASSERT_FALSE(writer->finish()) << "";

    const auto facts = MovieReader::probe(copy);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, QSize(160, 120));
    EXPECT_EQ(facts->soundCodec, "aac");
    EXPECT_EQ(facts->sampleRate, 48000);
    EXPECT_TRUE(facts->indexAtFront);
    const QString packets = ffprobeSoundPackets(source);
    EXPECT_GT(packets.count('\n'), 80);
    EXPECT_EQ(ffprobeSoundPackets(copy), packets); // the same packets at the same times
    auto copied = MovieReader::open(copy);
    ASSERT_TRUE(copied);
    EXPECT_EQ(TestMovie::number(copied->frameAt(1.0)->image), 30);

    // A silent source gives a silent movie; a missing one is a failure that says so.
    const QString silent = dir.filePath("silent.mp4");
    movie.sound = false;
    ASSERT_FALSE(movie.write(silent));
    struct Case {
        const char* name;
        QString from;
        bool opens;
    };
    for (const Case& c :
        {Case {"silent", silent, true}, Case {"missing", dir.filePath("nowhere.mp4"), false}}) {
        SCOPED_TRACE(c.name);
        settings.path = dir.filePath(QStringLiteral("from-%1.mp4").arg(c.name));
        settings.soundFrom = c.from;
        error.clear();
        auto other = MovieWriter::open(settings, &error);
        ASSERT_EQ(bool(other), c.opens);
        if (!other) {
            EXPECT_TRUE(error.contains("sound")) << error.toStdString();
            continue;
        }
        ASSERT_FALSE(other->addFrame(TestMovie::picture(settings.size, 1), 0));
        ASSERT_FALSE(other->finish());
        EXPECT_TRUE(MovieReader::probe(settings.path)->soundCodec.isEmpty());
    }
}

TEST(Movie, PicturesPassFromMovieToMovieInTheirOwnForm)
{
    QTemporaryDir dir;
    const QString numbered = dir.filePath("numbered.mp4");
    TestMovie movie;
    movie.frames = 90; // key frames at 0 and 60
    ASSERT_FALSE(movie.write(numbered));
    const QString large = dir.filePath("large.mp4");
    movie.size = QSize(640, 480);
    movie.frames = 3;
    ASSERT_FALSE(movie.write(large));

    auto reader = MovieReader::open(numbered);
    auto other = MovieReader::open(large);
    ASSERT_TRUE(reader && other);
    // Exactly the picture asked for, across key frames too, at the movie's own size whatever
    // size its RGB pictures were asked at.
    reader->setPictureSize(QSize(160, 120));
    for (int n : {70, 5, 59, 60}) {
        SCOPED_TRACE(n);
        const auto picture = reader->picture(n);
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->index, n);
        EXPECT_NEAR(picture->time, n / 30.0, 1e-3);
        EXPECT_EQ(picture->size(), QSize(320, 240));
    }
    EXPECT_FALSE(reader->picture(90));
    EXPECT_FALSE(reader->picture(-1));

    MovieSettings settings;
    settings.path = dir.filePath("copied.mp4");
    settings.size = QSize(320, 240);
    settings.start = 0;
    auto writer = MovieWriter::open(settings, nullptr);
    ASSERT_TRUE(writer);
    // Pictures 0..39 in order; one stamped again at the last one's time is left out, and a
    // picture of another size is scaled to the movie's.
    for (int n = 0; n < 40; ++n)
        ASSERT_FALSE(writer->addPicture(*reader->picture(n), qint64(n) * 1000000 / 30));
    EXPECT_FALSE(writer->addPicture(*reader->picture(50), qint64(39) * 1000000 / 30));
    ASSERT_FALSE(writer->addPicture(*other->picture(2), qint64(40) * 1000000 / 30));
    EXPECT_TRUE(writer->addPicture(MoviePicture(), qint64(41) * 1000000 / 30));
    ASSERT_FALSE(writer->finish());
    EXPECT_EQ(writer->framesWritten(), 41);
    EXPECT_EQ(writer->framesLeftOut(), 1);

    auto copied = MovieReader::open(settings.path);
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->frameTimes().size(), 41u);
    EXPECT_EQ(copied->size(), QSize(320, 240));
    for (int n = 0; n < 40; ++n)
        ASSERT_EQ(TestMovie::number(copied->frame(n)->image), n) << n;
    EXPECT_EQ(TestMovie::number(copied->frame(40)->image), 2);
}

// How far two colours are apart, on the channel that differs most.
int colourDistance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
        std::abs(qBlue(a) - qBlue(b))});
}

TEST(Movie, AScalerEnlargesAPartOfAPictureAndDrawsADiscOnIt)
{
    QTemporaryDir dir;
    // Four quarters of four colours.
    const QRgb red = qRgb(200, 40, 40);
    const QRgb green = qRgb(40, 200, 40);
    const QRgb blue = qRgb(40, 40, 200);
    const QRgb grey = qRgb(128, 128, 128);
    QImage quarters(320, 240, QImage::Format_RGB32);
    quarters.fill(grey);
    QPainter painter(&quarters);
    painter.fillRect(0, 0, 160, 120, QColor(red));
    painter.fillRect(160, 0, 160, 120, QColor(green));
    painter.fillRect(0, 120, 160, 120, QColor(blue));
    painter.end();
    MovieSettings settings;
    settings.path = dir.filePath("quarters.mp4");
    settings.size = quarters.size();
    settings.start = 0;
    settings.quality = 0; // no loss: the pictures come back as the scaler made them
    auto writer = MovieWriter::open(settings, nullptr);
    ASSERT_TRUE(writer);
    ASSERT_FALSE(writer->addFrame(quarters, 0));
    ASSERT_FALSE(writer->finish());
    auto reader = MovieReader::open(settings.path);
    ASSERT_TRUE(reader);
    const auto source = reader->picture(0);
    ASSERT_TRUE(source);

    MovieDisc disc;
    disc.centre = QPointF(160, 120);
    disc.radiusX = 80;
    disc.radiusY = 40;
    disc.inner = 0.65;
    disc.colour = QColor(110, 140, 255);
    disc.colour.setAlphaF(0.5);
    // What each view shows at a few points of the result (320 x 240).
    struct Case {
        const char* name;
        QRect view;
        std::optional<MovieDisc> disc;
        std::vector<std::pair<QPoint, QRgb>> expected;
        int tolerance = 8;
    };
    const QRgb halfway = qRgb((128 + 110) / 2, (128 + 140) / 2, (128 + 255) / 2);
    const std::vector<Case> cases {
        {"the green quarter", QRect(160, 0, 160, 120), std::nullopt,
            {{{6, 6}, green}, {{313, 233}, green}, {{160, 120}, green}}},
        // An odd corner moves to even pixels, luma and colour together: the red column it takes
        // in at the left is red (a little brighter, as the filter sharpens the edge), not red's
        // light with green's colour, which would be far off.
        {"an odd corner", QRect(159, 1, 160, 119), std::nullopt,
            {{{0, 60}, red}, {{12, 60}, green}, {{313, 233}, green}}, 20},
        {"the middle", QRect(80, 60, 160, 120), std::nullopt,
            {{{60, 60}, red}, {{260, 60}, green}, {{60, 180}, blue}, {{260, 180}, grey}}},
        {"a disc on the grey quarter", QRect(160, 120, 160, 120), disc,
            {{{160, 120}, halfway}, {{160 + 44, 120}, halfway}, {{160, 120 + 22}, halfway},
                {{160 + 82, 120}, grey}, {{160, 120 + 42}, grey}, {{10, 10}, grey}}},
    };
    settings.path = dir.filePath("views.mp4");
    writer = MovieWriter::open(settings, nullptr);
    ASSERT_TRUE(writer);
    MovieScaler scaler;
    // All made before any is written: the scaler uses its pictures' memory again, never that
    // of a picture still held.
    std::vector<MoviePicture> made;
    for (size_t i = 0; i < cases.size(); ++i) {
        QString error;
        auto view = scaler.view(*source, cases[i].view, QSize(320, 240), cases[i].disc, &error);
        ASSERT_TRUE(view) << error.toStdString();
        EXPECT_EQ(view->size(), QSize(320, 240));
        made.push_back(std::move(*view));
    }
    for (size_t i = 0; i < made.size(); ++i)
        ASSERT_FALSE(writer->addPicture(made[i], qint64(i) * 1000000 / 30));
    ASSERT_FALSE(writer->finish());
    auto views = MovieReader::open(settings.path);
    ASSERT_TRUE(views);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const QImage image = views->frame(qint64(i))->image;
        for (const auto& [point, colour] : cases[i].expected) {
            SCOPED_TRACE(QStringLiteral("%1,%2").arg(point.x()).arg(point.y()).toStdString());
            EXPECT_LE(colourDistance(image.pixel(point), colour), cases[i].tolerance);
        }
    }
    // Half-way through the fading ring the disc is half as strong as inside.
    const QRgb ring = views->frame(3)->image.pixel(160 + 66, 120);
    EXPECT_NEAR(qBlue(ring), 128 + (255 - 128) * 0.25, 6);

    QString error;
    EXPECT_FALSE(scaler.view(*source, QRect(400, 300, 10, 10), QSize(320, 240), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(scaler.view(MoviePicture(), QRect(0, 0, 10, 10), QSize(320, 240), {}));
}

// What ffmpeg says decoding the whole movie: nothing when every picture decodes cleanly.
QString ffmpegDecodeErrors(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-f", "null", "-"});
    if (!ffmpeg.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish");
    return QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed();
}

// The numbers the pictures of a movie carry, in showing order (-1 for an unclear one).
std::vector<int> numbersIn(const QString& path)
{
    std::vector<int> numbers;
    auto reader = MovieReader::open(path);
    if (!reader)
        return numbers;
    for (qint64 n = 0; n < qint64(reader->frameTimes().size()); ++n) {
        const auto frame = reader->frame(n);
        numbers.push_back(frame ? TestMovie::number(frame->image).value_or(-1) : -1);
    }
    return numbers;
}

QByteArray bytesOf(const QString& path, qint64 length = -1)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return length < 0 ? file.readAll() : file.read(length);
}

// A recording of 320 x 240 pictures into `dir`, written in fragments as a crash would leave it.
MovieSettings recordingInto(const QTemporaryDir& dir)
{
    MovieSettings settings;
    settings.path = dir.filePath(QStringLiteral("recording.mp4"));
    settings.size = QSize(320, 240);
    settings.start = 0;
    settings.fragmented = true;
    return settings;
}

// A movie written to survive a crash: cut off anywhere, what was written before the cut is made
// into a whole movie that plays, its pictures in order from the first; a file cut before its
// first picture can't be; finished, it becomes one whole movie in place.
TEST(Movie, AMovieWrittenInFragmentsKeepsWhatWasWrittenWhenCutOff)
{
    QTemporaryDir dir;
    MovieSettings settings = recordingInto(dir);
    settings.sound = true;
    QString error;
    auto writer = MovieWriter::open(settings, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    std::vector<float> tone(1600);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = float(0.2 * std::sin(2 * M_PI * 440 * double(i) / 48000));
    const int frames = 150; // five seconds
    for (int n = 0; n < frames; ++n) {
        const qint64 time = qint64(n) * 1000000 / 30;
        ASSERT_FALSE(writer->addFrame(TestMovie::picture(settings.size, n), time));
        ASSERT_FALSE(writer->addSound(tone.data(), int(tone.size()), time));
    }
    // What a crash now would leave: the fragments on disk, the encoder's last pictures not.
    const QByteArray written = bytesOf(settings.path);
    ASSERT_GT(written.size(), 1000);

    struct Cut {
        const char* name;
        qint64 length;
        int atLeast; // pictures kept
        bool plays;
    };
    const qint64 all = written.size();
    for (const Cut& cut : {Cut {"as the crash left it", all, 100, true},
             Cut {"in the middle of the last fragment", all - 700, 70, true},
             Cut {"in a picture", all * 2 / 3, 50, true}, Cut {"before any picture", 900, 0, false},
             Cut {"in the first bytes", 20, 0, false}}) {
        SCOPED_TRACE(cut.name);
        const QString cutOff = dir.filePath(QStringLiteral("cut.mp4"));
        const QString whole = dir.filePath(QStringLiteral("whole.mp4"));
        QFile::remove(whole);
        QFile file(cutOff);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(written.left(cut.length));
        file.close();
        bool unreadable = false;
        const auto problem = MovieWriter::makeWhole(cutOff, whole, &unreadable);
        EXPECT_EQ(!problem, cut.plays) << (problem ? problem->toStdString() : "made whole");
        EXPECT_EQ(unreadable, !cut.plays);
        if (!cut.plays) {
            EXPECT_FALSE(QFile::exists(whole));
            continue;
        }
        const auto facts = MovieReader::probe(whole);
        ASSERT_TRUE(facts);
        EXPECT_TRUE(facts->indexAtFront);
        EXPECT_EQ(facts->soundCodec, "aac");
        const std::vector<int> numbers = numbersIn(whole);
        ASSERT_GE(int(numbers.size()), cut.atLeast);
        for (size_t n = 0; n < numbers.size(); ++n)
            ASSERT_EQ(numbers[n], int(n)) << "picture " << n;
        EXPECT_NEAR(facts->duration, numbers.size() / 30.0, 0.2);
        EXPECT_EQ(ffmpegDecodeErrors(whole), QString());
    }

    // Finished, the fragments become one whole movie under the same name, and nothing else is
    // left in the folder.
    const auto finished = writer->finish();
    ASSERT_FALSE(finished) << finished->toStdString();
    const auto facts = MovieReader::probe(settings.path);
    ASSERT_TRUE(facts);
    EXPECT_TRUE(facts->indexAtFront);
    EXPECT_EQ(facts->frameCount, frames);
    EXPECT_NEAR(facts->duration, 5.0, 0.1);
    const std::vector<int> numbers = numbersIn(settings.path);
    ASSERT_EQ(int(numbers.size()), frames);
    for (int n = 0; n < frames; ++n)
        ASSERT_EQ(numbers[size_t(n)], n);
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files | QDir::Hidden))
        EXPECT_FALSE(name.startsWith('.')) << name.toStdString();
}

// The top-level boxes of an MP4 file's bytes: where each starts, and its type.
std::vector<std::pair<qint64, QByteArray>> boxesOf(const QByteArray& bytes)
{
    std::vector<std::pair<qint64, QByteArray>> boxes;
    for (qint64 at = 0; at + 8 <= bytes.size();) {
        quint32 size = 0;
        for (int i = 0; i < 4; ++i)
            size = (size << 8) | quint8(bytes[at + i]);
        boxes.emplace_back(at, bytes.mid(at + 4, 4));
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

// A recording cut off anywhere in its last fragments, as a copy taken while it is written or a
// crash leaves it, is made into a movie of every picture it kept: each one shows, in order, none
// twice, and a longer piece of the file never keeps fewer. Pictures a thirtieth of a second
// apart put every third one a whole number of milliseconds after the first, a time the whole
// movie's index must still reach.
TEST(Movie, ARecordingCutAnywhereInItsLastFragmentsShowsEveryPictureItKept)
{
    QTemporaryDir dir;
    TestMovie movie;
    movie.frames = 150;
    movie.cutOff = true;
    const QString recording = dir.filePath(QStringLiteral("recording.mp4"));
    ASSERT_FALSE(movie.write(recording));
    const QByteArray written = bytesOf(recording);
    std::vector<qint64> fragments;
    for (const auto& [at, type] : boxesOf(written)) {
        if (type == "moof")
            fragments.push_back(at);
    }
    ASSERT_GE(fragments.size(), 3u);

    // Every box's first bytes and some sixty places between, from the second last fragment on.
    const qint64 from = fragments[fragments.size() - 2];
    std::vector<qint64> cuts;
    for (qint64 length = from; length < written.size(); length += (written.size() - from) / 60)
        cuts.push_back(length);
    for (const auto& [at, type] : boxesOf(written)) {
        for (const qint64 length : {at, at + 4, at + 8, at + 9}) {
            if (length >= from)
                cuts.push_back(length);
        }
    }
    cuts.push_back(written.size());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());

    const QString cutOff = dir.filePath(QStringLiteral("cut.mp4"));
    const QString whole = dir.filePath(QStringLiteral("whole.mp4"));
    size_t kept = 0;
    for (const qint64 length : cuts) {
        SCOPED_TRACE(length);
        QFile file(cutOff);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(written.left(length));
        file.close();
        QFile::remove(whole);
        const auto problem = MovieWriter::makeWhole(cutOff, whole);
        ASSERT_FALSE(problem) << problem->toStdString();
        const std::vector<int> numbers = numbersIn(whole);
        ASSERT_GE(numbers.size(), kept);
        kept = numbers.size();
        int last = -1;
        for (size_t n = 0; n < numbers.size(); ++n) {
            ASSERT_GT(numbers[n], last) << "picture " << n << " of " << numbers.size();
            last = numbers[n];
        }
    }
}

// Made whole, a movie written in fragments shows its last picture wherever its time falls: one
// picture alone, or a last one a whole second after the first (31 or 61 pictures at 30 a
// second), which the movie's index, counting whole milliseconds, would end at.
TEST(Movie, AMovieMadeWholeShowsItsLastPicture)
{
    for (const int frames : {1, 2, 31, 61}) {
        SCOPED_TRACE(frames);
        QTemporaryDir dir;
        const MovieSettings settings = recordingInto(dir);
        ASSERT_FALSE(test::writeMovie(
            settings, frames, [&](int n) { return TestMovie::picture(settings.size, n); }));
        const std::vector<int> numbers = numbersIn(settings.path);
        ASSERT_EQ(int(numbers.size()), frames);
        for (int n = 0; n < frames; ++n)
            EXPECT_EQ(numbers[size_t(n)], n);
        EXPECT_EQ(
            ffprobePictures(settings.path), QStringLiteral("h264,320,240,yuv420p,%1").arg(frames));
        const auto facts = MovieReader::probe(settings.path);
        ASSERT_TRUE(facts);
        EXPECT_NEAR(facts->duration, frames / 30.0, 0.01);
    }
}

// Stretches of a movie's coded pictures, key frame to key frame, join pictures coded anew in one
// movie that decodes cleanly: the copied ones byte for byte, at their own times, beside the
// sound; only a movie coded with the same settings and size can lend its pictures, and only
// from a key frame.
TEST(Movie, CodedPicturesJoinNewOnesWithoutBeingEncodedAgain)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("source.mp4");
    TestMovie movie;
    movie.frames = 180;
    movie.sound = true;
    ASSERT_FALSE(movie.write(source));
    auto reader = MovieReader::open(source);
    ASSERT_TRUE(reader);
    // A key frame every 60 pictures at most, more where the picture changes much.
    const std::vector<qint64> keys = reader->keyFrames();
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(keys.front(), 0);
    for (size_t k = 1; k < keys.size(); ++k)
        EXPECT_LE(keys[k] - keys[k - 1], 60);
    const std::vector<double> times = reader->frameTimes();
    // Coded anew from the second key frame to the last; copied before and after.
    const qint64 from = keys[1];
    const qint64 to = keys.back();

    MovieSettings settings;
    settings.path = dir.filePath("joined.mp4");
    settings.size = movie.size;
    settings.start = 0;
    settings.quality = 18; // another quality: the headers don't depend on it
    // Nor on the pictures the encoder holds, nor on how it searches: a render looks less far
    // ahead, with more threads and a quicker search, than the recording it copies from.
    settings.threads = 4;
    settings.lookahead = 5;
    settings.lookaheadBuffer = 1;
    settings.quickSearch = true;
    settings.soundFrom = source;
    settings.picturesFrom = source;
    QString error;
    auto writer = MovieWriter::open(settings, &error);
    ASSERT_TRUE(writer) << error.toStdString();
    ASSERT_TRUE(writer->copiesPictures());
    // Not from a key frame: refused.
    EXPECT_TRUE(writer->copyPictures(times[size_t(from + 1)], times[size_t(to)]));
    auto joined = MovieWriter::open(settings, &error);
    ASSERT_TRUE(joined);
    ASSERT_FALSE(joined->copyPictures(times[0], times[size_t(from)]));
    for (qint64 n = from; n < to; ++n) {
        ASSERT_FALSE(joined->addFrame(TestMovie::picture(movie.size, 2000 + int(n)),
            qint64(std::llround(times[size_t(n)] * 1e6))));
    }
    ASSERT_FALSE(joined->copyPictures(times[size_t(to)], 1e9));
    const auto finished = joined->finish();
    ASSERT_FALSE(finished) << finished->toStdString();
    EXPECT_EQ(joined->framesWritten(), 180);

    EXPECT_EQ(ffmpegDecodeErrors(settings.path), QString());
    auto result = MovieReader::open(settings.path);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->frameTimes().size(), times.size());
    for (size_t n = 0; n < times.size(); ++n)
        EXPECT_NEAR(result->frameTimes()[n], times[n], 1e-4) << n;
    const std::vector<int> numbers = numbersIn(settings.path);
    for (int n = 0; n < 180; ++n)
        ASSERT_EQ(numbers[size_t(n)], n >= from && n < to ? 2000 + n : n) << n;
    EXPECT_EQ(ffprobeSoundPackets(settings.path), ffprobeSoundPackets(source));
    // The copied pictures are the source's own packets.
    const auto packets = [](const QString& path) {
        QProcess probe;
        probe.start(QStringLiteral("ffprobe"),
            {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,size,flags",
                "-of", "csv=p=0", path});
        probe.waitForFinished(30000);
        QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).split('\n');
        lines.sort();
        return lines;
    };
    const QStringList before = packets(source);
    const QStringList after = packets(settings.path);
    int same = 0;
    for (const QString& line : after)
        same += before.contains(line) ? 1 : 0;
    EXPECT_GE(same, 180 - (to - from));
    // The encoder took them: it names its settings in the movie it coded.
    QFile coded(settings.path);
    ASSERT_TRUE(coded.open(QIODevice::ReadOnly));
    const QByteArray codedBytes = coded.readAll();
    for (const char* setting : {" rc_lookahead=5 ", " me=dia ", " b_adapt=0 "})
        EXPECT_TRUE(codedBytes.contains(setting)) << setting;

    // Another size, or another preset: no copying.
    const QString small = dir.filePath("small.mp4");
    movie.size = QSize(160, 120);
    movie.frames = 10;
    ASSERT_FALSE(movie.write(small));
    for (const auto& [name, from, preset] : {std::tuple {"size", small, QStringLiteral("veryfast")},
             std::tuple {"preset", source, QStringLiteral("ultrafast")}}) {
        SCOPED_TRACE(name);
        settings.path = dir.filePath(QStringLiteral("other-%1.mp4").arg(name));
        settings.picturesFrom = from;
        settings.preset = preset;
        auto other = MovieWriter::open(settings, &error);
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->copiesPictures());
        EXPECT_TRUE(other->copyPictures(0, 1e9));
    }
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
