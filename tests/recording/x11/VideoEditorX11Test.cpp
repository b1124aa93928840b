// The video editor's real window on a real X11 desktop: a generated movie is played and paused
// with the space bar, scrubbed with the pointer, cropped and given a text note typed on the
// keyboard, saved as a version and as a GIF, and sent with Ctrl+Return into the test chat
// application; its pictures are taken light and dark, with and without a compositing manager.
#include "app/AppDelegate.h"
#include "kit/ActionButton.h"
#include "library/CaptureStore.h"
#include "library/RecentCell.h"
#include "library/RecentPanel.h"
#include "library/ThumbnailView.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "platform/Movie.h"
#include "platform/ScreenSource.h"
#include "platform/X11Desktop.h"
#include "recording/ScreenRecorder.h"
#include "recording/VideoEditorWindow.h"
#include "recording/VideoOverlayView.h"
#include "recording/VideoPlayer.h"
#include "recording/VideoRenderer.h"
#include "sending/ChatSender.h"
#include "support/ChatFakes.h"
#include "support/ChatPeer.h"
#include "support/DesktopAccessibility.h"
#include "support/TestMovie.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <xcb/xtest.h>

#include <sys/stat.h>

using namespace std::chrono_literals;
using namespace ombrel;
using test::waitUntil;

namespace videoeditorx11test {

QPoint centreOf(QWidget* widget)
{
    return widget->mapToGlobal(widget->rect().center());
}

void dragWithPointer(QPoint from, QPoint to)
{
    using namespace test::x11;
    pointerTo(from);
    test::spinEventLoop(50ms);
    fake(XCB_BUTTON_PRESS, 1);
    for (int step = 1; step <= 8; ++step) {
        pointerTo(from + (to - from) * step / 8);
        test::spinEventLoop(20ms);
    }
    fake(XCB_BUTTON_RELEASE, 1);
    test::spinEventLoop(50ms);
}

// How far, on average, two pictures of one size differ in one area.
double difference(const QImage& a, const QImage& b, const QRect& area)
{
    double sum = 0;
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor p = a.pixelColor(x, y), q = b.pixelColor(x, y);
            sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green())
                + std::abs(p.blue() - q.blue());
            ++count;
        }
    }
    return count ? sum / count : 0;
}

// Where the scrubber's handle is on the screen.
QPoint scrubberHandle(QSlider* scrubber)
{
    QStyleOptionSlider option;
    option.initFrom(scrubber);
    option.minimum = scrubber->minimum();
    option.maximum = scrubber->maximum();
    option.sliderPosition = scrubber->value();
    option.sliderValue = scrubber->value();
    const QRect handle = scrubber->style()->subControlRect(
        QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, scrubber);
    return scrubber->mapToGlobal(handle.center());
}

// Drags the scrubber's handle with the pointer to `share` of its length (past its end for 1).
void scrubWithPointer(QSlider* scrubber, double share)
{
    const QPoint from = scrubberHandle(scrubber);
    const int x = share >= 1 ? scrubber->width() + 30 : int(scrubber->width() * share);
    dragWithPointer(from, scrubber->mapToGlobal(QPoint(x, scrubber->height() / 2)));
}

// Types `text` on the keyboard, into whichever window holds the focus.
void typeOnKeyboard(const QString& text)
{
    for (const QChar c : text)
        X11Desktop::instance()->pressKey(c.unicode(), {});
}

// The bounding box of the pixels of `picture` that are not black, within `area`.
QRect notBlack(const QImage& picture, const QRect& area)
{
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (qGray(picture.pixel(x, y)) > 40)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// Opens `video` in the video editor and waits until its window is in front with the movie read.
VideoEditorWindow* openedInFront(const QString& video)
{
    VideoEditorWindow* editor = VideoEditorWindow::open(video);
    EXPECT_TRUE(waitUntil([&] { return editor->isActiveWindow() && editor->duration() > 0; },
        std::chrono::seconds(10)));
    return editor;
}

QLineEdit* fieldNamed(QWidget* window, const QString& name)
{
    for (QLineEdit* field : window->findChildren<QLineEdit*>()) {
        if (field->accessibleName() == name)
            return field;
    }
    return nullptr;
}

// Makes `root` the capture library and writes a test movie of `frames` frames at `video` in it;
// gives what went wrong, if anything.
std::optional<QString> libraryWithMovie(
    const QString& root, const QString& video, int frames, bool sound = false)
{
    CaptureStore::setFolder(root);
    QDir().mkpath(QFileInfo(video).path());
    test::TestMovie movie;
    movie.frames = frames;
    movie.sound = sound;
    return movie.write(video);
}

} // namespace videoeditorx11test

