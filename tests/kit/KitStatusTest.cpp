// The status line and the notice.
#include "KitControlsSupport.h"

#include "kit/OMButton.h"
#include "kit/OMIconButton.h"
#include "kit/OMLabel.h"
#include "kit/OMMotion.h"
#include "kit/OMNotice.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMStatusLine.h"
#include "kit/OMTintedView.h"
#include "support/TestSupport.h"

#include <QPointer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

// Dot and spinner take turns: info shows the spinner, while neutral and ok show the dot in the
// tone's colour. Each set() also renews the accessible name.
TEST(KitStatusLine, ShowsADotOrTheSpinnerByTone)
{
    QWidget host;
    auto* line = new OMStatusLine(QString(), OMTone::neutral, &host);
    // Qt's isVisible() is true only when every ancestor is shown too, so the host must be shown
    // before the dot and spinner are asked.
    host.show();
    EXPECT_EQ(line->label()->text(), "");
    EXPECT_TRUE(line->dot()->isVisible());
    EXPECT_FALSE(line->spinner()->isVisible());
    EXPECT_EQ(line->dot()->color(), OM::text3());

    line->set(QString::fromUtf8("Saving…"), OMTone::info);
    EXPECT_FALSE(line->dot()->isVisible());
    EXPECT_TRUE(line->spinner()->isVisible());
    EXPECT_EQ(line->accessibleName(), QString::fromUtf8("Saving…"));
    EXPECT_EQ(line->toolTip(), QString::fromUtf8("Saving…"));

    line->set("Saved", OMTone::ok);
    EXPECT_TRUE(line->dot()->isVisible());
    EXPECT_FALSE(line->spinner()->isVisible());
    EXPECT_EQ(line->dot()->color(), OM::ok());
    EXPECT_EQ(line->tone(), OMTone::ok);
    EXPECT_EQ(line->accessibleName(), "Saved");
    // Long statuses stop after two lines.
    EXPECT_EQ(line->label()->lines(), 2);
}

TEST(KitNotice, ReadsItsTitleAndMessageAndPaintsItsTone)
{
    OMNotice plain("Disk almost full");
    EXPECT_EQ(plain.tone(), OMTone::info);
    EXPECT_EQ(plain.accessibleName(), "Disk almost full");
    // Without an action title or the closable flag there are no buttons, and both accessors return
    // null.
    EXPECT_EQ(plain.actionButton(), nullptr);
    EXPECT_EQ(plain.closeButton(), nullptr);
    EXPECT_EQ(plain.surface().fill, OMTone(OMTone::info).wash());
    EXPECT_EQ(plain.surface().border, OM::line());

    OMNotice titled("Disk almost full", OMTone::warn, "Heads up", "Free space", true);
    // Title and message are joined by a full stop and a space, so the two are read as separate
    // sentences.
    EXPECT_EQ(titled.accessibleName(), "Heads up. Disk almost full");
    ASSERT_NE(titled.actionButton(), nullptr);
    EXPECT_EQ(titled.actionButton()->kind(), OMButton::Kind::secondary);
    ASSERT_NE(titled.closeButton(), nullptr);
    EXPECT_EQ(titled.closeButton()->accessibleName(), "Close this notice");

    // Light and dark show different washes.
    titled.resize(360, 60);
    AppearanceScope scope(false);
    // The point lies near the left edge, half way down the 60 pixel height, which keeps it clear
    // of the corners.
    const QColor light = pixelAt(&titled, QPoint(4, 30));
    scope.setDark(true);
    EXPECT_NE(pixelAt(&titled, QPoint(4, 30)), light);
}

TEST(KitNotice, ActingKeepsItClosingTellsFirstThenRemovesIt)
{
    // One round runs without motion and one with it, since the notice may go at once or only after
    // an animation.
    for (const bool still : {true, false}) {
        SCOPED_TRACE(still ? "still" : "moving");
        AppearanceScope scope(false, still);
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        // QPointer turns null when the notice is deleted, so the checks below can still ask about
        // it once it is gone.
        QPointer<OMNotice> notice = new OMNotice("Update ready", OMTone::ok, {}, "Restart", true);
        column->addWidget(notice);
        host.show();
        int acted = 0;
        std::vector<std::string> order;
        notice->onAction = [&] { ++acted; };
        // Records whether the notice still sits in its parent when the callback runs, so "told"
        // proves that the callback came before the removal.
        notice->onClose
            = [&] { order.push_back(notice && notice->parentWidget() ? "told" : "gone"); };
        notice->actionButton()->click();
        EXPECT_EQ(acted, 1);
        EXPECT_EQ(notice->parentWidget(), &host);

        notice->closeButton()->click();
        // Checked right after the click without waiting: the callback must have run exactly once
        // by now, even when the removal is animated.
        EXPECT_EQ(order, std::vector<std::string> {"told"});
        // Either deletion or losing its parent counts as removed.
        EXPECT_TRUE(waitUntil([&] { return !notice || !notice->parentWidget(); }));
    }
}
