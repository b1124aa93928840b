#include "kit/ActionButton.h"
#include "kit/Toast.h"
#include "overlays/FlyingShot.h"
#include "overlays/PinnedShot.h"
#include "overlays/QuickThumb.h"
#include "platform/Compositor.h"
#include "platform/ScreenSpace.h"
#include "platform/X11Desktop.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QTemporaryDir>
#include <QWindow>
#include <gtest/gtest.h>

#include <utility>

namespace ombrel {
namespace pinnedx11 {

using namespace std::chrono_literals;

// A picture with something to recognise: a diagonal gradient and a frame.
QImage samplePicture(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, size.width(), size.height());
    gradient.setColorAt(0, QColor(250, 170, 60));
    gradient.setColorAt(1, QColor(60, 110, 230));
    painter.fillRect(image.rect(), gradient);
    painter.setPen(QPen(Qt::white, 12));
    painter.drawRect(image.rect().adjusted(30, 30, -30, -30));
    painter.setFont(QFont(QStringLiteral("Sans"), 40, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Pinned"));
    return image;
}

void saveScreen(const QRect& area, const QString& name)
{
    test::x11::screenArea(area).save(test::outputDir("overlays") + "/" + name + ".png");
}

bool exposed(QWidget* window)
{
    return window && window->windowHandle() && window->windowHandle()->isExposed();
}

// What differs between what the window paints and what the screen shows, once the screen has
// caught up: on a busy machine a window is shown a while before all of its pixels are.
std::string paintFaultsOnceDrawn(QWidget* window)
{
    QString faults;
    test::waitUntil(
        [&] {
            faults = test::x11::paintFaults(window);
            return faults.isEmpty();
        },
        10s);
    return faults.toStdString();
}

// The pinned picture over a raised program, which keeps the keyboard; the pictures of the
// pinned panel, its buttons, the flight and the quick thumbnail are saved as `suffix`.
void pinOverARaisedProgram(const QString& suffix)
{
    // Top right, where pinned pictures go: the peer lies under the first pinned place.
    const QRect screen = QApplication::primaryScreen()->geometry();
    test::x11::PeerWindow peer;
    ASSERT_TRUE(peer.start(QPoint(screen.right() - 800, 20)));
    ASSERT_TRUE(peer.bringToFront()) << "the peer never became the active window";

    QPointer<PinnedShot> panel = PinnedShot::pin(samplePicture({900, 600}));
    ASSERT_TRUE(panel);
    ASSERT_TRUE(test::waitUntil([&] { return exposed(panel); }));
    test::spinEventLoop(300ms);
    const quint32 pinnedId = quint32(panel->winId());

    // The peer keeps the keyboard, and raising it again leaves the picture on top.
    X11Desktop* desktop = X11Desktop::instance();
    EXPECT_EQ(desktop->activeWindow(), peer.id);
    EXPECT_EQ(QApplication::activeWindow(), nullptr);
    ASSERT_TRUE(peer.bringToFront());
    test::spinEventLoop(300ms);
    EXPECT_TRUE(test::waitUntil([&] {
        return test::x11::stackingIndex(pinnedId) > test::x11::stackingIndex(peer.id);
    })) << "the raised program covers the pinned picture";
    EXPECT_EQ(desktop->activeWindow(), peer.id);
    // What the screen shows in the picture's middle is the picture, not the peer's white page.
    const QRect shown = panel->frameGeometry();
    QColor middle;
    EXPECT_TRUE(test::waitUntil([&] {
        const QImage onScreen = test::x11::screenArea(shown);
        middle = onScreen.pixelColor(onScreen.width() / 2, onScreen.height() / 4);
        return middle != QColor(Qt::white);
    })) << "the peer's page shows through the picture";
    EXPECT_EQ(paintFaultsOnceDrawn(panel), "");

    // Typing goes to the peer's field, not to the picture.
    ASSERT_TRUE(test::xdotool({QStringLiteral("type"), QStringLiteral("abc")}));
    test::spinEventLoop(200ms);
    EXPECT_EQ(desktop->activeWindow(), peer.id);

    saveScreen(shown.adjusted(-220, -20, 20, 60), QStringLiteral("pinned-picture") + suffix);
    // The pointer over it shows its copy and close buttons.
    test::x11::pointerTo(shown.center());
    ASSERT_TRUE(test::waitUntil([&] { return panel->view()->buttons()->isVisible(); }));
    test::spinEventLoop(200ms);
    EXPECT_EQ(paintFaultsOnceDrawn(panel), "");
    saveScreen(shown.adjusted(-20, -20, 20, 20), QStringLiteral("pinned-picture-hover") + suffix);

    // A double-click puts it away.
    test::x11::fake(XCB_BUTTON_PRESS, 1, shown.center());
    test::x11::fake(XCB_BUTTON_RELEASE, 1, shown.center());
    test::x11::fake(XCB_BUTTON_PRESS, 1, shown.center());
    test::x11::fake(XCB_BUTTON_RELEASE, 1, shown.center());
    EXPECT_TRUE(test::waitUntil([&] { return !panel; }, 20s)) << "still pinned";
    Toast::hideNow();
    test::x11::pointerTo(QPoint(10, screen.bottom() - 10));
}

void flightAndThumbnail(const QString& suffix)
{
    // A flight caught halfway.
    const QRect screen = QApplication::primaryScreen()->geometry();
    const QRectF from(200, 200, 600, 400);
    const QRectF to(screen.width() - 500.0, screen.height() - 400.0, 300, 200);
    bool landed = false;
    FlyingShot::fly(samplePicture({600, 400}), from, to, 2.0, true, [&] { landed = true; });
    ASSERT_EQ(FlyingShot::flights().size(), 1);
    QPointer<QWidget> flight = FlyingShot::flights().first();
    test::spinEventLoop(900ms);
    // A picture for a person to look at; on a busy machine the flight may be over already.
    if (flight) {
        const QRect mid = flight->frameGeometry();
        saveScreen(mid.adjusted(-20, -20, 20, 20), QStringLiteral("flying-shot") + suffix);
    }
    EXPECT_TRUE(test::waitUntil([&] { return landed; }, 5s));
    EXPECT_TRUE(test::waitUntil([&] { return FlyingShot::flights().isEmpty(); }, 20s));

    // The quick thumbnail, resting at the bottom right with its close button under the pointer.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Finished.png"));
    ASSERT_TRUE(samplePicture({1000, 500}).save(file));
    QuickThumb::show(file, [](const QString&) {});
    QPointer<QuickThumb> thumb = QuickThumb::current();
    ASSERT_TRUE(thumb);
    ASSERT_TRUE(test::waitUntil([&] { return exposed(thumb); }));
    // Until the slide and the check mark are over, and the card rests.
    test::spinEventLoop(2500ms);
    QRect card;
    ASSERT_TRUE(test::waitUntil([&] {
        const QRect now = thumb->frameGeometry();
        test::spinEventLoop(150ms);
        return now == thumb->frameGeometry() && std::exchange(card, now) == now;
    })) << "the quick thumbnail never came to rest";
    EXPECT_EQ(card.width(), 220);
    EXPECT_EQ(card.height(), 110);
    EXPECT_EQ(paintFaultsOnceDrawn(thumb), "");
    test::x11::pointerTo(card.center());
    ASSERT_TRUE(test::waitUntil([&] { return thumb->view()->closeButton()->isVisible(); }));
    test::spinEventLoop(400ms);
    saveScreen(card.adjusted(-40, -40, 16, 16), QStringLiteral("quick-thumbnail") + suffix);
    thumb->view()->closeButton()->click();
    EXPECT_TRUE(test::waitUntil([&] { return !thumb; }, 20s));
    test::x11::pointerTo(QPoint(10, screen.bottom() - 10));
}

TEST(PinnedPicturesX11, StaysAboveARaisedProgramWithoutTakingItsKeyboard)
{
    test::x11::CompositingManager compositor;
    ASSERT_FALSE(Compositor::shared().isRunning());
    pinOverARaisedProgram(QString());
    flightAndThumbnail(QString());
    if (!compositor.start())
        GTEST_SKIP() << "no compositing manager on this display";
    pinOverARaisedProgram(QStringLiteral("-composited"));
    flightAndThumbnail(QStringLiteral("-composited"));
    EXPECT_TRUE(compositor.stop());
}

} // namespace pinnedx11
} // namespace ombrel