using namespace videoeditorx11test;

class VideoEditorX11 : public test::DesktopAccessibilitySuite {
protected:
    void SetUp() override
    {
        Defaults::standard().clear();
        test::watchChatSender(asked);
        VideoEditorWindow::reveal = [](const QString&) {};
        RecentPanel::onOpenVideo = [](const QString& path) { VideoEditorWindow::open(path); };
    }
    void TearDown() override
    {
        for (VideoEditorWindow* editor : std::vector(VideoEditorWindow::openEditors()))
            delete editor;
        RecentPanel::onOpenVideo = nullptr;
        Appearance::shared().overrideDark(std::nullopt);
        ChatSender::resetForTesting();
        CaptureStore::setFolder({});
        Defaults::standard().clear();
    }
    test::ChatPeer peer;
    int asked = 0;
};

TEST_F(VideoEditorX11, PlaysScrubsCropsWritesNotesSavesAndSends)
{
    using namespace test::x11;
    QTemporaryDir dir;
    const QString root = dir.filePath("Ombrel Capture");
    const QString video = root + "/day/clip_V1.mp4";
    // With sound: with no sound device here, it plays on the wall clock, silently.
    ASSERT_EQ(libraryWithMovie(root, video, 120, true), std::nullopt);

    AppDelegate::Services::standard().chatStartTracking();
    ASSERT_TRUE(peer.start());
    X11Desktop* desktop = X11Desktop::instance();
    ASSERT_NE(desktop, nullptr);
    desktop->activate(peer.window);
    ASSERT_TRUE(waitUntil(
        [&] { return ChatSender::target() && ChatSender::target()->processID == peer.pid; }, 10s));
    ASSERT_TRUE(waitUntil(
        [&] {
            return ChatSender::cursorSpot(*ChatSender::target()) == ChatSender::CursorSpot::chatBox;
        },
        15s));

    VideoEditorWindow* editor = VideoEditorWindow::open(video);
    std::vector<QString> statuses;
    QObject::connect(editor, &VideoEditorWindow::statusChanged,
        [&](const QString& text) { statuses.push_back(text); });
    ASSERT_TRUE(waitUntil([&] { return editor->isActiveWindow() && editor->duration() > 0; }, 10s));
    VideoPlayer* player = editor->player();
    VideoOverlayView* overlay = editor->overlay();
    ASSERT_TRUE(
        waitUntil([&] { return !overlay->videoRect().isEmpty() && !player->picture().isNull(); }));

    // Space plays, and space again pauses.
    click(centreOf(overlay));
    ASSERT_TRUE(desktop->pressKey(' ', {}));
    ASSERT_TRUE(waitUntil([&] { return player->rate() > 0; })) << "space did not play";
    ASSERT_TRUE(waitUntil([&] { return player->currentTime() > 0.3; }));
    ASSERT_TRUE(desktop->pressKey(' ', {}));
    ASSERT_TRUE(waitUntil([&] { return player->rate() == 0; })) << "space did not pause";

    // Dragging the scrubber shows the very picture of each moment it passes.
    auto* scrubber = editor->findChild<QSlider*>();
    ASSERT_NE(scrubber, nullptr);
    QPoint at = scrubberHandle(scrubber);
    pointerTo(at);
    test::spinEventLoop(50ms);
    fake(XCB_BUTTON_PRESS, 1);
    for (const double share : {0.6, 0.15, 0.3}) {
        const QPoint to
            = scrubber->mapToGlobal(QPoint(int(scrubber->width() * share), scrubber->height() / 2));
        for (int step = 1; step <= 4; ++step) {
            pointerTo(at + (to - at) * step / 4);
            test::spinEventLoop(20ms);
        }
        at = to;
        const double t = scrubber->value() / 1000.0;
        ASSERT_TRUE(waitUntil([&] {
            const double shown = player->pictureTime();
            return shown <= t + 1e-6 && t < shown + 1.0 / 30 + 1e-6
                && test::TestMovie::number(player->picture()) == int(std::lround(shown * 30));
        })) << "at "
            << t << " s the picture of " << player->pictureTime() << " s shows";
        EXPECT_EQ(player->rate(), 0);
    }
    fake(XCB_BUTTON_RELEASE, 1);
    test::spinEventLoop(100ms);
    const double noteTime = player->currentTime();
    ASSERT_GT(noteTime, 0.5);

    // A crop drawn with the pointer.
    click(centreOf(editor->button("Crop")));
    ASSERT_TRUE(waitUntil([&] { return overlay->mode() == VideoOverlayView::Mode::crop; }));
    const QRectF v = overlay->videoRect();
    dragWithPointer(
        overlay->mapToGlobal(
            QPointF(v.left() + v.width() * 0.25, v.top() + v.height() * 0.25).toPoint()),
        overlay->mapToGlobal(
            QPointF(v.left() + v.width() * 0.75, v.top() + v.height() * 0.75).toPoint()));
    ASSERT_TRUE(waitUntil([&] { return editor->edit().crop.has_value(); })) << "no crop";
    EXPECT_NEAR(editor->edit().crop->width(), 0.5, 0.02);

    // A note placed with the pointer and typed on the keyboard.
    click(centreOf(editor->button("Add Text")));
    ASSERT_TRUE(waitUntil([&] { return overlay->mode() == VideoOverlayView::Mode::addText; }));
    click(overlay->mapToGlobal(
        QPointF(v.left() + v.width() * 0.3, v.top() + v.height() * 0.35).toPoint()));
    ASSERT_TRUE(waitUntil([&] { return editor->edit().notes.size() == 1; }));
    for (const quint32 keysym : {quint32('H'), quint32('i'), quint32(0xff0d)})
        ASSERT_TRUE(desktop->pressKey(keysym, {}));
    ASSERT_TRUE(waitUntil([&] { return editor->edit().notes[0].text == "Hi"; }))
        << editor->edit().notes[0].text.toStdString();

    // Saved as the next version, whose pictures are cropped and carry the note.
    QPushButton* save = editor->button("Save Version");
    ASSERT_TRUE(save->isEnabled());
    click(centreOf(save));
    const QString second = root + "/day/clip_V2.mp4";
    ASSERT_TRUE(waitUntil([&] { return editor->file() == second; }, 60s))
        << (statuses.empty() ? "" : statuses.back().toStdString());
    EXPECT_EQ(editor->windowTitle(), "clip_V2");
    EXPECT_FALSE(editor->edit().hasChanges());
    {
        auto saved = MovieReader::open(second);
        auto source = MovieReader::open(video);
        ASSERT_TRUE(saved && source);
        ASSERT_EQ(saved->size(), QSize(160, 120));
        const QRect crop(80, 60, 160, 120);
        auto cropped = [&](double t) { return source->frameAt(t)->image.copy(crop); };
        const QRect whole(0, 0, 160, 120);
        const double before = difference(saved->frameAt(0.1)->image, cropped(0.1), whole);
        const double during
            = difference(saved->frameAt(noteTime + 0.2)->image, cropped(noteTime + 0.2), whole);
        EXPECT_LT(before, 6) << "the version's pictures are the source's, cropped";
        EXPECT_GT(during, before + 6) << "the note shows in the version";
    }

    // Saved as a GIF beside it, with progress up to 100 %.
    statuses.clear();
    click(centreOf(editor->button("Save as GIF")));
    ASSERT_TRUE(waitUntil(
        [&] { return !statuses.empty() && statuses.back().startsWith("Saved as"); }, 60s));
    EXPECT_EQ(statuses.back(), "Saved as clip_V2.gif.");
    EXPECT_NE(std::find(statuses.begin(), statuses.end(), QStringLiteral("Making your GIF… 100%")),
        statuses.end());
    EXPECT_TRUE(QFile::exists(root + "/day/clip_V2.gif"));
    bool listed = false;
    for (const auto& item : CaptureStore::listing())
        listed = listed || item.path.endsWith("clip_V2.gif");
    EXPECT_TRUE(listed) << "the GIF is in the library";

    // Ctrl+Return sends the movie, as a file, into the chat.
    click(centreOf(overlay));
    ASSERT_TRUE(waitUntil([&] { return editor->isActiveWindow(); }));
    ASSERT_TRUE(desktop->pressKey(0xff0d, Qt::ControlModifier));
    const auto pasted = peer.next("pasted", 20s);
    ASSERT_TRUE(pasted) << "nothing arrived in the chat";
    EXPECT_EQ(pasted->value("kind").toString(), "files");
    EXPECT_EQ(pasted->value("files").toArray().first().toString(), second);
    EXPECT_EQ(asked, 0);
}

