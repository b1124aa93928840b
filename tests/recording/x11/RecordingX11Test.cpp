// Recording through the real program on a real X server, as a person does it from the tray,
// with and without a compositing manager; and the recording's own windows pictured light and
// dark.
#include "kit/OMVoiceBar.h"
#include "platform/Appearance.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/Movie.h"
#include "recording/RecordingControl.h"
#include "recording/RecordingFrame.h"
#include "recording/RecordingVoicePanel.h"
#include "recording/VideoEditorWindow.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <functional>

#include <signal.h>
#include <sys/stat.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace recordingx11_detail {

QString suffix()
{
    return Compositor::shared().isRunning() ? QStringLiteral("composited")
                                            : QStringLiteral("opaque");
}

// The newest menu of the program on screen.
std::optional<QRect> shownMenu(qint64 pid)
{
    const QList<test::x11::SeenWindow> menus = test::x11::popUps(pid);
    for (auto it = menus.rbegin(); it != menus.rend(); ++it) {
        if (it->frame.width() > 60 && it->frame.height() > 40 && it->frame.height() < 600)
            return it->frame;
    }
    return std::nullopt;
}

// The frame drawn round the whole screen while recording: a window of the program exactly over
// the screen that the window manager does not manage.
bool frameShows(qint64 pid, const QRect& screen)
{
    for (const test::x11::SeenWindow& window : test::x11::popUps(pid)) {
        if (window.frame == screen)
            return true;
    }
    return false;
}

// The shape the X server holds for `window` (its bounding shape), in the window's own
// coordinates: what the compositing manager draws of it, and what a recording composes away.
QRegion boundingShapeOf(xcb_window_t window)
{
    xcb_connection_t* c = test::x11::connection();
    std::free(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    const xcb_xfixes_region_t region = xcb_generate_id(c);
    xcb_xfixes_create_region_from_window(c, region, window, XCB_SHAPE_SK_BOUNDING);
    auto* reply = xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, region), nullptr);
    xcb_xfixes_destroy_region(c, region);
    QRegion shape;
    if (reply) {
        const xcb_rectangle_t* boxes = xcb_xfixes_fetch_region_rectangles(reply);
        for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(reply); ++i)
            shape += QRect(boxes[i].x, boxes[i].y, boxes[i].width, boxes[i].height);
    }
    std::free(reply);
    return shape;
}

QStringList moviesIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(folder, {QStringLiteral("*.mp4")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

struct Probed {
    QString codec;
    int width = 0;
    int height = 0;
    int frames = 0;
    double duration = 0;
};

// What ffprobe reads of a movie's first picture stream.
std::optional<Probed> probe(const QString& file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-select_streams", "v:0", "-count_packets", "-show_entries",
            "stream=codec_name,width,height,nb_read_packets:format=duration", "-of", "json", file});
    if (!ffprobe.waitForFinished(30000) || ffprobe.exitCode() != 0)
        return std::nullopt;
    const QJsonObject all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    const QJsonArray streams = all.value("streams").toArray();
    if (streams.isEmpty())
        return std::nullopt;
    const QJsonObject stream = streams.first().toObject();
    Probed p;
    p.codec = stream.value("codec_name").toString();
    p.width = stream.value("width").toInt();
    p.height = stream.value("height").toInt();
    p.frames = stream.value("nb_read_packets").toString().toInt();
    p.duration = all.value("format").toObject().value("duration").toString().toDouble();
    return p;
}

// What ffprobe says decoding every picture and sound of a movie: nothing when all of it plays.
QString decodeErrors(const QString& file)
{
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
        {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
            file});
    if (!ffprobe.waitForFinished(60000))
        return QStringLiteral("ffprobe did not finish");
    return QString::fromUtf8(ffprobe.readAllStandardError()).trimmed();
}

