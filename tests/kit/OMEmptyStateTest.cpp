/*
 * Lays out empty states in wide and narrow views, with and without a button, and measures where
 * the pieces land. Positions mean nothing until the layout has run, so the tests that measure
 * first resize, show and wait, and only then read geometry.
 */
#include "kit/OMEmptyState.h"

#include "kit/OMButton.h"
#include "kit/OMLabel.h"
#include "kit/OMTintedView.h"
#include "support/TestSupport.h"

#include <QLayout>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

const QString longMessage = QStringLiteral(
    "Pictures you take show up here, newest first, grouped by the day you took them, so you can "
    "find them again.");

} // namespace

TEST(OMEmptyState, WideViewsKeepTheTextsThreeHundredWideAndCentred)
{
    OMEmptyState state("photo.on.rectangle", "No captures yet", longMessage);
    state.resize(600, 400);
    state.show();
    test::waitUntil([&] { return state.body()->width() > 0; });
    EXPECT_EQ(state.body()->width(), 300);
    EXPECT_EQ(state.body()->preferredMaxLayoutWidth(), 300);
    // Half of 600 is 300. The tolerance of 1 is needed because QRect::center() works in whole
    // pixels.
    EXPECT_NEAR(state.body()->geometry().center().x(), 300, 1);
    EXPECT_NEAR(state.badge()->geometry().center().x(), 300, 1);
    EXPECT_EQ(state.badge()->size(), QSize(44, 44));
    // Badge, 14, heading, 10, body.
    EXPECT_EQ(state.heading()->y() - state.badge()->geometry().bottom() - 1, 14);
    // QRect::bottom() is the last row inside the rectangle, top + height - 1, so one more has to
    // come off to give the real gap.
    EXPECT_EQ(state.body()->y() - state.heading()->geometry().bottom() - 1, 10);
}

TEST(OMEmptyState, NarrowViewsWrapToTheirOwnWidthInOnePass)
{
    OMEmptyState state("photo.on.rectangle", "No captures yet", longMessage);
    state.resize(180, 400);
    state.show();
    test::waitUntil([&] { return state.body()->width() > 0; });
    EXPECT_EQ(state.body()->preferredMaxLayoutWidth(), 180);
    EXPECT_LE(state.body()->width(), 180);
    // Wrapped text got the height of several lines.
    EXPECT_GT(state.body()->height(), 3 * QFontMetrics(state.body()->font()).height());
}

TEST(OMEmptyState, ActionButtonComesLastAfterSixteen)
{
    OMEmptyState plain("tray", "Nothing here", "Try again later.");
    EXPECT_EQ(plain.action(), nullptr);
    // Badge, spacing, heading, spacing, body between the two centring stretches: nothing after
    // the message.
    EXPECT_EQ(plain.layout()->count(), 7);
    // Counting from 0: stretch, badge, spacing, heading, spacing, then the body at 5 and the
    // closing stretch at 6.
    EXPECT_EQ(plain.layout()->itemAt(5)->widget(), plain.body());

    // Created without a parent, on the heap, because the view adopts it and deletes it as its
    // child.
    auto* button = new OMButton("Take a picture");
    OMEmptyState withButton("tray", "Nothing here", "Try again later.", button);
    withButton.resize(400, 300);
    withButton.show();
    test::waitUntil([&] { return button->isVisible(); });
    // The seven items of the plain view plus one spacing and the button.
    EXPECT_EQ(withButton.layout()->count(), 9);
    EXPECT_EQ(button->parentWidget(), &withButton);
    EXPECT_EQ(button->y() - withButton.body()->geometry().bottom() - 1, 16);
}