TEST_F(VideoEditorX11, PicturesLightAndDark)
{
    using namespace test::x11;
    QTemporaryDir dir;
    const QString root = dir.filePath("Ombrel Capture");
    const QString video = root + "/day/clip_V1.mp4";
    ASSERT_EQ(libraryWithMovie(root, video, 60), std::nullopt);
    VideoEditorWindow* editor = VideoEditorWindow::open(video);
    ASSERT_TRUE(waitUntil([&] { return editor->isVisible() && editor->duration() > 0; }, 10s));
    editor->applyCrop({0.2, 0.2, 0.6, 0.6});
    editor->placeText({0.3, 0.3});
    editor->setNote(0, QStringLiteral("Look here"));
    editor->endTyping();
    // The test runs on a plain display and again beside a compositing manager.
    for (const bool dark : {false, true}) {
        Appearance::shared().overrideDark(dark);
        test::spinEventLoop(200ms);
        EXPECT_EQ(lookAt(editor, "recording",
                      QStringLiteral("video-editor-") + (dark ? "dark" : "light")),
            QString());
    }
}

// A real recording of this display opened in the editor: a note typed at its very last moment
// shows whole while typed and is in the saved version's last picture; the version appears only
// whole, with the user's usual mode. A recording without sound offers no Mute or Transcribe.
TEST_F(VideoEditorX11, ARecordingTakesATypedNoteAtItsLastMomentAndIsSavedWhole)
{
    using namespace test::x11;
    QTemporaryDir dir;
    CaptureStore::setFolder(dir.filePath("Ombrel Capture"));
    std::optional<ScreenRecorder::Outcome> outcome;
    {
        const auto content = ScreenSource::current().shareableContent();
        ASSERT_TRUE(content && !content->displays.empty());
        ScreenRecorder::Target target;
        target.display = content->displays.front();
        ScreenRecorder recorder;
        recorder.onFinish = [&](const ScreenRecorder::Outcome& o) { outcome = o; };
        std::optional<std::optional<QString>> started;
        [&]() -> QCoro::Task<void> { started = co_await recorder.start(target); }();
        ASSERT_TRUE(waitUntil([&] { return started.has_value(); }, 20s));
        ASSERT_FALSE(*started) << started->value_or(QString()).toStdString();
        ASSERT_TRUE(waitUntil([&] { return recorder.framesTaken() >= 45; }, 30s));
        recorder.stop();
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60s));
    }
    ASSERT_TRUE(outcome->file) << outcome->error.toStdString();
    const QString video = *outcome->file;

    VideoEditorWindow* editor = openedInFront(video);
    VideoPlayer* player = editor->player();
    VideoOverlayView* overlay = editor->overlay();
    ASSERT_TRUE(waitUntil([&] { return player->isLoaded() && !player->picture().isNull(); }));
    EXPECT_FALSE(editor->button("Mute")->isEnabled());
    EXPECT_FALSE(editor->button("Transcribe")->isEnabled());
    EXPECT_EQ(
        editor->button("Transcribe")->toolTip(), "This video has no sound to turn into captions.");

    // To the very end with the scrubber, where the note goes.
    scrubWithPointer(editor->findChild<QSlider*>(), 1);
    ASSERT_TRUE(waitUntil([&] { return player->currentTime() >= editor->duration() - 1e-6; }))
        << player->currentTime() << " of " << editor->duration();
    click(centreOf(editor->button("Add Text")));
    ASSERT_TRUE(waitUntil([&] { return overlay->mode() == VideoOverlayView::Mode::addText; }));
    const QRectF v = overlay->videoRect();
    click(overlay->mapToGlobal(
        QPointF(v.left() + v.width() * 0.3, v.top() + v.height() * 0.3).toPoint()));
    ASSERT_TRUE(waitUntil([&] { return editor->edit().notes.size() == 1; }));
    const QString words = QStringLiteral("Watch the CPU column");
    typeOnKeyboard(words);
    ASSERT_TRUE(waitUntil([&] { return editor->edit().notes[0].text == words; }))
        << editor->edit().notes[0].text.toStdString();
    QLineEdit* field = fieldNamed(editor, "Type your text. Press Return when you're done.");
    ASSERT_TRUE(field && field->isVisible());
    const QRectF cursor = field->inputMethodQuery(Qt::ImCursorRectangle).toRectF();
    EXPECT_GE(cursor.center().x() + 1, QFontMetricsF(field->font()).horizontalAdvance(words))
        << "the first letters scrolled out of the field";
    screenArea(QRect(field->mapToGlobal(QPoint()), field->size()))
        .save(test::outputDir("recording") + "/video-editor-typing.png");
    X11Desktop::instance()->pressKey(0xff0d, {});
    ASSERT_TRUE(waitUntil([&] { return !field->isVisible(); }));
    EXPECT_NEAR(editor->edit().notes[0].time, editor->duration(), 1e-6);

    // Saved: nothing under the version's name until it is whole, then the usual mode.
    const mode_t mask = ::umask(027);
    const QString second = QFileInfo(video).absolutePath() + "/"
        + QFileInfo(video).completeBaseName().chopped(3) + "_V2.mp4";
    click(centreOf(editor->button("Save Version")));
    bool sawItWritten = false;
    const bool saved = waitUntil(
        [&] {
            const QStringList hidden = QDir(QFileInfo(video).absolutePath())
                                           .entryList({".*.part"}, QDir::Files | QDir::Hidden);
            sawItWritten = sawItWritten || (!hidden.isEmpty() && !QFile::exists(second));
            EXPECT_FALSE(
                !hidden.isEmpty() && QFile::exists(second) && QFileInfo(second).size() == 0);
            return editor->file() == second;
        },
        60s);
    ::umask(mask);
    ASSERT_TRUE(saved) << editor->status().toStdString();
    EXPECT_TRUE(sawItWritten) << "the version was written under a hidden name first";
    struct stat info { };
    ASSERT_EQ(::stat(QFile::encodeName(second).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);

    // The note is in the version's last picture, and only there.
    auto version = MovieReader::open(second);
    auto source = MovieReader::open(video);
    ASSERT_TRUE(version && source);
    const qint64 last = qint64(version->frameTimes().size()) - 1;
    ASSERT_EQ(last, qint64(source->frameTimes().size()) - 1);
    const QSize size = version->size();
    const QRect inNote(int(size.width() * 0.3) + 16, int(size.height() * 0.3) + 6, 30, 4);
    const auto differs = [&](qint64 n) {
        return difference(version->frame(n)->image, source->frame(n)->image, inNote);
    };
    EXPECT_GT(differs(last), 30) << "the note is missing from the last picture";
    EXPECT_LT(differs(last - 1), 10);
}

