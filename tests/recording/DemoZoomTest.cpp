#include "recording/DemoZoom.h"
#include "platform/Movie.h"
#include "support/TestMovie.h"

#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace ombrel {
namespace {

// Peak signal-to-noise ratio of two pictures of one size, in dB over their RGB channels.
double psnr(const QImage& a, const QImage& b)
{
    double squares = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)})
                squares += double(d) * d;
        }
    }
    const double mean = squares / (3.0 * a.width() * a.height());
    return mean == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mean);
}

// A screen-like picture: soft gradients, panels and lines of text, with picture `n` moving a
// little.
QImage screenPicture(QSize size, int n)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient ground(0, 0, size.width(), size.height());
    ground.setColorAt(0, QColor(40, 70, 120));
    ground.setColorAt(1, QColor(200, 160, 90));
    painter.fillRect(image.rect(), ground);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(245, 245, 240));
    painter.setPen(QColor(90, 90, 90));
    painter.drawRoundedRect(QRectF(200 + n * 2, 150, 1200, 700), 16, 16);
    QFont font = painter.font();
    font.setPixelSize(28);
    painter.setFont(font);
    painter.setPen(QColor(30, 30, 30));
    for (int line = 0; line < 12; ++line)
        painter.drawText(QPointF(240 + n * 2, 210 + line * 52),
            QStringLiteral("Line %1 of the window, moving on picture %2").arg(line).arg(n));
    return image;
}

// A 1920 x 1080 recording of `frames` pictures at 30 a second, written as the recorder writes,
// with a quiet tone as long as the pictures when `sound`; its pictures are the test's to give.
test::TestMovie recording(int frames, bool sound)
{
    test::TestMovie movie;
    movie.size = QSize(1920, 1080);
    movie.frames = frames;
    movie.sound = sound;
    return movie;
}

TEST(DemoZoom, RippleLook)
{
    struct Case {
        double progress;
        double radius;
        double alpha;
    };
    // A click 0.275 s ago is half-way through its ripple.
    for (const Case& c : {Case {0.5, 51.84, 0.275}, Case {0, 23.04, 0.55}, Case {1, 80.64, 0}}) {
        SCOPED_TRACE(c.progress);
        const auto look = DemoZoom::rippleLook(c.progress, 1920);
        EXPECT_NEAR(look.radius, c.radius, 1e-9);
        EXPECT_NEAR(look.inner, 0.65 * c.radius, 1e-9);
        EXPECT_NEAR(look.colour.alphaF(), c.alpha, 1e-3);
        EXPECT_NEAR(look.colour.redF(), 0.43, 1e-3);
        EXPECT_NEAR(look.colour.blueF(), 1.0, 1e-3);
    }
}

TEST(DemoZoom, APictureIsRippledWhereTheClickWasThenZoomed)
{
    const QSize size(1920, 1080);
    QImage grey(size, QImage::Format_RGB32);
    grey.fill(qRgb(100, 100, 100));

    // A plan without frames shows the whole picture as it is, apart from the ripple, which sits
    // on the click near the top-left corner (the plan measures y from the top).
    ZoomPlan plain;
    plain.clicks = {{1.0, 0.02, 0.03}};
    EXPECT_EQ(DemoZoom::view(grey, plain, 0.5), grey);
    const QImage rippled = DemoZoom::view(grey, plain, 1.0 + 0.275);
    ASSERT_EQ(rippled.size(), size);
    const QRgb onClick = rippled.pixel(38, 32);
    EXPECT_NEAR(qBlue(onClick), 100 + 155 * 0.275, 3); // the ripple's blue at alpha 0.275
    EXPECT_NEAR(qRed(onClick), 100 + 10 * 0.275, 3);
    EXPECT_EQ(rippled.pixel(38, 1080 - 32), qRgb(100, 100, 100));
    EXPECT_EQ(rippled.pixel(38 + 60, 32), qRgb(100, 100, 100)); // beyond the 51.84 px radius

    // Zoomed 1.8 times near the top-right corner: the view is kept inside the picture, and the
    // ripple stays on its click although the click is not in the view's middle.
    ZoomPlan zoomed;
    zoomed.frames = {{1.8, 0.95, 0.05}};
    zoomed.clicks = {{1.0, 0.9, 0.1}};
    const QImage view = DemoZoom::view(grey, zoomed, 1.0);
    ASSERT_EQ(view.size(), QSize(1067, 600));
    const QPoint click(int(0.9 * 1920) - (1920 - 1067), int(0.1 * 1080));
    EXPECT_NEAR(qBlue(view.pixel(click)), 100 + 155 * 0.55, 3);
    EXPECT_EQ(view.pixel(click + QPoint(30, 0)), qRgb(100, 100, 100)); // radius 23 px
    EXPECT_EQ(grey.pixel(0, 0), qRgb(100, 100, 100)); // the given picture is left alone
}