// The mode a file was given, and the one the user's new files get.
unsigned modeOf(const QString& file)
{
    struct stat info { };
    return ::stat(QFile::encodeName(file).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

unsigned usualMode()
{
    const mode_t mask = ::umask(022);
    ::umask(mask);
    return 0666u & ~unsigned(mask);
}

// Everything in a folder, hidden names too, at any depth.
QStringList everythingIn(const QString& folder)
{
    QStringList found;
    QDirIterator it(
        folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

// The widest run of strong red across any row of `picture` (the square, not the tray's small
// red icon).
int redWidth(const QImage& picture)
{
    int widest = 0;
    for (int y = 0; y < picture.height(); y += 2) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        int run = 0;
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = row[x];
            run = qRed(c) > 180 && qGreen(c) < 90 && qBlue(c) < 90 ? run + 1 : 0;
            widest = std::max(widest, run);
        }
    }
    return widest;
}

// The program on the test's display with the tray item's menu found, ready to record.
class RecordingProgram {
public:
    explicit RecordingProgram(bool writerFails = false, bool zoom = false)
    {
        if (writerFails)
            program.setEnvironment(QStringLiteral("OMBREL_TEST_WRITER_FAILS"), QStringLiteral("1"));
        // No microphone on the test's display; the zoom is not what is looked at here.
        QDir().mkpath(program.configFolder() + QStringLiteral("/Ombrel"));
        QFile settings(program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.capture.json"));
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write(QJsonDocument(QJsonObject {{RecordingControl::withoutSoundKey, true},
                                             {RecordingControl::withoutZoomKey, !zoom}})
                               .toJson());
        }
    }

    // Opens the tray item's menu and gives where its record item is.
    std::optional<QPoint> recordItem(const QString& words)
    {
        const auto icon = program.trayIcon();
        if (!icon)
            return std::nullopt;
        test::x11::click(icon->frame.center());
        std::optional<QRect> menu;
        if (!test::waitUntil([&] { return (menu = shownMenu(program.processId())).has_value(); }))
            return std::nullopt;
        test::spinEventLoop(200ms); // the menu paints
        return test::x11::findWords(*menu, words);
    }

    // The record command from the tray, then "Record Whole Screen" from the recording menu;
    // true once the frame shows round the screen.
    bool startRecording()
    {
        recordAt = recordItem(QStringLiteral("Record"));
        if (!recordAt)
            return false;
        test::x11::click(*recordAt);
        std::optional<QRect> menu;
        // The recording menu: a new menu that offers the whole screen.
        std::optional<QPoint> whole;
        if (!test::waitUntil(
                [&] {
                    menu = shownMenu(program.processId());
                    return menu
                        && (whole = test::x11::findWords(*menu, QStringLiteral("Whole Screen")));
                },
                10s))
            return false;
        test::x11::click(*whole);
        clicked.start();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        if (!test::waitUntil([&] { return frameShows(program.processId(), screen); }, 10s))
            return false;
        started.start();
        return true;
    }

    // Opens the tray item's menu again; its record item, now "Stop Recording", is where
    // "Record…" was.
    bool openTrayMenu()
    {
        const auto icon = program.trayIcon();
        if (!icon)
            return false;
        test::x11::click(icon->frame.center());
        return test::waitUntil([&] { return shownMenu(program.processId()).has_value(); });
    }

    std::optional<QPoint> recordAt;
    // Since "Record Whole Screen" was clicked: the movie starts a moment later.
    QElapsedTimer clicked;
    // Since the recording's frame was seen on the screen: the movie had started by then. A
    // loaded machine may take a second or more from the click to here, so what the user does
    // while recording is timed from this.
    QElapsedTimer started;
    QString library() const { return program.home() + QStringLiteral("/Pictures/Ombrel Capture"); }
    // Where the recordings are written while they are made (its XDG_CACHE_HOME beside its home).
    QString recordings() const
    {
        return QFileInfo(program.home()).path()
            + QStringLiteral("/cache/ombrel-capture/recordings");
    }

    test::x11::RunningProgram program;
};

QRect frameOf(xcb_window_t window)
{
    xcb_connection_t* c = test::x11::connection();
    auto* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
    const QRect frame = geometry
        ? QRect(geometry->x, geometry->y, geometry->width + 2 * geometry->border_width,
            geometry->height + 2 * geometry->border_width)
        : QRect();
    std::free(geometry);
    return frame;
}

std::optional<QPoint> pointerNow()
{
    xcb_connection_t* c = test::x11::connection();
    auto* pointer = xcb_query_pointer_reply(c, xcb_query_pointer(c, test::x11::root()), nullptr);
    const std::optional<QPoint> at
        = pointer ? std::optional<QPoint>(QPoint(pointer->root_x, pointer->root_y)) : std::nullopt;
    std::free(pointer);
    return at;
}

bool near(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Pixels of `picture` (of the whole screen) unlike `desktop` (the screen with no window of the
// program on it) outside `left` out, where `desktop` is even around them (an encoder blurs
// edges); the first of them in `first`.
int unlike(const QImage& picture, const QImage& desktop, const QRegion& leftOut, int tolerance,
    QPoint* first = nullptr)
{
    int found = 0;
    for (int y = 0; y < desktop.height(); ++y) {
        const auto* want = reinterpret_cast<const QRgb*>(desktop.constScanLine(y));
        for (int x = 3; x < desktop.width() - 3; ++x) {
            if (want[x - 3] != want[x] || want[x + 3] != want[x] || leftOut.contains(QPoint(x, y)))
                continue;
            if (!near(picture.pixel(x, y), want[x], tolerance)) {
                if (!found++ && first)
                    *first = QPoint(x, y);
            }
        }
    }
    return found;
}

} // namespace recordingx11_detail

using namespace recordingx11_detail;

// Three seconds recorded from the tray land in the library as a playable H.264 movie of even
// sides, and the library panel opens on it.
TEST(RecordingX11, AThreeSecondRecordingFromTheTrayIsFiledAndShown)
{
    RecordingProgram run;
    ASSERT_TRUE(run.program.start()) << "the program's floating buttons never showed";
    ASSERT_TRUE(test::waitUntil([&] { return run.program.trayIcon().has_value(); }, 15s))
        << "no tray icon";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(run.startRecording()) << "the recording never started";
    const QElapsedTimer& recording = run.started;
    // The floating panel shows the clock while recording.
    test::x11::screenArea(screen)
        .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(test::outputDir(QStringLiteral("recording")) + "/recording-screen-" + suffix()
            + ".png");

    // The tray's menu again, then its record item, which now stops, at three seconds.
    test::spinEventLoop(std::chrono::milliseconds(std::max<qint64>(0, 2500 - recording.elapsed())));
    ASSERT_TRUE(run.openTrayMenu()) << "no menu from the tray icon";
    test::spinEventLoop(std::chrono::milliseconds(std::max<qint64>(0, 3000 - recording.elapsed())));
    const double stopClicked = recording.elapsed() / 1000.0;
    test::x11::click(*run.recordAt);
    ASSERT_TRUE(test::waitUntil([&] { return !frameShows(run.program.processId(), screen); }))
        << "the frame stayed after stopping";
    const double frameGone = run.clicked.elapsed() / 1000.0;

    QStringList movies;
    ASSERT_TRUE(test::waitUntil([&] { return !(movies = moviesIn(run.library())).isEmpty(); }, 30s))
        << "nothing was filed in " << run.library().toStdString();
    ASSERT_EQ(movies.size(), 1);
    const std::optional<Probed> movie = probe(movies.first());
    ASSERT_TRUE(movie.has_value()) << "ffprobe cannot read " << movies.first().toStdString();
    EXPECT_EQ(movie->codec, QStringLiteral("h264"));
    EXPECT_GT(movie->width, 0);
    EXPECT_EQ(movie->width % 2, 0);
    EXPECT_EQ(movie->height % 2, 0);
    // About as long as it was recorded (a loaded machine takes its time over the clicks that
    // start and stop it), and every picture of it plays: how many pictures the recorder could
    // take is the benchmark's question (bench/recording_screen).
    EXPECT_GE(movie->duration, stopClicked - 1.0);
    EXPECT_LE(movie->duration, frameGone + 0.5);
    EXPECT_GE(movie->frames, 2);
    EXPECT_EQ(decodeErrors(movies.first()), QString());
    // Filed whole and with the mode the user's files get, as every file put in the library.
    EXPECT_EQ(modeOf(movies.first()), usualMode());
    EXPECT_EQ(everythingIn(run.library()).size(), 1)
        << everythingIn(run.library()).join(", ").toStdString();

    // The library panel opens and lists it.
    EXPECT_TRUE(test::waitUntil(
        [&] {
            const QStringList titles = run.program.windows();
            return std::any_of(titles.begin(), titles.end(),
                [](const QString& title) { return title.startsWith(QLatin1String("Recent")); });
        },
        15s))
        << "the library panel did not open: " << run.program.windows().join(", ").toStdString();
    test::x11::screenArea(screen)
        .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(
            test::outputDir(QStringLiteral("recording")) + "/recording-filed-" + suffix() + ".png");
    // Nothing is left among the temporary recordings.
    EXPECT_TRUE(everythingIn(run.recordings()).isEmpty())
        << everythingIn(run.recordings()).join(", ").toStdString();
}

// With zoom on, a click during the recording comes out zoomed in on where it was: a red square
// under the click shows larger in the filed movie than before the click.
TEST(RecordingX11, AClickWhileRecordingWithZoomIsFiledZoomedInWhereItWas)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Another program's window (this test's), grey with a red square in its middle.
    QWidget target;
    target.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    target.setGeometry(QRect(0, 0, 480, 360).translated(screen.center() - QPoint(240, 180)));
    target.setAutoFillBackground(true);
    QPalette palette = target.palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    target.setPalette(palette);
    QWidget square(&target);
    square.setGeometry(200, 140, 80, 80);
    square.setAutoFillBackground(true);
    palette.setColor(QPalette::Window, QColor(230, 20, 20));
    square.setPalette(palette);
    target.show();
    const QPoint middle = target.geometry().center();

    RecordingProgram run(false, true);
    ASSERT_TRUE(run.program.start()) << "the program's floating buttons never showed";
    ASSERT_TRUE(test::waitUntil([&] { return run.program.trayIcon().has_value(); }, 15s))
        << "no tray icon";
    target.raise();
    ASSERT_TRUE(run.startRecording()) << "the recording never started";
    test::spinEventLoop(
        std::chrono::milliseconds(std::max<qint64>(0, 1000 - run.started.elapsed())));
    test::x11::click(middle);
    test::spinEventLoop(
        std::chrono::milliseconds(std::max<qint64>(0, 2500 - run.started.elapsed())));
    ASSERT_TRUE(run.openTrayMenu()) << "no menu from the tray icon";
    test::spinEventLoop(
        std::chrono::milliseconds(std::max<qint64>(0, 3200 - run.started.elapsed())));
    test::x11::click(*run.recordAt);

    QStringList movies;
    ASSERT_TRUE(test::waitUntil([&] { return !(movies = moviesIn(run.library())).isEmpty(); }, 60s))
        << "nothing was filed in " << run.library().toStdString();
    ASSERT_EQ(movies.size(), 1);
    QString error;
    const std::unique_ptr<MovieReader> movie = MovieReader::open(movies.first(), &error);
    ASSERT_TRUE(movie) << error.toStdString();
    const auto before = movie->frameAt(0.2);
    ASSERT_TRUE(before);
    const int plain = redWidth(before->image);
    // The zoom holds a few seconds after the click and then lets go: on a busy machine the stop
    // can come after that, so the movie is looked at all along after the click, not at its end.
    const double end = movie->frameTimes().empty() ? 0 : movie->frameTimes().back();
    int zoomed = 0;
    QImage widest;
    for (double at = 1.0; at <= end; at += 0.25) {
        const auto after = movie->frameAt(at);
        ASSERT_TRUE(after) << "no picture at " << at << " s";
        if (const int red = redWidth(after->image); red > zoomed) {
            zoomed = red;
            widest = after->image;
        }
    }
    widest.save(
        test::outputDir(QStringLiteral("recording")) + "/recording-zoomed-" + suffix() + ".png");
    // The recording's own frame round the screen is not in the movie (its ring would be a red
    // line along the top).
    int ringPixels = 0;
    for (int x = 0; x < before->image.width(); ++x) {
        const QRgb c = before->image.pixel(x, 1);
        ringPixels += qRed(c) > 180 && qGreen(c) < 110 ? 1 : 0;
    }
    EXPECT_LT(ringPixels, before->image.width() / 10);
    // The square shows at its own size before the click (the movie is the screen's size) ...
    EXPECT_NEAR(plain, 80, 6);
    // ... and well enlarged in view after it.
    EXPECT_GT(zoomed, plain * 13 / 10) << "before " << plain << ", after " << zoomed;
    // The temporary recordings are gone, the zoomed one's too.
    EXPECT_TRUE(everythingIn(run.recordings()).isEmpty());
}

// A recording cut off by a crash (the program killed while it records) is filed at the next
// start as a movie that plays, as long as what was written; a stranded file that can't play is
// not filed. The library shows only the whole movie, with the user's usual mode.
TEST(RecordingX11, ARecordingCutOffByACrashIsFiledAtTheNextStartAndPlays)
{
    RecordingProgram run;
    ASSERT_TRUE(run.program.start()) << "the program's floating buttons never showed";
    ASSERT_TRUE(test::waitUntil([&] { return run.program.trayIcon().has_value(); }, 15s))
        << "no tray icon";
    ASSERT_TRUE(run.startRecording()) << "the recording never started";
    test::spinEventLoop(
        std::chrono::milliseconds(std::max<qint64>(0, 6000 - run.started.elapsed())));
    const double recorded = run.started.elapsed() / 1000.0;
    const double sinceClicked = run.clicked.elapsed() / 1000.0;
    ASSERT_EQ(::kill(pid_t(run.program.processId()), SIGKILL), 0);
    run.program.waitForExit(10s);
    const QStringList stranded = everythingIn(run.recordings());
    ASSERT_EQ(stranded.size(), 1) << stranded.join(", ").toStdString();
    EXPECT_TRUE(moviesIn(run.library()).isEmpty());
    // Beside it, one an older program left without its index: nothing in it can ever play.
    QFile old(run.recordings()
        + QStringLiteral("/ombrel-recording-0A1B2C3D-0000-4000-8000-000000000000.mp4"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(QByteArray("\0\0\0\x18"
                         "ftypisom\0\0\x02\0isomiso2\0\0\0\x08mdat",
                  32)
        + QByteArray(200000, '\x5a'));
    old.close();

    ASSERT_TRUE(run.program.start()) << "the program did not start again";
    QStringList movies;
    ASSERT_TRUE(test::waitUntil([&] { return !(movies = moviesIn(run.library())).isEmpty(); }, 30s))
        << "nothing was filed in " << run.library().toStdString();
    ASSERT_EQ(movies.size(), 1) << movies.join(", ").toStdString();
    const std::optional<Probed> movie = probe(movies.first());
    ASSERT_TRUE(movie.has_value()) << "ffprobe cannot read " << movies.first().toStdString();
    // What was written: all but the last second or so (the fragment being made, what the
    // encoder still held).
    EXPECT_GE(movie->duration, recorded - 3.0);
    EXPECT_LE(movie->duration, sinceClicked + 0.5);
    EXPECT_GE(movie->frames, 2);
    EXPECT_EQ(decodeErrors(movies.first()), QString());
    EXPECT_EQ(modeOf(movies.first()), usualMode());
    EXPECT_EQ(everythingIn(run.library()).size(), 1)
        << everythingIn(run.library()).join(", ").toStdString();
    EXPECT_TRUE(everythingIn(run.recordings()).isEmpty())
        << everythingIn(run.recordings()).join(", ").toStdString();
}

// A video that can't be played opens in the video editor saying so on the screen, where its
// picture would be, rather than a black picture at 00:00.
TEST(RecordingX11, AVideoThatCannotBePlayedSaysSoInTheEditor)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("Ombrel Capture Video_V1.mp4"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("\0\0\0\x18"
                          "ftypisom\0\0\x02\0isomiso2\0\0\0\x08mdat",
                   32)
        + QByteArray(100000, '\x5a'));
    file.close();
    VideoEditorWindow* editor = VideoEditorWindow::open(path);
    ASSERT_TRUE(test::waitUntil([&] { return editor->isVisible(); }));
    const QRect frame = editor->frameGeometry();
    QString said;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            said.clear();
            return test::x11::findWords(frame, QStringLiteral("can't be played"), 1, &said)
                .has_value();
        },
        20s))
        << "the screen says: " << said.toStdString();
    test::x11::saveScreenOf(
        editor, QStringLiteral("recording"), QStringLiteral("video-cannot-play-") + suffix());
    delete editor;
}

