#include "app/AppDelegate.h"
#include "app/CaptureEditor.h"
#include "app/CaptureHotKey.h"
#include "app/FloatingButtonPanel.h"
#include "kit/CaptureEffect.h"
#include "platform/Defaults.h"
#include "platform/ScreenSourceX11.h"
#include "support/CaptureFakes.h"
#include "support/CaptureX11Pattern.h"
#include "support/DelegateFixture.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QEvent>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QWidget>
#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <set>

using namespace ombrel;
using namespace std::chrono_literals;

namespace {

bool showsPattern(const QImage& image, QRect rect, QPoint origin)
{
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor want = test::PatternWindow::expectedAt(QPoint(x, y) - origin);
            if ((image.pixel(x, y) & 0xffffff) != (want.rgb() & 0xffffff))
                return false;
        }
    }
    return true;
}

X11ScreenSource& x11()
{
    return static_cast<X11ScreenSource&>(ScreenSource::current());
}

// The keycode the server maps to `keysym` (0 when none).
xcb_keycode_t keycodeOf(xcb_connection_t* connection, xcb_keysym_t keysym)
{
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto* mapping = xcb_get_keyboard_mapping_reply(connection,
        xcb_get_keyboard_mapping(connection, setup->min_keycode, uint8_t(count)), nullptr);
    if (!mapping)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    xcb_keycode_t found = 0;
    for (int i = 0; i < count && !found; ++i) {
        if (syms[i * mapping->keysyms_per_keycode] == keysym)
            found = xcb_keycode_t(setup->min_keycode + i);
    }
    std::free(mapping);
    return found;
}

// Counts the times a window is hidden.
class HideCounter final : public QObject {
public:
    int count = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        count += event->type() == QEvent::Hide;
        return false;
    }
};

class CaptureX11Test : public test::DelegateFixture {
protected:
    void SetUp() override
    {
        DelegateFixture::SetUp();
        start();
    }

    // Another program's pattern at `patternFrame` with our floating buttons over it, both on
    // the screen; the buttons' panel, or null when either never showed.
    QWidget* buttonsOverPattern(const QRect& patternFrame)
    {
        if (!test::waitUntil([&] {
                const QImage probe = x11().getImage(0, patternFrame);
                return !probe.isNull() && showsPattern(probe, probe.rect(), {});
            }))
            return nullptr;
        delegate->prepareForSettingsTest(); // builds the floating buttons
        QWidget* panel = delegate->buttonPanel();
        if (!panel)
            return nullptr;
        panel->move(560, 420); // over the pattern
        panel->show();
        const bool shown = test::waitUntil([&] {
            const QRect frame = panel->frameGeometry();
            const QImage probe = x11().getImage(0, frame);
            return !probe.isNull()
                && !showsPattern(probe, probe.rect(), frame.topLeft() - patternFrame.topLeft());
        });
        return shown ? panel : nullptr;
    }

    // Captures the screen, then again while the shutter's flash (ours too) shows: both
    // pictures are the screen's size and show the pattern, none of our windows over it.
    void capturesTwiceShowingThePattern(const QRect& patternFrame, const QString& fileName)
    {
        delegate->capture(QGuiApplication::primaryScreen());
        ASSERT_TRUE(settle());
        ASSERT_EQ(recorded.made.size(), 1u);
        const QImage picture = recorded.made[0].image;
        picture.save(test::outputDir(QStringLiteral("capture")) + QLatin1Char('/') + fileName);
        const QSize screenSize = QGuiApplication::primaryScreen()->geometry().size();
        EXPECT_EQ(picture.size(), screenSize); // 1920 x 1080 is under the cap
        EXPECT_TRUE(showsPattern(picture, patternFrame, patternFrame.topLeft()));

        ASSERT_NE(CaptureEffect::flash(), nullptr);
        delegate->capture(QGuiApplication::primaryScreen());
        ASSERT_TRUE(settle());
        ASSERT_EQ(recorded.lastEditor->received.size(), 1u);
        EXPECT_TRUE(
            showsPattern(recorded.lastEditor->received[0], patternFrame, patternFrame.topLeft()));
    }
};

} // namespace