// A phone's .mov marked to be turned, opened from the Recent panel with the pointer: it shows
// upright, and a crop drawn on what shows is what the saved version holds.
TEST_F(VideoEditorX11, ATurnedMovOpensFromTheRecentPanelUprightAndIsCroppedAsSeen)
{
    using namespace test::x11;
    QTemporaryDir dir;
    const QString root = dir.filePath("Ombrel Capture");
    const QString stored = dir.filePath("stored.mp4");
    test::TestMovie sideways;
    sideways.size = QSize(320, 240);
    sideways.frames = 30;
    ASSERT_EQ(sideways.write(stored), std::nullopt);
    QDir().mkpath(root + "/day");
    const QString phone = root + "/day/phone.mov";
    ASSERT_EQ(QProcess::execute("ffmpeg",
                  {"-nostdin", "-loglevel", "error", "-y", "-i", stored, "-c", "copy",
                      "-metadata:s:v:0", "rotate=90", phone}),
        0);
    CaptureStore::setFolder(root);

    RecentPanel panel;
    panel.show(nullptr);
    RecentCell* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (RecentCell* cell : panel.cells())
            tile = cell->path() == phone && cell->isVisible() ? cell : tile;
        return tile != nullptr;
    }));
    test::spinEventLoop(300ms);
    click(centreOf(tile->thumbnail()));
    ASSERT_TRUE(waitUntil([&] { return !VideoEditorWindow::openEditors().empty(); }))
        << "the .mov did not open in the video editor";
    VideoEditorWindow* editor = VideoEditorWindow::openEditors().front();
    EXPECT_EQ(editor->windowTitle(), "phone");
    panel.hide();
    VideoOverlayView* overlay = editor->overlay();
    ASSERT_TRUE(waitUntil([&] {
        return editor->isActiveWindow() && !editor->player()->picture().isNull()
            && overlay->videoRect().height() > overlay->videoRect().width();
    })) << "the picture is not upright";
    test::spinEventLoop(200ms);
    // On the screen: the picture is upright, as tall as a phone holds it.
    const QRect holder(overlay->mapToGlobal(QPoint()), overlay->size());
    const QImage screen = screenArea(holder);
    screen.save(test::outputDir("recording") + "/video-editor-turned.png");
    const QRect shown = notBlack(screen, screen.rect().adjusted(10, 10, -10, -10));
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_NEAR(double(shown.width()) / shown.height(), 240.0 / 320, 0.05);

    // The lower half, cropped with the pointer on what shows.
    click(centreOf(editor->button("Crop")));
    ASSERT_TRUE(waitUntil([&] { return overlay->mode() == VideoOverlayView::Mode::crop; }));
    const QRectF v = overlay->videoRect();
    dragWithPointer(overlay->mapToGlobal(QPointF(v.left() - 5, v.center().y()).toPoint()),
        overlay->mapToGlobal(QPointF(v.right() + 5, v.bottom() + 5).toPoint()));
    ASSERT_TRUE(waitUntil([&] { return editor->edit().crop.has_value(); }));
    click(centreOf(editor->button("Save Version")));
    ASSERT_TRUE(waitUntil([&] { return editor->file().endsWith("phone_V1.mov"); }, 60s))
        << editor->status().toStdString();
    auto saved = MovieReader::open(editor->file());
    ASSERT_TRUE(saved);
    EXPECT_NEAR(saved->size().width(), 240, 2);
    EXPECT_NEAR(saved->size().height(), 160, 4);
    auto preview = MoviePictures::open(phone);
    ASSERT_TRUE(preview);
    const QImage seen = preview->pictureAt(0.5)->image;
    const QImage kept = saved->frameAt(0.5)->image;
    const QRect lower(0, seen.height() - kept.height(), kept.width(), kept.height());
    EXPECT_LT(difference(kept, seen.copy(lower), kept.rect()), 12)
        << "the version is not the lower half of the picture that showed";
}

