#include "app/FloatingButton.h"

#include "platform/ScreenSpace.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <memory>

using namespace ombrel;

namespace {

// A window holding one button, shown at a known place, and a way to press, move and release
// the pointer over it in global coordinates.
struct Holder {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    FloatingButton* button = nullptr;
    int clicks = 0;
    std::vector<QPointF> drops;

    explicit Holder(int width = 56)
    {
        window->setGeometry(300, 200, 140, 140);
        button = new FloatingButton(QRect(10, 10, width, width), "camera.fill", 22, window.get());
        button->onClick = [this] { ++clicks; };
        button->onDrop = [this](QPointF p) { drops.push_back(p); };
        window->show();
    }

    QPointF centre() const { return QPointF(button->mapToGlobal(QPoint(20, 20))); }

    void send(QEvent::Type type, QPointF global, Qt::MouseButton button_ = Qt::LeftButton)
    {
        const Qt::MouseButtons held
            = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button_);
        QMouseEvent event(type, button->mapFromGlobal(global), global, global,
            type == QEvent::MouseMove ? Qt::NoButton : button_, held, Qt::NoModifier);
        QApplication::sendEvent(button, &event);
    }

    // Presses at the centre, moves the pointer by `delta` in steps, releases there.
    void pressMoveRelease(QPointF delta, Qt::MouseButton which = Qt::LeftButton)
    {
        const QPointF start = centre();
        send(QEvent::MouseButtonPress, start, which);
        send(QEvent::MouseMove, start + delta / 2, which);
        send(QEvent::MouseMove, start + delta, which);
        send(QEvent::MouseButtonRelease, start + delta, which);
    }
};

} // namespace

TEST(FloatingButton, SmallMovesClickAndLargerOnesDragTheWindowWithoutAClick)
{
    struct Case {
        QPointF delta;
        bool drags;
    };
    const Case cases[] = {
        {{0, 0}, false},
        {{2, 0}, false},
        {{0, -2}, false},
        {{1.4, 1.4}, false},
        {{3, 0}, true},
        {{2, 2}, true},
        {{-40, 25}, true},
    };
    for (const Case& c : cases) {
        Holder h;
        const QPoint before = h.window->pos();
        const QPointF end = h.centre() + c.delta;
        h.pressMoveRelease(c.delta);
        EXPECT_EQ(h.clicks, c.drags ? 0 : 1) << c.delta.x() << "," << c.delta.y();
        EXPECT_EQ(h.button->didDrag(), c.drags);
        EXPECT_FALSE(h.button->isPressed());
        if (c.drags) {
            EXPECT_EQ(h.window->pos(), before + c.delta.toPoint());
            ASSERT_EQ(h.drops.size(), 1u);
            // The drop reports where the pointer is, in screen space, not the window origin.
            EXPECT_EQ(h.drops[0], ScreenSpace::current().fromQt(end));
        } else {
            EXPECT_EQ(h.window->pos(), before);
            EXPECT_TRUE(h.drops.empty());
        }
    }
}

TEST(FloatingButton, DisabledButtonStillDragsButOnlyAnAccessibilityPressClicks)
{
    Holder h;
    h.button->isEnabled(false);
    EXPECT_DOUBLE_EQ(h.button->alpha(), 0.6);
    h.pressMoveRelease({0, 0});
    EXPECT_EQ(h.clicks, 0);
    h.pressMoveRelease({30, 0});
    EXPECT_EQ(h.drops.size(), 1u);
    h.button->accessibilityPress();
    EXPECT_EQ(h.clicks, 1);
    h.button->isEnabled(true);
    EXPECT_DOUBLE_EQ(h.button->alpha(), 1.0);
    h.pressMoveRelease({1, 1});
    EXPECT_EQ(h.clicks, 2);
}

TEST(FloatingButton, RightClickOffersTheMenuAndNeverClicks)
{
    Holder h;
    QMenu menu;
    int offered = 0;
    h.button->popUpMenu = [&](QMenu* m, QPoint) {
        EXPECT_EQ(m, &menu);
        ++offered;
    };
    // Without a menu the press shrinks the button but the release clicks nothing.
    h.send(QEvent::MouseButtonPress, h.centre(), Qt::RightButton);
    EXPECT_TRUE(h.button->isPressed());
    h.send(QEvent::MouseButtonRelease, h.centre(), Qt::RightButton);
    EXPECT_EQ(h.clicks, 0);
    EXPECT_EQ(offered, 0);

    h.button->setMenu(&menu);
    h.send(QEvent::MouseButtonPress, h.centre(), Qt::RightButton);
    EXPECT_FALSE(h.button->isPressed()); // no shrink: only the menu
    h.send(QEvent::MouseButtonRelease, h.centre(), Qt::RightButton);
    EXPECT_EQ(offered, 1);
    EXPECT_EQ(h.clicks, 0);
}

TEST(FloatingButton, LookGeometryAndAccessibleTexts)
{
    // The large look starts at 48 points; insets round halves away from zero.
    EXPECT_TRUE(FloatingButton(QRect(0, 0, 48, 48), "x", 10).isMain());
    EXPECT_FALSE(FloatingButton(QRect(0, 0, 47, 47), "x", 10).isMain());
    EXPECT_EQ(FloatingButton::discRect(QSize(56, 56), true), QRectF(6, 6, 44, 44));
    EXPECT_EQ(FloatingButton::discRect(QSize(32, 32), false), QRectF(4, 4, 24, 24));
    EXPECT_EQ(FloatingButton::inset(25, true), 3); // 2.5 rounds up
    EXPECT_EQ(FloatingButton::badgeRect(QSize(56, 56)), QRectF(36, 1, 19, 19));

    FloatingButton button(QRect(0, 0, 32, 32), "photo.stack", 13);
    button.setToolTip("Recent captures");
    EXPECT_EQ(button.accessibleLabel(), "Recent captures");
    EXPECT_EQ(button.accessibleHelp(), "");
    button.setSpokenName("Recent");
    EXPECT_EQ(button.accessibleLabel(), "Recent");
    EXPECT_EQ(button.accessibleHelp(), "Recent captures");
    EXPECT_EQ(button.accessibleName(), "Recent");
}

TEST(FloatingButton, WorkingIndicatorReplacesTheSymbolOnceAndBadgeStays)
{
    Holder h;
    h.button->setToolTip("Capture");
    h.button->setBadge(QString("3"));
    h.button->setWorking(true);
    OMOrbLoader* first = h.button->orb();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->toolTip(), "Capture");
    h.button->setWorking(true);
    EXPECT_EQ(h.button->orb(), first);
    EXPECT_EQ(h.button->findChildren<OMOrbLoader*>().size(), 1);
    EXPECT_EQ(h.button->badge(), std::optional<QString>("3"));

    // Painting with the badge and the indicator must not lose the badge: the corner keeps the
    // accent disc while the centre shows no symbol.
    h.button->setWorking(false);
    EXPECT_EQ(h.button->orb(), nullptr);
    EXPECT_TRUE(h.button->findChildren<OMOrbLoader*>().isEmpty());
}
