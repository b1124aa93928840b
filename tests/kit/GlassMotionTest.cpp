/*
 * Checks the colour fades and flashes that Motion plays on a widget, and the hover fill that
 * ButtonLife gives a button. Each test opens an AppearanceScope that picks light or dark and
 * whether motion is reduced. With motion reduced the result is read straight after the call;
 * otherwise waitUntil polls until the animation has got there. The fade tests rest on two
 * readings: Motion::background is the colour a fade is heading for, presentedBackground the one on
 * screen at that moment.
 */
#include "KitControlsSupport.h"

#include "kit/ButtonLife.h"
#include "kit/Glass.h"
#include "kit/GlassView.h"
#include "kit/Motion.h"
#include "support/TestSupport.h"

#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Looks at direct children only, since a ButtonLife is a child of the button it serves. A second
// attach that was not ignored would show up here as 2.
int livesOn(const QAbstractButton* button)
{
    return int(button->findChildren<ButtonLife*>(QString(), Qt::FindDirectChildrenOnly).size());
}

} // namespace

TEST(GlassMotion, FadeUnderReduceMotionSetsTheEndColourAtOnce)
{
    AppearanceScope scope(true, /*still=*/true);
    QWidget view;
    Motion::fade(&view, OM::hover(), 0.5);
    ASSERT_TRUE(Motion::background(&view));
    EXPECT_EQ(*Motion::background(&view), OM::hover().dark());
    EXPECT_EQ(*Motion::presentedBackground(&view), OM::hover().dark());
    Motion::fade(&view, std::nullopt);
    EXPECT_FALSE(Motion::background(&view));
    EXPECT_FALSE(Motion::presentedBackground(&view));
}

TEST(GlassMotion, AFadeStartsFromWhatIsOnScreen)
{
    AppearanceScope scope(false, /*still=*/false);
    QWidget view;
    Motion::fade(&view, OMColor(QColor(255, 0, 0)), 0.4);
    // Red is opaque, so an alpha between 0.2 and 0.8 means the fade is still under way.
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = Motion::presentedBackground(&view);
        return shown && shown->alphaF() > 0.2 && shown->alphaF() < 0.8;
    }));
    const QColor halfWay = *Motion::presentedBackground(&view);
    Motion::fade(&view, std::nullopt, 0.4);
    // The target is gone at once, while the colour on screen still has to fade out from where it
    // was.
    EXPECT_FALSE(Motion::background(&view));
    const auto start = Motion::presentedBackground(&view);
    ASSERT_TRUE(start);
    // The tolerance covers the time that passes between the two readings. Restarting from full red
    // or from clear would miss by about 0.2 or more.
    EXPECT_NEAR(start->alphaF(), halfWay.alphaF(), 0.1);
    EXPECT_TRUE(waitUntil([&] { return !Motion::presentedBackground(&view); }));
}

TEST(GlassMotion, FlashShowsOnTheRimAndGoesAwayButNotUnderReduceMotion)
{
    AppearanceScope still(false, true);
    GlassView glass(14);
    glass.resize(100, 60);
    Motion::flash(&glass, Glass::seen());
    EXPECT_FALSE(Motion::isFlashing(&glass));

    // This scope takes over while the first one is still alive, so the same view is now tried with
    // motion on.
    AppearanceScope moving(false, false);
    Motion::flash(&glass, Glass::seen());
    EXPECT_TRUE(Motion::isFlashing(&glass));
    // A second flash replaces the first rather than stacking.
    Motion::flash(&glass, Glass::seen());
    EXPECT_EQ(glass.findChildren<QWidget*>("motion.flash").size(), 1);
    EXPECT_TRUE(waitUntil([&] { return !Motion::isFlashing(&glass); }, std::chrono::seconds(3)));
}

TEST(GlassMotion, ButtonLifeIsAttachedOnceAndOnlyToFlatButtonsByTheWindowWalk)
{
    AppearanceScope scope(false, true);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* flat = new QPushButton("Colour");
    flat->setFlat(true);
    auto* raised = new QPushButton("Save");
    auto* tool = new QToolButton;
    auto* nested = new QWidget;
    auto* deepFlat = new QPushButton("Deep", nested);
    deepFlat->setFlat(true);
    // The casts give the braced list a single element type, as the button pointers differ from one
    // another.
    for (QWidget* w : {static_cast<QWidget*>(flat), static_cast<QWidget*>(raised),
             static_cast<QWidget*>(tool), nested})
        layout->addWidget(w);

    // Watching twice and activating three times must still leave one ButtonLife on each flat
    // button.
    Motion::watchWindows();
    Motion::watchWindows();
    for (int i = 0; i < 3; ++i) {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&window, &activate);
    }
    EXPECT_EQ(livesOn(flat), 1);
    EXPECT_EQ(livesOn(deepFlat), 1);
    EXPECT_EQ(livesOn(raised), 0);
    EXPECT_EQ(livesOn(tool), 0);
    // Attaching by hand works on any button, once.
    ButtonLife::attach(raised);
    ButtonLife::attach(raised);
    EXPECT_EQ(livesOn(raised), 1);
    EXPECT_EQ(ButtonLife::of(raised)->button(), raised);
}

TEST(GlassMotion, ButtonLifeFillsOnlyEnabledButtonsButAlwaysClears)
{
    AppearanceScope scope(false, true);
    QPushButton button("Colour");
    ButtonLife::attach(&button);
    sendEnter(&button);
    ASSERT_TRUE(Motion::background(&button));
    EXPECT_EQ(*Motion::background(&button), OM::hover().light());
    // Disabled while filled: the leave must still clear the fill, or it would stay on a button
    // that no longer reacts to the pointer.
    button.setEnabled(false);
    sendLeave(&button);
    EXPECT_FALSE(Motion::background(&button));
    sendEnter(&button);
    EXPECT_FALSE(Motion::background(&button));
    EXPECT_EQ(button.property("cornerRadius").toReal(), 7);
}