// A note of 10,000 characters pasted into its row shows on the video, and the window answers
// at once after.
TEST_F(VideoEditorX11, ALongNotePastedIntoItsRowShowsAndTheWindowKeepsAnswering)
{
    using namespace test::x11;
    QTemporaryDir dir;
    const QString root = dir.filePath("Ombrel Capture");
    const QString video = root + "/day/clip_V1.mp4";
    ASSERT_EQ(libraryWithMovie(root, video, 120), std::nullopt);
    VideoEditorWindow* editor = openedInFront(video);
    VideoOverlayView* overlay = editor->overlay();
    ASSERT_TRUE(waitUntil([&] { return !overlay->videoRect().isEmpty(); }));
    click(centreOf(editor->button("Add Text")));
    ASSERT_TRUE(waitUntil([&] { return overlay->mode() == VideoOverlayView::Mode::addText; }));
    const QRectF v = overlay->videoRect();
    const QPoint at = overlay->mapToGlobal(
        QPointF(v.left() + v.width() * 0.1, v.top() + v.height() * 0.1).toPoint());
    click(at);
    ASSERT_TRUE(waitUntil([&] { return editor->edit().notes.size() == 1; }));
    X11Desktop::instance()->pressKey(0xff0d, {}); // an empty note, in the list
    ASSERT_TRUE(waitUntil([&] { return !overlay->typingNote(); }));
    test::spinEventLoop(100ms);
    const QImage before = screenArea(QRect(at + QPoint(4, 4), QSize(60, 30)));

    QLineEdit* row = fieldNamed(editor, "Your comment, as it appears on the video");
    ASSERT_TRUE(waitUntil(
        [&] { return (row = fieldNamed(editor, "Your comment, as it appears on the video")); }));
    QString words;
    while (words.size() < 10000)
        words += QStringLiteral("Watch the CPU column while the build runs. ");
    words.truncate(10000);
    QGuiApplication::clipboard()->setText(words);
    click(centreOf(row));
    ASSERT_TRUE(X11Desktop::instance()->pressKey('v', Qt::ControlModifier));
    ASSERT_TRUE(waitUntil([&] { return editor->edit().notes[0].text.size() == 10000; }, 10s));
    ASSERT_TRUE(waitUntil([&] {
        return difference(
                   screenArea(QRect(at + QPoint(4, 4), QSize(60, 30))), before, QRect(0, 0, 60, 30))
            > 20;
    })) << "the note does not show on the video";
    screenArea(QRect(editor->mapToGlobal(QPoint()), editor->size()))
        .save(test::outputDir("recording") + "/video-editor-long-note.png");

    // The window answers: the play button plays, with the long note on the video.
    ActionButton* play = nullptr;
    for (ActionButton* button : editor->findChildren<ActionButton*>())
        play = button->accessibleName() == "Play or pause" ? button : play;
    ASSERT_TRUE(play);
    click(centreOf(play));
    EXPECT_TRUE(waitUntil([&] { return editor->player()->rate() > 0; }));
}