TEST(DemoZoom, TheViewIsCutOnEvenPixelsInsideThePicture)
{
    const QSize size(1920, 1080);
    struct Case {
        std::vector<ZoomPlan::Camera> frames;
        QRect view;
    };
    for (const Case& c : {
             Case {{}, QRect(0, 0, 1920, 1080)},
             Case {{{2.0, 0.3, 0.6}}, QRect(96, 378, 960, 540)},
             // 426.67 from the left goes to 426; the height's 240 is even already.
             Case {{{1.8, 0.5, 0.5}}, QRect(426, 240, 1067, 600)},
             // Kept inside at the right edge: 853 would be odd, so the view starts at 852.
             Case {{{1.8, 0.95, 0.05}}, QRect(852, 0, 1067, 600)},
             Case {{{1.5, 0.0, 1.0}}, QRect(0, 360, 1280, 720)},
         }) {
        ZoomPlan plan;
        plan.frames = c.frames;
        const QRect view = DemoZoom::viewPixels(plan, 0, size);
        EXPECT_EQ(view, c.view);
        EXPECT_TRUE(QRect(QPoint(), size).contains(view));
    }
}

TEST(DemoZoom, TheRenderedMovieShowsTheRippleWhereTheClickWas)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("grey.mp4");
    QImage grey(QSize(1920, 1080), QImage::Format_RGB32);
    grey.fill(qRgb(100, 100, 100));
    test::TestMovie movie = recording(20, false);
    movie.pictures = [&](int) { return grey; };
    ASSERT_FALSE(movie.write(source));
    // Picture 15 (0.5 s) is half-way through the ripple of a click at 0.225 s near the top-right
    // corner: alpha 0.275, radius 51.84 pixels of the recording.
    struct Case {
        const char* name;
        std::vector<ZoomPlan::Camera> frames;
        QPoint click; // where the click shows in the rendered picture
        double radius; // the ripple's radius there
    };
    for (const Case& c : {
             Case {"whole picture", {}, QPoint(1728, 108), 51.84},
             // The view (852, 0) 1067 x 600 is kept inside the picture, so the click is off its
             // middle, and the ripple grows with the picture.
             Case {"zoomed at the edge", {{1.8, 0.95, 0.05}}, QPoint(1576, 194), 51.84 * 1.8},
         }) {
        SCOPED_TRACE(c.name);
        ZoomPlan plan;
        plan.frames = c.frames;
        plan.clicks = {{0.225, 0.9, 0.1}};
        const QString zoomed = dir.filePath(QStringLiteral("%1.mp4").arg(c.name));
        const auto problem = DemoZoom::apply(plan, source, zoomed);
        ASSERT_FALSE(problem) << problem->toStdString();
        auto result = MovieReader::open(zoomed);
        ASSERT_TRUE(result);
        const QImage picture = result->frame(15)->image;
        const QRgb onClick = picture.pixel(c.click);
        EXPECT_NEAR(qBlue(onClick), 100 + 155 * 0.275, 4);
        EXPECT_NEAR(qGreen(onClick), 100 + 40 * 0.275, 4);
        EXPECT_NEAR(qRed(onClick), 100 + 10 * 0.275, 4);
        // Solid to 65 % of its radius, nothing beyond it, and nothing on a picture without one.
        const QPoint across(int(c.radius * 0.6), 0);
        EXPECT_NEAR(qBlue(picture.pixel(c.click - across)), 100 + 155 * 0.275, 4);
        EXPECT_NEAR(qBlue(picture.pixel(c.click - across * 1.8)), 100, 3);
        EXPECT_NEAR(qBlue(result->frame(2)->image.pixel(c.click)), 100, 3);
    }
}

