#include "library/CaptureStore.h"
#include "platform/GifWriter.h"
#include "platform/Movie.h"
#include "recording/CaptionPainter.h"
#include "recording/GifExport.h"
#include "recording/NewLibraryFile.h"
#include "recording/VideoRenderer.h"
#include "support/TestMovie.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <numeric>
#include <sys/stat.h>

using namespace ombrel;
using test::TestMovie;

namespace videorendertest {

// Runs ffmpeg quietly; true when it succeeded.
bool ffmpeg(const QStringList& arguments)
{
    QProcess process;
    process.start(
        QStringLiteral("ffmpeg"), QStringList {"-nostdin", "-loglevel", "error", "-y"} + arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

// The delays of every picture of a GIF, in hundredths of a second, and its loop count.
struct GifFacts {
    std::vector<int> delays;
    std::optional<int> loop;
    QSize size;
};

GifFacts readGif(const QString& path)
{
    QFile file(path);
    GifFacts facts;
    if (!file.open(QIODevice::ReadOnly))
        return facts;
    const QByteArray data = file.readAll();
    auto u16 = [&](qsizetype at) { return int(quint8(data[at])) | int(quint8(data[at + 1])) << 8; };
    facts.size = QSize(u16(6), u16(8));
    const qsizetype netscape = data.indexOf("NETSCAPE2.0");
    if (netscape >= 0)
        facts.loop = u16(netscape + 11 + 2);
    // Graphic control extensions: 21 F9 04 <flags> <delay lo> <delay hi> <index> 00.
    for (qsizetype at = data.indexOf("\x21\xF9\x04", 0); at >= 0;
         at = data.indexOf("\x21\xF9\x04", at + 1))
        facts.delays.push_back(u16(at + 4));
    return facts;
}

// A note of black words on yellow, easy to find in a grey test movie.
VideoEdit::TextNote yellowNote(double time, double duration, QPointF at, const QString& text)
{
    VideoEdit::TextNote note;
    note.time = time;
    note.duration = duration;
    note.x = at.x();
    note.y = at.y();
    note.text = text;
    note.style = VideoTextStyle {"System", 1.0, "Black", "Yellow"};
    return note;
}

class VideoFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    // A phone's movie of ten numbered pictures, stored sideways (320 x 240) and marked to be
    // turned a quarter clockwise (FFmpeg's tag turns counter-clockwise).
    bool writePhoneMovie(const QString& name) const
    {
        TestMovie sideways;
        sideways.size = QSize(320, 240);
        sideways.frames = 10;
        return !sideways.write(path("stored.mp4"))
            && ffmpeg({"-i", path("stored.mp4"), "-c", "copy", "-metadata:s:v:0", "rotate=90",
                path(name)});
    }
};

} // namespace videorendertest

using namespace videorendertest;

TEST(VideoRenderer, CropsAreEvenWholePixelsInsideThePicture)
{
    struct Case {
        std::optional<QRectF> crop;
        QSizeF natural;
        QRectF pixels; // bottom-left origin
    };
    const Case cases[] = {
        {std::nullopt, {1919, 1081}, {0, 0, 1919, 1081}}, // no crop: the exact size, odd or not
        {QRectF(0, 0, 0.5, 1), {1919, 1080}, {0, 0, 958, 1080}}, // 959.5 -> 959 -> 958
        {QRectF(0.5, 0.5, 0.0001, 0.0001), {1000, 1000}, {500, 499, 2, 2}}, // under 2 -> 2
        {QRectF(0.9, 0, 0.3, 0.2), {1000, 500}, {700, 400, 300, 100}}, // moved inside
        {QRectF(0.25, 0.25, 0.5, 0.5), {1280, 720}, {320, 180, 640, 360}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VideoRenderer::cropPixels(c.crop, c.natural), c.pixels);
    EXPECT_EQ(VideoRenderer::cropRect(QRectF(0, 0.1, 0.5, 0.5), QSize(1000, 1000)),
        QRect(0, 100, 500, 500));
}

TEST(VideoRenderer, NotePicturesScaleWithTheOutputAndDrawOnlyWordsWithoutBackground)
{
    VideoEdit::TextNote note;
    note.text = QStringLiteral("Click here");
    note.style = VideoTextStyle {"System", 1.0, "White", "None"};
    const auto wide = VideoRenderer::noteImage(note, 1280);
    const auto narrow = VideoRenderer::noteImage(note, 640);
    ASSERT_TRUE(wide && narrow);
    // 26.67 points against 18: the picture grows with the text.
    EXPECT_NEAR(double(wide->height()) / narrow->height(), (1280 / 48.0) / 18, 0.15);
    EXPECT_EQ(qAlpha(wide->pixel(0, 0)), 0);
    note.style.background = "Yellow";
    const auto filled = VideoRenderer::noteImage(note, 1280);
    EXPECT_GT(qAlpha(filled->pixel(filled->width() / 2, 2)), 230);
    note.text.clear();
    EXPECT_FALSE(VideoRenderer::noteImage(note, 1280));
    // Long words wrap at 0.6 of the width.
    note.text = QString("word ").repeated(60);
    EXPECT_LE(VideoRenderer::noteImage(note, 1000)->width(), 600 + 2 * 18 * 0.6 + 1);
}

TEST_F(VideoFiles, RenderingCropsAndPaintsNotesAndTheCaptionWhereThePainterPutsThem)
{
    TestMovie source;
    source.size = QSize(640, 360);
    source.frames = 30;
    source.sound = true;
    ASSERT_EQ(source.write(path("in.mp4")), std::nullopt);

    VideoEdit edit;
    edit.crop = QRectF(0.25, 0, 0.5, 1); // 320 x 360 from x 160
    edit.notes = {yellowNote(0, 0.5, {0.3, 0.1}, QStringLiteral("Step"))};
    edit.captions = {{0, 10, "Hello"}};
    std::vector<double> progress;
    VideoRenderOptions options;
    options.progress = [&](double share) { progress.push_back(share); };
    ASSERT_EQ(VideoRenderer::render(edit, path("in.mp4"), path("out.mp4"), options), std::nullopt);

    const auto facts = MovieReader::probe(path("out.mp4"));
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->size, QSize(320, 360));
    EXPECT_EQ(facts->soundCodec, "aac"); // copied
    EXPECT_EQ(progress.size(), 30u);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    auto reader = MovieReader::open(path("out.mp4"));
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->frameTimes().size(), 30u);
    const QImage early = reader->frame(3)->image;
    const QImage late = reader->frame(25)->image;
    // The caption: the painter's box at the output's size, dark over the grey ground.
    const auto caption = CaptionPainter::picture("Hello", edit.captionStyle, QSize(320, 360));
    ASSERT_TRUE(caption);
    const QRect box = caption->box.toAlignedRect();
    EXPECT_LT(qGray(late.pixel(box.left() + 3, box.top() + 3)), 60);
    EXPECT_GT(qGray(late.pixel(box.left() + 3, box.top() - 4)), 90); // just above: the ground
    int light = 0;
    for (int x = box.left(); x < box.right(); ++x)
        light += qGray(late.pixel(x, box.center().y())) > 180;
    EXPECT_GT(light, 5); // the words
    // The note: placed in the whole picture, moved with the crop, gone at its end.
    const QPoint noteAt(int(0.3 * 640) - 160 + 2, int(0.1 * 360) + 12);
    const QRgb yellow = early.pixel(noteAt);
    EXPECT_GT(qRed(yellow), 200);
    EXPECT_LT(qBlue(yellow), 110);
    EXPECT_LT(qAbs(qRed(late.pixel(noteAt)) - qBlue(late.pixel(noteAt))), 30);