TEST_F(CaptureX11Test, TheCapturedScreenShowsOtherProgramsAndNotOurButtons)
{
    const QRect patternFrame(400, 300, 480, 360);
    test::PatternWindow other(patternFrame, false);
    QWidget* panel = buttonsOverPattern(patternFrame);
    ASSERT_NE(panel, nullptr) << "the pattern or the button panel never showed";

    capturesTwiceShowingThePattern(patternFrame, QStringLiteral("app-capture.png"));
    EXPECT_TRUE(panel->isVisible());
}

// With a compositing manager the screen is put together without our windows: the buttons stay
// on the screen through the grab, and still never reach the picture; nor does the flash.
TEST_F(CaptureX11Test, WithACompositorOurButtonsStayShownAndOutOfThePicture)
{
    test::x11::CompositingManager compositor;
    if (!compositor.start())
        GTEST_SKIP() << "no compositing manager here";
    const QRect patternFrame(400, 300, 480, 360);
    test::PatternWindow other(patternFrame, false);
    QWidget* panel = buttonsOverPattern(patternFrame);
    ASSERT_NE(panel, nullptr) << "the pattern or the button panel never showed";
    HideCounter hides;
    panel->installEventFilter(&hides);

    capturesTwiceShowingThePattern(patternFrame, QStringLiteral("app-capture-composed.png"));
    EXPECT_EQ(hides.count, 0);
}