// Saving into a folder the user can't write: the status line says so, and the next save into
// it, once it can be written, takes the next number.
TEST_F(VideoEditorX11, AVersionIntoAFolderThatCantBeWrittenSaysSo)
{
    using namespace test::x11;
    QTemporaryDir dir;
    const QString root = dir.filePath("Ombrel Capture");
    const QString folder = root + "/day";
    const QString video = folder + "/clip_V1.mp4";
    ASSERT_EQ(libraryWithMovie(root, video, 30), std::nullopt);
    VideoEditorWindow* editor = openedInFront(video);
    editor->applyCrop({0, 0, 0.5, 0.5});
    const auto writable = QFile::permissions(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    {
        test::AsAnOrdinaryUser ordinary; // this thread runs the window
        click(centreOf(editor->button("Save Version")));
        EXPECT_TRUE(waitUntil([&] { return editor->status().startsWith("Couldn't save"); }));
    }
    QFile::setPermissions(folder, writable);
    EXPECT_EQ(editor->status(),
        QStringLiteral("Couldn't save: the folder \u201C%1\u201D can't be written to.")
            .arg(folder));
    click(centreOf(editor->button("Save Version")));
    EXPECT_TRUE(waitUntil([&] { return editor->file() == folder + "/clip_V2.mp4"; }, 60s))
        << editor->status().toStdString();
}