    edit.isMuted = true;
    ASSERT_EQ(VideoRenderer::render(edit, path("in.mp4"), path("muted.mp4")), std::nullopt);
    EXPECT_TRUE(MovieReader::probe(path("muted.mp4"))->soundCodec.isEmpty());
}

TEST_F(VideoFiles, OddSizedAndTurnedMoviesRenderUprightWithEvenSides)
{
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=321x241:rate=10", "-t", "1", "-pix_fmt",
        "yuv444p", "-c:v", "libx264", path("odd.mp4")}));
    VideoEdit edit;
    edit.isMuted = true;
    ASSERT_EQ(VideoRenderer::render(edit, path("odd.mp4"), path("odd-out.mp4")), std::nullopt);
    // The odd row and column are cropped off, never stretched.
    EXPECT_EQ(MovieReader::probe(path("odd-out.mp4"))->size, QSize(320, 240));

    ASSERT_TRUE(writePhoneMovie("phone.mp4"));
    // To be shown upright the pictures turn 270 degrees.
    ASSERT_EQ(MovieReader::probe(path("phone.mp4"))->rotation, 270);
    ASSERT_EQ(VideoRenderer::render(edit, path("phone.mp4"), path("upright.mp4")), std::nullopt);
    const auto upright = MovieReader::probe(path("upright.mp4"));
    EXPECT_EQ(upright->size, QSize(240, 320));
    EXPECT_EQ(upright->rotation, 0);
    // Picture 4's blocks, turned back, read 4 again, and the picture is the one FFmpeg's own
    // player shows upright.
    auto reader = MovieReader::open(path("upright.mp4"));
    const QImage ours = reader->frame(4)->image;
    EXPECT_EQ(TestMovie::number(ours.transformed(QTransform().rotate(90))), 4);
    ASSERT_TRUE(ffmpeg({"-i", path("phone.mp4"), "-vf", "select=eq(n\\,4)", "-frames:v", "1",
        path("player.png")}));
    const QImage player = QImage(path("player.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(player.size(), ours.size());
    double difference = 0;
    for (int y = 0; y < ours.height(); y += 4)
        for (int x = 0; x < ours.width(); x += 4)
            difference += std::abs(qGray(ours.pixel(x, y)) - qGray(player.pixel(x, y)));
    EXPECT_LT(difference / ((ours.width() / 4) * (ours.height() / 4)), 8);
}

// A note shows in every picture that is on screen at some moment of its time: one placed where
// the player stands at the very end is in the last picture, one placed between two pictures is
// in the one that showed.
TEST_F(VideoFiles, NotesShowInThePicturesOnScreenDuringTheirTimeUpToTheVeryEnd)
{
    TestMovie source;
    source.frames = 30; // one second, pictures at n / 30 s
    ASSERT_EQ(source.write(path("in.mp4")), std::nullopt);
    const double end = MovieReader::probe(path("in.mp4"))->duration;
    ASSERT_NEAR(end, 1.0, 0.05);
    const struct {
        double time;
        double duration;
        double x;
        int first; // the first and last picture that show it
        int last;
    } notes[] = {
        {0, 0.2, 0.02, 0, 5}, // 0 to 0.2 s: pictures 0 to 5
        {0.51, 0.2, 0.35, 15, 21}, // picture 15 shows from 0.5 s to 0.533 s
        {end, 3, 0.68, 29, 29}, // at the end, as the player shows it
    };
    VideoEdit edit;
    for (const auto& n : notes)
        edit.notes.push_back(yellowNote(n.time, n.duration, {n.x, 0.04}, QStringLiteral("Hi")));
    ASSERT_EQ(VideoRenderer::render(edit, path("in.mp4"), path("out.mp4")), std::nullopt);
    auto reader = MovieReader::open(path("out.mp4"));
    ASSERT_TRUE(reader);
    ASSERT_EQ(reader->frameTimes().size(), 30u);
    auto yellowAt = [](const QImage& picture, double x) {
        // Inside the box, clear of its rounded corner and above the words.
        const QRgb p
            = picture.pixel(int(x * picture.width()) + 14, int(0.04 * picture.height()) + 5);
        return qRed(p) > 200 && qGreen(p) > 160 && qBlue(p) < 110;
    };
    for (int frame = 0; frame < 30; ++frame) {
        const QImage picture = reader->frame(frame)->image;
        for (const auto& n : notes) {
            EXPECT_EQ(yellowAt(picture, n.x), frame >= n.first && frame <= n.last)
                << "the note at " << n.time << " s in picture " << frame;
        }
    }
}

// A movie marked to be turned shows upright in the editor's player, and a crop and a note placed
// on that picture land in the saved version and its GIF where they were seen.
TEST_F(VideoFiles, ATurnedMovieIsPreviewedAsItIsSaved)
{
    ASSERT_TRUE(writePhoneMovie("phone.mov"));
    auto preview = MoviePictures::open(path("phone.mov"));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->facts().rotation, 270);
    const QImage seen = preview->pictureAt(4.5 / 30)->image;
    ASSERT_EQ(seen.size(), QSize(240, 320));
    EXPECT_EQ(TestMovie::number(seen.transformed(QTransform().rotate(90))), 4);

    // The lower half of what the player shows, with a note at its upper left.
    VideoEdit edit;
    edit.crop = QRectF(0, 0.5, 1, 0.5);
    edit.notes = {yellowNote(0, 5, {0.1, 0.55}, QStringLiteral("Hi"))};
    ASSERT_EQ(VideoRenderer::render(edit, path("phone.mov"), path("saved.mp4")), std::nullopt);
    auto saved = MovieReader::open(path("saved.mp4"));
    ASSERT_TRUE(saved);
    const QImage picture = saved->frame(4)->image;
    ASSERT_EQ(picture.size(), QSize(240, 160));
    const QPoint noteAt(int(0.1 * 240) + 14, int(0.05 * 320) + 5); // in the crop
    EXPECT_GT(qRed(picture.pixel(noteAt)), 200);
    EXPECT_LT(qBlue(picture.pixel(noteAt)), 110);
    // Away from the note, the saved picture is the lower half of the one the player showed.
    double difference = 0;
    int counted = 0;
    for (int y = 60; y < 160; y += 3) {
        for (int x = 0; x < 240; x += 3) {
            difference += std::abs(qGray(picture.pixel(x, y)) - qGray(seen.pixel(x, y + 160)));
            ++counted;
        }
    }
    EXPECT_LT(difference / counted, 8);

    // Its GIF is upright too.
    ASSERT_EQ(GifExport::write(path("phone.mov"), path("phone.gif")), std::nullopt);
    EXPECT_EQ(readGif(path("phone.gif")).size, QSize(240, 320));
    auto gif = MovieReader::open(path("phone.gif"));
    ASSERT_TRUE(gif);
    EXPECT_EQ(TestMovie::number(gif->frame(0)->image.transformed(QTransform().rotate(90))), 0);
}