TEST(DemoZoom, ZoomedMovieKeepsSizeRateAndSoundAndMatchesAReferenceCrop)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("recording.mp4");
    const QSize size(1920, 1080);
    // A 2 s recording with a quiet tone.
    test::TestMovie movie = recording(60, true);
    movie.pictures = [&](int n) { return screenPicture(size, n); };
    ASSERT_FALSE(movie.write(source));
    // The view 2x on a point left of and below the middle, then back out.
    ZoomPlan plan;
    plan.frames.assign(31, {2.0, 0.3, 0.6});
    plan.frames.push_back({1.0, 0.5, 0.5});
    const QString zoomed = dir.filePath("zoomed.mp4");
    std::vector<double> progress;
    const auto problem
        = DemoZoom::apply(plan, source, zoomed, [&](double share) { progress.push_back(share); });
    ASSERT_FALSE(problem) << problem->toStdString();

    const auto before = MovieReader::probe(source);
    const auto after = MovieReader::probe(zoomed);
    ASSERT_TRUE(before && after);
    EXPECT_EQ(after->size, size);
    EXPECT_EQ(after->frameCount, before->frameCount);
    EXPECT_NEAR(after->frameRate, before->frameRate, 0.01);
    EXPECT_NEAR(after->duration, before->duration, 0.05);
    EXPECT_EQ(after->soundCodec, "aac");
    EXPECT_EQ(after->sampleRate, before->sampleRate);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    auto original = MovieReader::open(source);
    auto result = MovieReader::open(zoomed);
    ASSERT_TRUE(original && result);
    // Picture 15: the view is 960 x 540 from (96, 378) counted from the top-left.
    const QImage reference = original->frame(15)
                                 ->image.copy(96, 378, 960, 540)
                                 .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage picture = result->frame(15)->image;
    EXPECT_GT(psnr(picture, reference), 35);
    // A different view would not match: the check can fail.
    const QImage elsewhere = original->frame(15)
                                 ->image.copy(480, 270, 960, 540)
                                 .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    EXPECT_LT(psnr(picture, elsewhere), 30);
    // Past the plan's zoom the picture is the whole frame again.
    EXPECT_GT(psnr(result->frame(50)->image, original->frame(50)->image), 35);
}

// The coded pictures of a movie, each as its time and size, in showing order.
QStringList codedPictures(const QString& path)
{
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "v:0", "-show_entries", "packet=pts_time,size", "-of",
            "csv=p=0", path});
    probe.waitForFinished(30000);
    QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split('\n');
    lines.sort();
    return lines;
}

// Where every picture of a stretch from one key frame to the next shows whole and without a
// ripple, the recording's own coded pictures are copied as they are; the rest is made anew; the
// movie decodes cleanly with every picture at its time, and the progress counts the work.
TEST(DemoZoom, StretchesShownUnchangedAreCopiedAndTheRestIsMadeAnew)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("recording.mp4");
    test::TestMovie movie;
    movie.size = QSize(640, 360);
    movie.frames = 240; // eight seconds
    movie.sound = true;
    ASSERT_FALSE(movie.write(source));
    // Zoomed in from 3 s to 3.7 s only.
    ZoomPlan plan;
    plan.frames.assign(240, {1.0, 0.5, 0.5});
    for (int n = 90; n < 110; ++n)
        plan.frames[size_t(n)] = {2.0, 0.5, 0.5};
    const QString zoomed = dir.filePath("zoomed.mp4");
    std::vector<double> progress;
    const auto problem
        = DemoZoom::apply(plan, source, zoomed, [&](double share) { progress.push_back(share); });
    ASSERT_FALSE(problem) << problem->toStdString();

    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-v", "error", "-i", zoomed, "-f", "null", "-"});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(ffmpeg.readAllStandardError()).trimmed(), QString());
    auto original = MovieReader::open(source);
    auto result = MovieReader::open(zoomed);
    ASSERT_TRUE(original && result);
    ASSERT_EQ(result->frameTimes().size(), original->frameTimes().size());
    for (size_t n = 0; n < original->frameTimes().size(); ++n)
        ASSERT_NEAR(result->frameTimes()[n], original->frameTimes()[n], 1e-4) << n;
    // Outside the zoom the pictures are the recording's; inside it, enlarged (the number's
    // blocks no longer read).
    for (int n : {0, 45, 88, 111, 200, 239})
        EXPECT_EQ(test::TestMovie::number(result->frame(n)->image), n) << n;
    for (int n : {91, 100, 108})
        EXPECT_NE(test::TestMovie::number(result->frame(n)->image), n) << n;

    // The stretches around the zoom are copied byte for byte: every picture outside the key
    // frames that enclose the zoom.
    const std::vector<qint64> keys = original->keyFrames();
    const qint64 first = *std::prev(std::upper_bound(keys.begin(), keys.end(), 90));
    const auto after = std::lower_bound(keys.begin(), keys.end(), 110);
    const qint64 last = after == keys.end() ? 240 : *after;
    const QStringList before = codedPictures(source);
    int same = 0;
    for (const QString& picture : codedPictures(zoomed))
        same += before.contains(picture) ? 1 : 0;
    EXPECT_GE(same, 240 - (last - first));
    EXPECT_LE(same, 240 - 20);

    // The pictures made anew are nearly all the work: the progress moves by one's share of them
    // at each, never by a copied stretch's length.
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    const double made = double(240 - same);
    double step = progress.front();
    for (size_t i = 1; i < progress.size(); ++i)
        step = std::max(step, progress[i] - progress[i - 1]);
    EXPECT_LT(step, 1.5 / made);
}

