/*
 * Runs the countdown ring and the colour picker on a real X11 display, checking what ends up on
 * screen, on the clipboard and among the open windows. Patterned windows give known pixels to draw
 * over or sample, and xdotool supplies the mouse and key input. Each step waits for a window to be
 * exposed before taking a picture or sending input. The look and the clipboard are shared by the
 * whole process, so the tests set them before relying on them.
 */
#include "kit/OM.h"
#include "kit/Toast.h"
#include "overlays/ColorPick.h"
#include "overlays/CountdownRing.h"
#include "support/CaptureX11Pattern.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

namespace ombrel {
namespace {

using namespace std::chrono_literals;

// The real screen under a window, as a person would see it.
void saveScreenOf(QWidget* window, const QString& name)
{
    test::x11::saveScreenOf(window, QStringLiteral("overlays"), name);
}

// Runs one ring per look and saves it while it is still counting; the suffix keeps the two rounds
// apart, as in "countdown-ring-dark" and "countdown-ring-dark-composited".
void saveRings(const QString& suffix)
{
    for (const bool dark : {false, true}) {
        OM::apply(dark ? OM::Look::dark : OM::Look::light);
        bool done = false;
        CountdownRing::run(2, nullptr, [&] { done = true; });
        CountdownRing* ring = CountdownRing::current();
        ASSERT_NE(ring, nullptr);
        ASSERT_TRUE(test::waitUntil([&] { return ring->windowHandle()->isExposed(); }));
        test::spinEventLoop(300ms);
        saveScreenOf(ring, QStringLiteral("countdown-ring-") + (dark ? "dark" : "light") + suffix);
        // The callback writes to this pass's local `done`, so the pass must outlast the ring.
        // Waiting also lets one ring finish before the next starts.
        ASSERT_TRUE(test::waitUntil([&] { return done; }, 5s));
    }
    OM::apply(OM::Look::system);
}

TEST(CountdownRingX11, ShowsOverTheScreenAndIsGoneWhenDoneRuns)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Something behind the ring, so its round edge shows against a picture.
    test::PatternWindow behind(QRect(screen.center() - QPoint(150, 150), QSize(300, 300)), false);
    test::spinEventLoop(200ms);

    // Starts true so that the later wait succeeds only if the callback ran and found no visible
    // ring among the top-level widgets.
    bool ringShownAtDone = true;
    CountdownRing::run(1, nullptr, [&] {
        ringShownAtDone = false;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "om.countdownRing" && w->isVisible())
                ringShownAtDone = true;
    });
    ASSERT_TRUE(test::waitUntil([&] { return CountdownRing::current() == nullptr; }, 20s));
    ASSERT_TRUE(test::waitUntil([&] { return !ringShownAtDone; }, 20s));

    saveRings("");
    QProcess compositor;
    compositor.start("picom", {"--backend", "xrender"});
    // Without picom the composited pictures are skipped and the test can still pass.
    if (compositor.waitForStarted(3000)) {
        test::spinEventLoop(500ms);
        saveRings("-composited");
        compositor.terminate();
        compositor.waitForFinished(3000);
    }
}

TEST(ColorPickX11, AClickCopiesTheExactColourUnderThePointer)
{
    const QRect frame(300, 200, 200, 160);
    test::PatternWindow pattern(frame, false);
    test::spinEventLoop(300ms);
    // A known other text, so a match later can only come from the click.
    QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
    int toasts = 0;
    // The lambda holds a reference to the local `toasts` and has no context object to end the
    // connection, hence the explicit disconnect below.
    const auto watch = QObject::connect(&Toast::events(), &Toast::shown, [&] { ++toasts; });

    ColorPick::pick();
    ASSERT_TRUE(test::waitUntil([] {
        const auto open = ColorPick::samplers();
        return !open.isEmpty() && open.first()->windowHandle()
            && open.first()->windowHandle()->isExposed();
    }));
    // The point is inside the pattern's third tile of the second row.
    const QPoint local(50, 25);
    // Screen position for xdotool: (300, 200) + (50, 25) = (350, 225). The expected colour is
    // looked up with the window-local point instead.
    const QPoint at = frame.topLeft() + local;
    ASSERT_TRUE(test::xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
    test::spinEventLoop(200ms);
    saveScreenOf(ColorPick::samplers().first(), "colour-pick-loupe");
    ASSERT_TRUE(test::xdotool({"click", "1"}));

    const QString want = ColorPick::hex(test::PatternWindow::expectedAt(local)).value();
    ASSERT_TRUE(test::waitUntil([&] { return QGuiApplication::clipboard()->text() == want; }))
        << QGuiApplication::clipboard()->text().toStdString() << " want " << want.toStdString();
    EXPECT_TRUE(ColorPick::samplers().isEmpty());
    EXPECT_EQ(toasts, 1);
    QObject::disconnect(watch);
    Toast::hideNow();
}

TEST(ColorPickX11, EscapeLeavesTheClipboardAlone)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    ColorPick::pick();
    ASSERT_TRUE(test::waitUntil([] {
        const auto open = ColorPick::samplers();
        // The handle is tested first because a widget has none until its native window is created.
        return !open.isEmpty() && open.first()->windowHandle()
            && open.first()->windowHandle()->isExposed();
    }));
    test::spinEventLoop(200ms);
    ASSERT_TRUE(test::xdotool({"key", "Escape"}));
    ASSERT_TRUE(test::waitUntil([] { return ColorPick::samplers().isEmpty(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
}

} // namespace
} // namespace ombrel