// What changed from picture to picture is all the GIF keeps between its two passes: the GIF is
// the same byte for byte as one whose pictures were decoded again.
TEST_F(VideoFiles, AGifIsTheSameWhetherItsPicturesWereKeptOrDecodedAgain)
{
    TestMovie source;
    source.frames = 45;
    ASSERT_EQ(source.write(path("in.mp4")), std::nullopt);
    const GifExport::Plan plan = GifExport::plan(1.5);
    GifSettings settings;
    settings.size = QSize(320, 240);
    settings.dither = QStringLiteral("none");
    GifMovie movie;
    movie.path = path("in.mp4");
    movie.times = plan.times;
    movie.starts = plan.starts;
    movie.end = plan.end;
    std::vector<double> progress;
    movie.progress = [&](double share) { progress.push_back(share); };
    settings.path = path("kept.gif");
    ASSERT_EQ(GifWriter::write(settings, movie).error, std::nullopt);
    EXPECT_EQ(progress.size(), size_t(plan.frames));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    movie.keptBytes = 0;
    settings.path = path("again.gif");
    ASSERT_EQ(GifWriter::write(settings, movie).error, std::nullopt);
    QFile kept(path("kept.gif")), again(path("again.gif"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly) && again.open(QIODevice::ReadOnly));
    const QByteArray bytes = kept.readAll();
    EXPECT_GT(bytes.size(), 1000);
    EXPECT_TRUE(bytes == again.readAll());
}