TEST_F(CaptureX11Test, TheHotKeyCapturesAndOffReleasesIt)
{
    Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(CaptureHotKey::status(), CaptureHotKey::Status::registered);

    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+2")}));
    ASSERT_TRUE(test::waitUntil([this] { return recorded.made.size() == 1; }));
    ASSERT_TRUE(settle());

    // With Num Lock on, the same keys still capture.
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+2")}));
    const bool withNumLock
        = test::waitUntil([this] { return recorded.lastEditor->received.size() == 1; });
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    ASSERT_TRUE(withNumLock);
    ASSERT_TRUE(settle());

    // "Off" lets the keys go: pressing them captures nothing, and another client may take them.
    CaptureHotKey::setCurrentName(QStringLiteral("Off"));
    delegate->applySetting(QStringLiteral("captureShortcut"));
    ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+2")}));
    test::spinEventLoop(300ms);
    EXPECT_EQ(recorded.lastEditor->received.size(), 1u);
    EXPECT_EQ(recorded.made.size(), 1u);

    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    xcb_generic_error_t* error = xcb_request_check(other,
        xcb_grab_key_checked(other, 1, screen->root, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL,
            keycodeOf(other, 0x32), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    EXPECT_EQ(error, nullptr);
    std::free(error);
    xcb_disconnect(other);
}

TEST_F(CaptureX11Test, AShortcutHeldByAnotherClientIsReported)
{
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(other));
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
    const xcb_keycode_t sKey = keycodeOf(other, 0x73);
    ASSERT_NE(sKey, 0);
    xcb_generic_error_t* error = xcb_request_check(other,
        xcb_grab_key_checked(other, 1, screen->root, XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_1, sKey,
            XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    ASSERT_EQ(error, nullptr);

    Defaults::standard().set(CaptureHotKey::settingKey, QStringLiteral("Option-Shift-S"));
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(CaptureHotKey::status(), CaptureHotKey::Status::taken);
    ASSERT_EQ(recorded.toasts.size(), 1u);
    EXPECT_TRUE(
        recorded.toasts[0].startsWith(QStringLiteral("Alt+Shift+S is taken by another app")));
    xcb_disconnect(other);
}

// With the program's own ready editor: made at idle without a window on the screen, taken by
// the capture, which shows it in the user's style over the captured screen (once the other
// program has gone, the pattern on the screen is the picture's).
TEST_F(CaptureX11Test, TheReadyEditorShowsTheCapturedScreenOverThatScreen)
{
    const QRect patternFrame(400, 300, 480, 360);
    std::optional<test::PatternWindow> other(std::in_place, patternFrame, false);
    // The flash would stand over the picture for a moment.
    Defaults::standard().set(CaptureEffect::noShutterEffectKey, true);
    AppDelegate::Services services = recorded.services();
    services.makeReadyEditor = &CaptureEditor::makeReady;
    start(services);
    ASSERT_TRUE(launch());
    const qint64 pid = QCoreApplication::applicationPid();
    const QStringList shownBefore = test::x11::shownWindows(pid);
    recorded.runDelayed();
    CaptureEditor* ready = delegate->readyEditor();
    ASSERT_NE(ready, nullptr);
    test::spinEventLoop(200ms);
    EXPECT_FALSE(ready->window()->isVisible());
    EXPECT_EQ(test::x11::shownWindows(pid), shownBefore) << "a ready editor showed a window";

    QScreen* screen = QGuiApplication::primaryScreen();
    delegate->capture(screen);
    ASSERT_TRUE(settle());
    ASSERT_EQ(delegate->editor(), ready);
    EXPECT_TRUE(recorded.made.empty());
    QWidget* panel = ready->window();
    ASSERT_TRUE(test::waitUntil([&] { return panel->isActiveWindow(); }));
    EXPECT_TRUE(screen->geometry().contains(panel->frameGeometry()));
    // Once the panel has come in, the screen shows it as painted.
    test::waitUntil([&] { return test::x11::paintFaults(panel).isEmpty(); });
    EXPECT_EQ(test::x11::paintFaults(panel).toStdString(), "");

    other.reset();
    const QRect clear = patternFrame.intersected(
        QRect(0, 0, panel->frameGeometry().left(), screen->geometry().height()));
    ASSERT_FALSE(clear.isEmpty());
    EXPECT_TRUE(test::waitUntil([&] {
        const QImage shown = test::x11::screenArea(clear);
        return !shown.isNull()
            && showsPattern(shown, shown.rect(), patternFrame.topLeft() - clear.topLeft());
    })) << "the captured screen is not what the screen shows";

    panel->close();
    ASSERT_TRUE(test::waitUntil([&] { return delegate->editor() == nullptr; }));
    recorded.runDelayed();
    EXPECT_NE(delegate->readyEditor(), nullptr);
}

// Every way in opens the editor of the real program, with a compositing manager or without
// one: the hot key, the capture link given to a second start, and a click on the floating
// camera button, each a few times over and in turn, with the pointer away from the buttons and
// resting on the camera, each editor closed with Escape.
TEST(CaptureX11Program, TheLinkAndTheCameraButtonOpenTheEditorAsTheHotKeyDoes)
{
    test::x11::RunningProgram program;
    ASSERT_TRUE(program.start()) << "the program's floating buttons never showed";
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const auto covered = [&] { return program.windowFrames().contains(screen); };
    const FloatingButtonPanel::Layout parts = FloatingButtonPanel::layout(false, false);
    const QPoint cameraInPanel
        = FloatingButtonPanel::toTopLeft(parts.camera, parts.size.height()).center();
    // The first capture of a start may come while start-up still registers the key.
    ASSERT_TRUE(program.captureWithTheHotKey()) << "the hot key opened no editor";
    ASSERT_TRUE(program.closeTheEditorWithEscape());

    enum class Way { hotKey, link, cameraButton };
    const struct {
        const char* name;
        Way way;
    } ways[] = {{"the hot key", Way::hotKey}, {"the capture link", Way::link},
        {"the camera button", Way::cameraButton}};
    for (int round = 0; round < 4; ++round) {
        for (const auto& way : ways) {
            SCOPED_TRACE(way.name);
            // In the later rounds the pointer rests on the camera first, long enough for the
            // capture picker to open under it, as a hand on the mouse leaves it.
            std::optional<QRect> panel;
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    panel = program.windowFrame(QStringLiteral("Ombrel Capture"));
                    return panel && panel->size() == parts.size.toSize();
                },
                10s))
                << "round " << round << ", no floating buttons; the program shows: "
                << program.windows().join(", ").toStdString();
            const QPoint camera = panel->topLeft() + cameraInPanel;
            if (round >= 2) {
                test::x11::pointerTo(camera);
                test::spinEventLoop(1200ms);
            } else {
                test::x11::pointerTo(screen.center());
            }
            switch (way.way) {
            case Way::hotKey:
                ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+2")}));
                break;
            case Way::link:
                ASSERT_EQ(program.startAgain({QStringLiteral("ombrel-capture://capture")}), 0);
                break;
            case Way::cameraButton:
                test::x11::click(camera);
                break;
            }
            ASSERT_TRUE(test::waitUntil(covered, 20s))
                << "round " << round << ": no editor; the program shows "
                << program.windows().join(", ").toStdString();
            ASSERT_TRUE(program.closeTheEditorWithEscape()) << "round " << round;
        }
    }
}

