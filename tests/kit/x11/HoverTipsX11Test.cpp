#include "kit/GlassPopover.h"
#include "kit/GlassView.h"
#include "kit/HoverTips.h"
#include "kit/OMButton.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

// The floating panels never become active, so the desktop shows no tooltips for them: resting
// the real pointer on a button shows the application's own tip under it, and leaving hides it.
TEST(HoverTipsX11, RestingOnAFloatingButtonShowsTheTipUnderIt)
{
    QCursor::setPos(5, 5);
    GlassPopover panel;
    auto* layout = new QVBoxLayout(panel.glass());
    layout->setContentsMargins(20, 20, 20, 20);
    auto* button = new OMButton("Capture", OMButton::Kind::primary);
    button->setToolTip("Take a picture of the screen");
    layout->addWidget(button);
    panel.present(QRect(400, 300, 220, 90));
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible() && button->isVisible(); }));
    spinEventLoop(std::chrono::milliseconds(200));
    ASSERT_FALSE(HoverTips::systemWillShow(button));
    HoverTips::install(&panel);

    // The pointer rests on the button where it is now: on a busy machine the panel may still
    // be coming in when the pointer first goes there.
    QPoint centre;
    TipPanel* tip = HoverTips::panel();
    ASSERT_TRUE(waitUntil(
        [&] {
            centre = button->mapToGlobal(button->rect().center());
            if (QCursor::pos() != centre)
                QCursor::setPos(centre);
            return tip->isVisible();
        },
        std::chrono::seconds(20)));
    EXPECT_EQ(tip->text(), "Take a picture of the screen");
    EXPECT_GE(tip->geometry().top(), button->mapToGlobal(QPoint(0, button->height())).y());
    EXPECT_NEAR(tip->geometry().center().x(), centre.x(), 2);

    QCursor::setPos(5, 5);
    EXPECT_TRUE(waitUntil([&] { return !tip->isVisible(); }, std::chrono::seconds(20)));
}
