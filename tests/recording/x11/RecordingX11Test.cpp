// Recording through the real program on a real X server, as a person does it from the tray,
// with and without a compositing manager; and the recording's own windows pictured light and
// dark.
#include "kit/OMVoiceBar.h"
#include "platform/Appearance.h"
#include "platform/Compositor.h"
#include "platform/Defaults.h"
#include "platform/TextRecognizer.h"
#include "recording/RecordingControl.h"
#include "recording/RecordingFrame.h"
#include "recording/RecordingVoicePanel.h"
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
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ombrel;
using namespace std::chrono_literals;

namespace recordingx11_detail {

QString suffix()
{
    return Compositor::shared().isRunning() ? QStringLiteral("composited")
                                            : QStringLiteral("opaque");
}

std::optional<test::x11::SeenWindow> shownTrayIcon(const test::x11::RunningProgram& program)
{
    for (const test::x11::SeenWindow& window : test::x11::embeddedWindows(program.processId())) {
        if (window.viewable && window.frame.width() > 8 && window.frame.height() > 8)
            return window;
    }
    return std::nullopt;
}

// Where `words` are read in `area` of the screen: the middle of their first letter.
std::optional<QPoint> findWords(const QRect& area, const QString& words, QString* read = nullptr)
{
    const QImage shown = test::x11::screenArea(area);
    TextRecognizer::Request request;
    request.level = TextRecognizer::Level::accurate;
    const auto lines = TextRecognizer::perform(shown, request);
    if (!lines)
        return std::nullopt;
    for (const TextRecognizer::Observation& line : *lines) {
        if (read)
            *read += line.text + QLatin1Char(' ');
        if (line.text.contains(words) && !line.characterBoxes.empty())
            return area.topLeft() + line.characterBoxes.front().center();
    }
    return std::nullopt;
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

// The program on the test's display with the tray item's menu found, ready to record.
class RecordingProgram {
public:
    explicit RecordingProgram(bool writerFails = false)
    {
        if (writerFails)
            program.setEnvironment(QStringLiteral("OMBREL_TEST_WRITER_FAILS"), QStringLiteral("1"));
        // No microphone on the test's display; the zoom is not what is looked at here.
        QDir().mkpath(program.configFolder() + QStringLiteral("/Ombrel"));
        QFile settings(program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.capture.json"));
        if (settings.open(QIODevice::WriteOnly)) {
            settings.write(QJsonDocument(
                QJsonObject {{RecordingControl::withoutSoundKey, true},
                    {RecordingControl::withoutZoomKey,
                        true}}).toJson());
        }
    }

    // Opens the tray item's menu and gives where its record item is.
    std::optional<QPoint> recordItem(const QString& words)
    {
        const auto icon = shownTrayIcon(program);
        if (!icon)
            return std::nullopt;
        test::x11::click(icon->frame.center());
        std::optional<QRect> menu;
        if (!test::waitUntil([&] { return (menu = shownMenu(program.processId())).has_value(); }))
            return std::nullopt;
        test::spinEventLoop(200ms); // the menu paints
        return findWords(*menu, words);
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
                    return menu && (whole = findWords(*menu, QStringLiteral("Whole Screen")));
                },
                10s))
            return false;
        test::x11::click(*whole);
        clicked.start();
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        return test::waitUntil([&] { return frameShows(program.processId(), screen); }, 10s);
    }

    // Opens the tray item's menu again; its record item, now "Stop Recording", is where
    // "Record…" was.
    bool openTrayMenu()
    {
        const auto icon = shownTrayIcon(program);
        if (!icon)
            return false;
        test::x11::click(icon->frame.center());
        return test::waitUntil([&] { return shownMenu(program.processId()).has_value(); });
    }

    std::optional<QPoint> recordAt;
    // Since "Record Whole Screen" was clicked: the movie starts a moment later.
    QElapsedTimer clicked;
    QString library() const { return program.home() + QStringLiteral("/Pictures/Ombrel Capture"); }

    test::x11::RunningProgram program;
};

} // namespace recordingx11_detail

using namespace recordingx11_detail;

// Three seconds recorded from the tray land in the library as a playable H.264 movie of even
// sides, and the library panel opens on it.
TEST(RecordingX11, AThreeSecondRecordingFromTheTrayIsFiledAndShown)
{
    RecordingProgram run;
    ASSERT_TRUE(run.program.start()) << "the program's floating buttons never showed";
    ASSERT_TRUE(test::waitUntil([&] { return shownTrayIcon(run.program).has_value(); }, 15s))
        << "no tray icon";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(run.startRecording()) << "the recording never started";
    const QElapsedTimer& recording = run.clicked;
    // The floating panel shows the clock while recording.
    test::x11::screenArea(screen)
        .scaled(960, 540, Qt::KeepAspectRatio, Qt::SmoothTransformation)
        .save(test::outputDir(QStringLiteral("recording")) + "/recording-screen-" + suffix()
            + ".png");

    // The tray's menu again, then its record item, which now stops, at three seconds.
    test::spinEventLoop(std::chrono::milliseconds(std::max<qint64>(0, 2500 - recording.elapsed())));
    ASSERT_TRUE(run.openTrayMenu()) << "no menu from the tray icon";
    test::spinEventLoop(std::chrono::milliseconds(std::max<qint64>(0, 3000 - recording.elapsed())));
    test::x11::click(*run.recordAt);
    ASSERT_TRUE(test::waitUntil([&] { return !frameShows(run.program.processId(), screen); }))
        << "the frame stayed after stopping";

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
    EXPECT_NEAR(movie->duration, 3.0, 0.3);
    EXPECT_GE(movie->frames, 80);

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
    EXPECT_TRUE(moviesIn(run.program.home() + QStringLiteral("/.cache")).isEmpty());
}

// A movie that cannot be written stops the recording, says so, and leaves nothing behind.
TEST(RecordingX11, AWriterThatFailsSaysSoAndFilesNothing)
{
    RecordingProgram run(true);
    ASSERT_TRUE(run.program.start());
    ASSERT_TRUE(test::waitUntil([&] { return shownTrayIcon(run.program).has_value(); }, 15s));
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
                if (findWords(frame, QStringLiteral("recording didn"), &said))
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
    EXPECT_TRUE(moviesIn(run.program.home() + QStringLiteral("/.cache")).isEmpty());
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