// Watches, on a connection of its own, the windows the size of the screen as they are put on it
// and taken off, however briefly: an editor closed at once may come and go between two looks.
class ScreenCovers {
public:
    explicit ScreenCovers(QSize screen)
        : m_screen(screen)
    {
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~ScreenCovers() { xcb_disconnect(m_connection); }

    // How many times one was put on the screen since this watch began.
    int shown()
    {
        look();
        return m_shown;
    }
    // Whether one is on the screen now.
    bool covered()
    {
        look();
        return !m_covering.empty();
    }

private:
    void look()
    {
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            switch (event->response_type & 0x7f) {
            case XCB_CREATE_NOTIFY: {
                const auto* made = reinterpret_cast<xcb_create_notify_event_t*>(event);
                m_sizes[made->window] = QSize(made->width, made->height);
                break;
            }
            case XCB_CONFIGURE_NOTIFY: {
                const auto* moved = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                m_sizes[moved->window] = QSize(moved->width, moved->height);
                break;
            }
            case XCB_MAP_NOTIFY: {
                const xcb_window_t window
                    = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                if (!m_sizes.count(window)) {
                    // Made before this watch began: asked now.
                    auto* geometry = xcb_get_geometry_reply(
                        m_connection, xcb_get_geometry(m_connection, window), nullptr);
                    if (geometry)
                        m_sizes[window] = QSize(geometry->width, geometry->height);
                    std::free(geometry);
                }
                if (m_sizes[window] == m_screen) {
                    ++m_shown;
                    m_covering.insert(window);
                }
                break;
            }
            case XCB_UNMAP_NOTIFY:
                m_covering.erase(reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window);
                break;
            case XCB_DESTROY_NOTIFY: {
                const xcb_window_t window
                    = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
                m_covering.erase(window);
                m_sizes.erase(window);
                break;
            }
            default:
                break;
            }
            std::free(event);
        }
    }

    QSize m_screen;
    xcb_connection_t* m_connection = xcb_connect(nullptr, nullptr);
    std::map<xcb_window_t, QSize> m_sizes;
    std::set<xcb_window_t> m_covering;
    int m_shown = 0;
};

// Escape pressed as fast as a hand can after the capture key, so that it comes while the editor
// is still coming up: the editor closes, and the program stays, its buttons back, each time.
TEST(CaptureX11Program, EscapeAtOnceAfterTheCaptureKeyClosesTheEditorAndTheProgramStays)
{
    test::x11::RunningProgram program;
    {
        // No shutter: the flash is a window the size of the screen too.
        QFile file(program.configFolder() + QStringLiteral("/Ombrel/com.ombrel.capture.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        QJsonObject settings = QJsonDocument::fromJson(file.readAll()).object();
        settings.insert(QString::fromLatin1(CaptureEffect::noShutterEffectKey), true);
        file.resize(0);
        file.write(QJsonDocument(settings).toJson());
    }
    ASSERT_TRUE(program.start()) << "the program's floating buttons never showed";
    ASSERT_TRUE(program.captureWithTheHotKey()) << "the hot key opened no editor";
    ASSERT_TRUE(program.closeTheEditorWithEscape());
    xcb_connection_t* x = test::x11::connection();
    const xcb_keycode_t escape = keycodeOf(x, 0xff1b);
    ASSERT_NE(escape, 0);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ScreenCovers covers(screen.size());
    for (int capture = 0; capture < 12; ++capture) {
        SCOPED_TRACE(capture);
        ASSERT_TRUE(test::waitUntil(
            [&] { return program.windowFrame(QStringLiteral("Ombrel Capture")).has_value(); }, 10s))
            << "the floating buttons did not come back; the program "
            << (program.processId() > 0 ? "runs" : "has ended");
        const int before = covers.shown();
        ASSERT_TRUE(test::xdotool({QStringLiteral("key"), QStringLiteral("ctrl+shift+2")}));
        const bool closed = test::waitUntil(
            [&] {
                xcb_test_fake_input(x, XCB_KEY_PRESS, escape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_test_fake_input(
                    x, XCB_KEY_RELEASE, escape, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
                xcb_flush(x);
                return covers.shown() > before && !covers.covered();
            },
            20s);
        ASSERT_TRUE(closed) << (covers.shown() > before ? "the editor did not close"
                                                        : "no editor showed")
                            << "; the program " << (program.processId() > 0 ? "runs" : "has ended");
    }
}