TEST_F(VideoFiles, AFailedRenderLeavesNoFileBehind)
{
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", path("sound.m4a")}));
    QFile(path("taken.mp4")).open(QIODevice::WriteOnly); // a reserved, empty destination
    EXPECT_NE(VideoRenderer::render({}, path("sound.m4a"), path("taken.mp4")), std::nullopt);
    EXPECT_FALSE(QFile::exists(path("taken.mp4")));

    TestMovie source;
    source.frames = 20;
    ASSERT_EQ(source.write(path("in.mp4")), std::nullopt);
    std::atomic<bool> cancelled = false;
    VideoRenderOptions options;
    options.cancelled = &cancelled;
    options.progress = [&](double share) { cancelled = share > 0.2; };
    EXPECT_NE(VideoRenderer::render({}, path("in.mp4"), path("half.mp4"), options), std::nullopt);
    EXPECT_FALSE(QFile::exists(path("half.mp4")));
}

TEST(GifExport, PlansTenPicturesASecondUpTo600WithoutDrift)
{
    struct Case {
        double duration;
        int frames;
        double delay;
        double lastTime;
    };
    const Case cases[] = {
        {2.35, 24, 2.35 / 24, 23 * 2.35 / 24},
        {0.05, 1, 0.1, 0},
        {120, 600, 0.2, 119.8},
        {0.0, 1, 0.1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.duration);
        const auto plan = GifExport::plan(c.duration);
        EXPECT_EQ(plan.frames, c.frames);
        EXPECT_NEAR(plan.delay, c.delay, 1e-9);
        EXPECT_NEAR(plan.times.back(), c.lastTime, 1e-9);
        EXPECT_EQ(plan.starts.front(), 0);
        // Each delay is the plan's own within a hundredth, and they add up to the clip.
        for (size_t i = 1; i < plan.starts.size(); ++i)
            EXPECT_LE(std::abs((plan.starts[i] - plan.starts[i - 1]) - plan.delay * 100), 1.0);
        EXPECT_EQ(plan.end, std::llround(plan.duration * 100));
    }
    EXPECT_NEAR(GifExport::plan(2.35).times[1], 0.0979, 1e-4);
    EXPECT_NEAR(GifExport::plan(2.35).times.back(), 2.252, 1e-3);

    const std::pair<QSize, QSize> sizes[] = {{{1920, 1080}, {720, 405}}, {{640, 480}, {640, 480}},
        {{1441, 10}, {720, 5}}, {{4000, 1}, {720, 1}}};
    for (const auto& [size, expected] : sizes)
        EXPECT_EQ(GifExport::frameSize(size), expected);
}