// A movie that cannot be written stops the recording, says so, and leaves nothing behind.
TEST(RecordingX11, AWriterThatFailsSaysSoAndFilesNothing)
{
    RecordingProgram run(true);
    ASSERT_TRUE(run.program.start());
    ASSERT_TRUE(test::waitUntil([&] { return run.program.trayIcon().has_value(); }, 15s));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(run.startRecording()) << "the recording never started";
    // The writer gives up after its first pictures: the recording ends by itself.
    ASSERT_TRUE(test::waitUntil([&] { return !frameShows(run.program.processId(), screen); }, 20s))
        << "the recording did not end when its writer failed";
    QString said;
    EXPECT_TRUE(test::waitUntil(
        [&] {
            said.clear();
            for (const QRect& frame : run.program.windowFrames()) {
                if (test::x11::findWords(frame, QStringLiteral("recording didn"), 1, &said))
                    return true;
            }
            return false;
        },
        20s))
        << "the screen says: " << said.toStdString();
    test::x11::screenArea(screen)
        .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(test::outputDir(QStringLiteral("recording")) + "/recording-failed-" + suffix()
            + ".png");
    EXPECT_TRUE(moviesIn(run.library()).isEmpty());
    EXPECT_TRUE(everythingIn(run.recordings()).isEmpty());
}

