// The video editor's real window on a real X11 desktop: a generated movie is played and paused
// with the space bar, scrubbed with the pointer, cropped and given a text note typed on the
// keyboard, saved as a version and as a GIF, and sent with Ctrl+Return into the test chat
// application; its pictures are taken light and dark, with and without a compositing manager.
#include "app/AppDelegate.h"
#include "library/CaptureStore.h"
#include "platform/Appearance.h"
#include "platform/Defaults.h"
#include "platform/Movie.h"
#include "platform/X11Desktop.h"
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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <xcb/xtest.h>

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
    }
    void TearDown() override
    {
        for (VideoEditorWindow* editor : std::vector(VideoEditorWindow::openEditors()))
            delete editor;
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
    QStyleOptionSlider option;
    option.initFrom(scrubber);
    option.minimum = scrubber->minimum();
    option.maximum = scrubber->maximum();
    option.sliderPosition = scrubber->value();
    option.sliderValue = scrubber->value();
    const QRect handle = scrubber->style()->subControlRect(
        QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, scrubber);
    QPoint at = scrubber->mapToGlobal(handle.center());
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