TEST_F(VideoFiles, AGifLoopsForeverAtTheMoviesLengthAndWidth)
{
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "testsrc=size=1920x1080:rate=20", "-t", "2.35",
        "-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast", path("clip.mp4")}));
    ASSERT_NEAR(MovieReader::probe(path("clip.mp4"))->duration, 2.35, 1e-6);
    std::vector<double> progress;
    ASSERT_EQ(GifExport::write(path("clip.mp4"), path("clip.gif"),
                  [&](double share) { progress.push_back(share); }),
        std::nullopt);
    const GifFacts gif = readGif(path("clip.gif"));
    EXPECT_EQ(gif.size, QSize(720, 405));
    EXPECT_EQ(gif.loop, 0);
    ASSERT_EQ(gif.delays.size(), 24u);
    int total = 0;
    for (int delay : gif.delays) {
        EXPECT_TRUE(delay == 9 || delay == 10) << delay;
        total += delay;
    }
    EXPECT_EQ(total, 235);
    ASSERT_EQ(progress.size(), 24u);
    EXPECT_EQ(progress.back(), 1.0);
}

TEST_F(VideoFiles, RepeatedPicturesBecomeOneLongerPicture)
{
    MovieSettings settings;
    settings.path = path("still.mp4");
    settings.size = QSize(320, 240);
    settings.frameRate = 10;
    settings.start = 0;
    auto writer = MovieWriter::open(settings, nullptr);
    ASSERT_TRUE(writer);
    // One second still, then a picture a tenth.
    for (int n = 0; n < 20; ++n)
        ASSERT_EQ(writer->addFrame(TestMovie::picture(settings.size, n < 10 ? 0 : n), n * 100000),
            std::nullopt);
    ASSERT_EQ(writer->finish(), std::nullopt);
    writer.reset();
    ASSERT_EQ(GifExport::write(path("still.mp4"), path("still.gif")), std::nullopt);
    const GifFacts gif = readGif(path("still.gif"));
    const auto plan = GifExport::plan(MovieReader::probe(path("still.mp4"))->duration);
    ASSERT_EQ(gif.delays.size(), size_t(plan.frames - 9));
    EXPECT_EQ(gif.delays.front(), 100);
    EXPECT_EQ(std::accumulate(gif.delays.begin(), gif.delays.end(), 0), plan.end);
}