// The frame, the voice panel and the recording menu, light and dark: every pixel they own is
// painted as they paint it.
TEST(RecordingX11, TheRecordingWindowsPaintEveryPixelLightAndDark)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    Defaults::resetForTesting(home.path());
    const QString folder = QStringLiteral("recording");
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        Appearance::shared().overrideDark(dark);
        const QString look = dark ? QStringLiteral("dark") : QStringLiteral("light");
        {
            RecordingFrame frame(QStringLiteral("Files"));
            frame.show(QRectF(120, 90, 520, 360));
            ASSERT_TRUE(test::waitUntil([&] { return frame.isVisible(); }));
            EXPECT_EQ(test::x11::lookAt(&frame, folder, "recording-frame-" + look), QString());
            // The server holds the ring and tag as the window's shape, see-through or not.
            EXPECT_EQ(boundingShapeOf(xcb_window_t(frame.winId())), frame.border()->paintedShape());

            RecordingVoicePanel panel([] {});
            panel.show(QRectF(700, 300, 56, 132));
            ASSERT_TRUE(test::waitUntil([&] { return panel.isVisible(); }));
            for (int i = 0; i < 28; ++i)
                panel.hear(0.02 * (i % 7));
            EXPECT_EQ(test::x11::lookAt(&panel, folder, "recording-voicepanel-" + look), QString());
            frame.dismiss();
        }
        {
            RecordingControl::World world = RecordingControl::World::standard();
            QMenu* shown = nullptr;
            world.popUp = [&](QMenu* menu) {
                shown = menu;
                menu->popup(QPoint(200, 200));
            };
            RecordingControl control(world);
            control.showRecordingMenu();
            ASSERT_TRUE(test::waitUntil([&] { return shown && shown->isVisible(); }));
            EXPECT_EQ(test::x11::lookAt(shown, folder, "recording-menu-" + look), QString());
            shown->hide();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    Appearance::shared().overrideDark(std::nullopt);
    Defaults::resetForTesting();
}