TEST(DemoZoom, AnOddSizedSourceOfAnotherFormLosesItsLastColumnAndRow)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("odd.mp4");
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
        {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
            "testsrc=size=321x241:rate=30", "-t", "1", "-pix_fmt", "yuv444p", "-c:v", "libx264",
            "-crf", "10", source});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    ZoomPlan plan; // the whole picture throughout
    const QString zoomed = dir.filePath("zoomed.mp4");
    const auto problem = DemoZoom::apply(plan, source, zoomed);
    ASSERT_FALSE(problem) << problem->toStdString();
    const auto facts = MovieReader::probe(zoomed);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, QSize(320, 240));
    EXPECT_EQ(facts->frameCount, 30);
    auto original = MovieReader::open(source);
    auto result = MovieReader::open(zoomed);
    ASSERT_TRUE(original && result);
    // In light alone: the source's colour, stored for every pixel, is halved in the render.
    const auto grey
        = [](const QImage& image) { return image.convertToFormat(QImage::Format_Grayscale8); };
    const QImage picture = grey(result->frame(12)->image);
    const QImage uncut = original->frame(12)->image;
    const double cut = psnr(picture, grey(uncut.copy(0, 0, 320, 240)));
    const double stretched = psnr(picture,
        grey(uncut.scaled(QSize(320, 240), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)));
    EXPECT_GT(cut, 27) << stretched;
    EXPECT_GT(cut, stretched + 4) << cut << " " << stretched;
}

TEST(DemoZoom, AFailedOrStoppedRenderLeavesNoFile)
{
    QTemporaryDir dir;
    const QString source = dir.filePath("recording.mp4");
    test::TestMovie movie;
    movie.frames = 60;
    ASSERT_FALSE(movie.write(source));
    const QString broken = dir.filePath("broken.mp4");
    QFile junk(broken);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a movie at all");
    junk.close();
    ZoomPlan plan({{0.5, 0.5, 0.5}}, {}, {}, 2.0);

    struct Case {
        const char* name;
        QString from;
        bool stop;
    };
    for (const Case& c : {Case {"unreadable source", broken, false},
             Case {"missing source", dir.filePath("gone.mp4"), false},
             Case {"stopped half-way", source, true}}) {
        SCOPED_TRACE(c.name);
        const QString destination = dir.filePath(QStringLiteral("out-%1.mp4").arg(c.name));
        QFile stale(destination); // whatever was there goes too: the render made it
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
        std::atomic<bool> cancel {false};
        const auto problem = DemoZoom::apply(
            plan, c.from, destination,
            [&](double share) {
                if (c.stop && share >= 0.5)
                    cancel = true;
            },
            &cancel);
        ASSERT_TRUE(problem);
        EXPECT_FALSE(problem->isEmpty());
        EXPECT_FALSE(QFile::exists(destination));
    }
    // A destination that can't be made; the source is never its own destination.
    EXPECT_TRUE(DemoZoom::apply(plan, source, dir.filePath("no/such/folder/out.mp4")));
    EXPECT_TRUE(DemoZoom::apply(plan, source, source));
    EXPECT_TRUE(QFile::exists(source));
}

} // namespace
} // namespace ombrel