TEST_F(VideoFiles, AMovieWithoutPicturesGivesNoGif)
{
    ASSERT_TRUE(ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1", path("sound.m4a")}));
    EXPECT_EQ(GifExport::write(path("sound.m4a"), path("sound.gif")),
        GifExport::description(GifExport::Failure::noPicture));
    EXPECT_FALSE(QFile::exists(path("sound.gif")));
}

class GifSaving : public VideoFiles {
protected:
    void SetUp() override { CaptureStore::setFolder(path("library")); }
    void TearDown() override { CaptureStore::setFolder({}); }
};

TEST_F(GifSaving, TheTemporaryMovieGoesOnEveryPath)
{
    const QString video = path("library/day/clip.mp4");
    QDir().mkpath(path("library/day"));
    TestMovie source;
    source.frames = 15;
    ASSERT_EQ(source.write(video), std::nullopt);
    VideoEdit edit;
    edit.crop = QRectF(0, 0, 0.5, 0.5);
    struct Case {
        const char* name;
        bool renderFails, writeFails;
    };
    const Case cases[]
        = {{"success", false, false}, {"render fails", true, false}, {"write fails", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifExport::World world = GifExport::World::standard();
        world.temporaryFolder = path("temporary");
        std::optional<QString> rendered;
        world.render = [&](const VideoEdit& e, const QString& from, const QString& to) {
            rendered = to;
            if (c.renderFails)
                return std::optional<QString>("no");
            return VideoRenderer::render(e, from, to);
        };
        if (c.writeFails)
            world.write = [](const QString&, const QString& gif, const auto&) {
                QFile(gif).open(QIODevice::WriteOnly); // half written
                return std::optional<QString>("no room");
            };
        const auto outcome = GifExport::make(edit, video, world);
        ASSERT_TRUE(rendered);
        EXPECT_TRUE(QFileInfo(*rendered).fileName().startsWith("OmbrelGif-"));
        EXPECT_EQ(outcome.error.has_value(), c.renderFails || c.writeFails);
        EXPECT_TRUE(QDir(path("temporary")).entryList(QDir::Files | QDir::Hidden).isEmpty());
        const QStringList gifs = QDir(path("library/day")).entryList({"*.gif"});
        if (outcome.error) {
            EXPECT_TRUE(gifs.isEmpty()) << gifs.join(' ').toStdString();
        } else {
            EXPECT_EQ(outcome.path, path("library/day/clip.gif"));
            EXPECT_EQ(readGif(outcome.path).size, QSize(160, 120)); // the crop
            QFile::remove(outcome.path);
        }
    }
}

TEST_F(GifSaving, NewFilesShowOnlyWholeWithTheUsualModeAndNeverShareAName)
{
    const QString day = path("library/day/");
    QDir().mkpath(day);
    QFile(day + "clip_V1.mp4").open(QIODevice::WriteOnly);
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    auto reserve = [&] {
        start.wait();
        QString error;
        return NewLibraryFile::version(day + "clip_V1.mp4", &error);
    };
    auto firstTask = std::async(std::launch::async, reserve);
    auto secondTask = std::async(std::launch::async, reserve);
    go.set_value();
    auto first = firstTask.get();
    auto second = secondTask.get();
    ASSERT_TRUE(first && second);
    QStringList names {QFileInfo(first->path()).fileName(), QFileInfo(second->path()).fileName()};
    names.sort();
    EXPECT_EQ(names, QStringList({"clip_V2.mp4", "clip_V3.mp4"}));
    // While written, nothing shows under either name; the writing is hidden beside it.
    EXPECT_FALSE(QFile::exists(first->path()) || QFile::exists(second->path()));
    EXPECT_TRUE(QFileInfo(first->writingPath()).fileName().startsWith('.'));
    EXPECT_EQ(
        QFileInfo(first->writingPath()).absolutePath(), QFileInfo(first->path()).absolutePath());

    // Finished, it shows whole with the mode the user's files get; one given up leaves nothing
    // and its number is the next one handed out.
    const mode_t mask = ::umask(027);
    {
        QFile written(first->writingPath());
        ASSERT_TRUE(written.open(QIODevice::WriteOnly));
        written.write("movie");
    }
    EXPECT_EQ(first->finish(), std::nullopt);
    ::umask(mask);
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(first->path()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    const QString dropped = second->path();
    second.reset();
    EXPECT_TRUE(QDir(day).entryList(QDir::Files | QDir::Hidden).filter(".part").isEmpty());
    QString error;
    EXPECT_EQ(NewLibraryFile::version(day + "clip_V1.mp4", &error)->path(), dropped);

    // Two GIFs of one video: the plain name, then a version of it.
    const auto gif1 = GifExport::destination(day + "clip.mp4", &error);
    const auto gif2 = GifExport::destination(day + "clip.mp4", &error);
    ASSERT_TRUE(gif1 && gif2);
    EXPECT_EQ(gif1->path(), day + "clip.gif");
    EXPECT_NE(gif2->path(), gif1->path());
    EXPECT_TRUE(gif2->path().endsWith(".gif"));
}