// Over a bare desktop (a plain colour set with xsetroot, or a wallpaper published as setters
// publish it) the program's floating buttons, the stop button with its clock, the tag and the
// frame round the screen show on the screen while it records, and the movie shows the desktop
// wherever they stand, as the screen shows it without them.
TEST(RecordingX11, OverTheBareDesktopTheMovieShowsTheDesktopWhereOurWindowsStand)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    QImage stripes(screen.size(), QImage::Format_RGB32);
    for (int x = 0; x < stripes.width(); ++x) {
        const QRgb colour = (x / 64) % 2 ? qRgb(32, 160, 64) : qRgb(224, 192, 32);
        for (int y = 0; y < stripes.height(); ++y)
            stripes.setPixel(x, y, colour);
    }
    struct Case {
        const char* name;
        std::function<bool(test::x11::DesktopBackground&)> set;
    };
    const Case cases[] = {
        {"colour",
            [](test::x11::DesktopBackground& b) { return b.setColour(QColor(0x33, 0x66, 0xab)); }},
        {"wallpaper", [&](test::x11::DesktopBackground& b) { return b.publishWallpaper(stripes); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::x11::DesktopBackground background;
        ASSERT_TRUE(c.set(background));
        // The desktop as the screen shows it, once settled (a compositing manager draws a
        // plain background of its own where no wallpaper is published).
        QImage desktop;
        ASSERT_TRUE(test::waitUntil([&] {
            const QImage before = test::x11::screenArea(screen);
            test::spinEventLoop(150ms);
            desktop = test::x11::screenArea(screen);
            return !desktop.isNull() && desktop == before;
        }));

        RecordingProgram run;
        ASSERT_TRUE(run.program.start()) << "the program's floating buttons never showed";
        ASSERT_TRUE(test::waitUntil([&] { return run.program.trayIcon().has_value(); }, 15s));
        ASSERT_TRUE(run.startRecording()) << "the recording never started";
        // Left out of the comparison: the tray, which now holds the program's icon, and the
        // pointer.
        QRegion leftOut
            = frameOf(test::x11::topLevelOf(run.program.trayIcon()->id)).adjusted(-2, -2, 2, 2);
        const std::optional<QPoint> pointer = pointerNow();
        ASSERT_TRUE(pointer);
        leftOut += QRect(*pointer - QPoint(8, 8), QSize(56, 56));
        test::spinEventLoop(700ms);
        const QImage shown = test::x11::screenArea(screen);
        shown.scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
            .save(test::outputDir(QStringLiteral("recording")) + "/bare-desktop-" + c.name
                + "-screen-" + suffix() + ".png");
        // The program's windows are over the desktop (a few thousand pixels of them).
        EXPECT_GT(unlike(shown, desktop, leftOut, 0), 3000);

        test::spinEventLoop(
            std::chrono::milliseconds(std::max<qint64>(0, 2500 - run.started.elapsed())));
        ASSERT_TRUE(run.openTrayMenu()) << "no menu from the tray icon";
        test::spinEventLoop(
            std::chrono::milliseconds(std::max<qint64>(0, 3000 - run.started.elapsed())));
        test::x11::click(*run.recordAt);
        QStringList movies;
        ASSERT_TRUE(
            test::waitUntil([&] { return !(movies = moviesIn(run.library())).isEmpty(); }, 30s))
            << "nothing was filed";
        QString error;
        const std::unique_ptr<MovieReader> movie = MovieReader::open(movies.first(), &error);
        ASSERT_TRUE(movie) << error.toStdString();
        // Pictures from before the pointer went to the tray to stop.
        for (const double at : {0.6, 1.6}) {
            const auto frame = movie->frameAt(at);
            ASSERT_TRUE(frame);
            ASSERT_EQ(frame->image.size(), screen.size());
            frame->image.scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .save(test::outputDir(QStringLiteral("recording")) + "/bare-desktop-" + c.name
                    + "-movie-" + suffix() + ".png");
            QPoint first;
            const int differing = unlike(frame->image, desktop, leftOut, 28, &first);
            EXPECT_LT(differing, 200)
                << "at " << at << " s, first at " << first.x() << ", " << first.y() << ": "
                << std::hex << frame->image.pixel(first) << " for " << desktop.pixel(first);
        }
    }
}
