/*
 * Checks where a popover panel is placed and what an application header shows by default. The
 * placement tests describe a screen through RoomScope, let a strip take part of it, and compare
 * the resulting frames with an 8 px margin. The clock and the application icon are set for the
 * whole process, so the tests that change them put them back at the end.
 */
#include "kit/OMPopoverPanel.h"

#include "kit/OMAppHeader.h"
#include "kit/OMGlassView.h"
#include "kit/OMLabel.h"
#include "kit/OMLayer.h"
#include "kit/OMMotion.h"
#include "platform/WindowPolicy.h"
#include "support/RoomTestSupport.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <gtest/gtest.h>

using namespace ombrel;

TEST(OMPopoverPanel, ClampKeepsTheSizeInsideTheFreeAreaWithAMargin)
{
    QScreen* primary = QGuiApplication::primaryScreen();
    ASSERT_NE(primary, nullptr);
    // The screen has the primary screen's real name but a made-up size of 1000 by 800, so the
    // expected numbers do not depend on the machine.
    test::RoomScope room(std::vector<ScreenSpace::Screen> {{primary->name(), QRect(0, 0, 1000, 800),
                             QRect(0, 0, 1000, 800)}},
        {QStringLiteral("com.ombrel.notes")});
    struct Case {
        QRect frame, placed;
    };
    // With a margin of 8, the largest x for a width of 300 is 1000 - 8 - 300 = 692, and the
    // largest y for a height of 200 is 592. The oversized frame gets x = 1000 - 8 - 1100 = -108,
    // while its y is held at 8.
    const Case cases[] = {
        {{100, 100, 300, 200}, {100, 100, 300, 200}}, // inside: unchanged
        {{-50, -20, 300, 200}, {8, 8, 300, 200}}, // off the top-left
        {{900, 700, 300, 200}, {692, 592, 300, 200}}, // off the bottom-right
        {{0, 0, 1100, 900}, {-108, 8, 1100, 900}}, // too big: top edge stays inside
    };
    for (const Case& c : cases)
        EXPECT_EQ(OMPopoverPanel::keptInRoom(c.frame), c.placed) << c.frame.x();
    // A strip kept by another application: the panel moves sideways out of it.
    room.strip(QStringLiteral("notes"), 420, QStringLiteral("right"));
    // The strip leaves 1000 - 420 = 580 px, so x becomes 580 - 8 - 300 = 272. The height is
    // unaffected and y stays at 100.
    EXPECT_EQ(OMPopoverPanel::keptInRoom({500, 100, 300, 200}), QRect(272, 100, 300, 200));
}

TEST(OMPopoverPanel, ShowingPlacesThePanelOnItsScreenAndPopsTheSurfaceIn)
{
    OMTestClock clock;
    // The panel lives in the inner block, so it is gone before the clock is taken away and
    // destroyed.
    OMMotion::setClock(&clock);
    {
        OMPopoverPanel panel(QSize(320, 200));
        EXPECT_EQ(WindowPolicy::options(&panel).level, WindowPolicy::popUp);
        EXPECT_TRUE(panel.testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_FALSE(panel.windowFlags() & Qt::WindowDoesNotAcceptFocus);
        EXPECT_EQ(panel.surface()->radius(), 14);

        // A frame on no screen goes to the primary screen's free area.
        QScreen* primary = QGuiApplication::primaryScreen();
        ASSERT_NE(primary, nullptr);
        EXPECT_EQ(OMPopoverPanel::screenFor(QRect(-100000, -100000, 10, 10)), primary);
        panel.show(QRect(-100000, -100000, 320, 200));
        const QRect free = primary->availableGeometry();
        EXPECT_EQ(panel.geometry(), QRect(free.x() + 8, free.y() + 8, 320, 200));
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.surface()->geometry(), panel.rect());
        OMLayer* layer = OMMotion::layer(panel.surface());
        ASSERT_NE(layer, nullptr);
        EXPECT_TRUE(layer->animationKeys().contains(QStringLiteral("om.popIn")));

        // The free area is the room's to decide.
        test::RoomScope room(std::vector<ScreenSpace::Screen> {{primary->name(),
                                 primary->geometry(), primary->availableGeometry()}},
            {QStringLiteral("com.ombrel.notes")});
        room.strip(QStringLiteral("notes"), 300, QStringLiteral("right"));
        panel.show(QRect(free.right() - 100, free.y() + 100, 320, 200));
        // QRect::right() is the last pixel inside the rectangle, on both sides of this comparison,
        // so no extra 1 is needed.
        EXPECT_EQ(panel.geometry().right(), free.right() - 300 - 8);
    }
    OMMotion::setClock(nullptr);
}

TEST(OMAppHeader, ShowsTheApplicationIconWhenGivenNone)
{
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::red);
    QApplication::setWindowIcon(QIcon(pixmap));
    OMAppHeader header("Ombrel Capture");
    EXPECT_EQ(header.iconView()->size(), QSize(20, 20));
    ASSERT_FALSE(header.iconView()->pixmap().isNull());
    EXPECT_EQ(header.iconView()->pixmap().toImage().pixelColor(5, 5), QColor(Qt::red));
    EXPECT_EQ(header.nameLabel()->text(), QStringLiteral("Ombrel Capture"));
    EXPECT_EQ(header.accessibleName(), QStringLiteral("Ombrel Capture"));

    OMAppHeader bigger("Ombrel Capture", QIcon(), 32);
    EXPECT_EQ(bigger.iconView()->size(), QSize(32, 32));
    QApplication::setWindowIcon(QIcon());
}
