/*
 * Checks the backgrounds of cards, glass, tinted and closure-painted views, both by reading the
 * fill and border they declare and by sampling pixels of what they paint. Tests of appearance
 * changes start light, switch to dark through AppearanceScope and expect the views to repaint
 * without being told. The window tests force the shared compositor state before they make a glass
 * window, because that state decides between a see-through and an opaque one. They clear the
 * override at the end, since it would otherwise carry over into later tests.
 */
#include "KitControlsSupport.h"

#include "kit/Glass.h"
#include "kit/GlassView.h"
#include "kit/OMCard.h"
#include "kit/OMGlassView.h"
#include "kit/OMPaintedView.h"
#include "kit/OMTintedView.h"
#include "platform/Compositor.h"
#include "support/TestSupport.h"

#include <QPainter>
#include <QWindow>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// Counts the paint events a view receives.
struct PaintCounter : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // Returning false passes the event on to the view. Returning true would swallow the paint
        // and leave the view undrawn.
        return false;
    }
};

} // namespace

TEST(KitSurfaces, CardFillsByToneWithAHairline)
{
    OMCard card;
    EXPECT_EQ(card.radius(), 14);
    EXPECT_EQ(card.tone(), OMCard::Tone::panel);
    struct Case {
        OMCard::Tone tone;
        OMColor fill;
    };
    for (const Case& c :
        {Case {OMCard::Tone::panel, OM::panel()}, Case {OMCard::Tone::raised, OM::raised()},
            Case {OMCard::Tone::sunken, OM::sunken()}}) {
        // The same card goes through all tones, so each change must replace the fill while the one
        // pixel border stays.
        card.setTone(c.tone);
        EXPECT_EQ(card.surface().fill, c.fill);
        EXPECT_EQ(card.surface().border, OM::line());
        EXPECT_EQ(card.surface().borderWidth, 1);
    }

    // A subclass that decides its tone itself is painted with it.
    struct Sunk : OMCard {
        // The surface has to ask the virtual tone() when it is read. A tone stored by the base
        // class would still give the panel fill here.
        Tone tone() const override { return Tone::sunken; }
    } sunk;
    EXPECT_EQ(sunk.surface().fill, OM::sunken());
}

TEST(KitSurfaces, GlassSurfacesHaveARimOnlyWithCorners)
{
    OMGlassView standard;
    EXPECT_EQ(standard.radius(), 14);
    EXPECT_EQ(standard.surface().fill, OM::raised());
    EXPECT_EQ(standard.surface().border, OM::line());
    EXPECT_EQ(standard.surface().borderWidth, 1);
    // A radius of 0 means square corners, and then the rim goes too: the border width drops from 1
    // to 0.
    OMGlassView square(0, true);
    EXPECT_EQ(square.surface().borderWidth, 0);
    // `inside` changes nothing.
    EXPECT_EQ(OMGlassView(10, true).surface(), OMGlassView(10, false).surface());

    GlassView glass(OMRadius::dialog);
    EXPECT_EQ(glass.surface().fill, OM::raised());
    EXPECT_EQ(glass.surface().borderWidth, 1);
    glass.setTone(GlassView::Tone::window);
    EXPECT_EQ(glass.surface().fill, OM::background());
    EXPECT_EQ(GlassView(0).surface().borderWidth, 0);

    // Setting the tone it already has still repaints.
    const int before = glass.paintRequests();
    glass.setTone(GlassView::Tone::window);
    EXPECT_EQ(glass.paintRequests(), before + 1);
}

TEST(KitSurfaces, GlassTokensAreTheKitTokens)
{
    // Addresses are compared, not colours: each glass token must be the very same object as the
    // kit token, so the two cannot drift apart.
    EXPECT_EQ(&Glass::tint(), &OM::raised());
    EXPECT_EQ(&Glass::rim(), &OM::line());
    EXPECT_EQ(&Glass::hover(), &OM::hover());
    EXPECT_EQ(&Glass::seen(), &OM::ok());
    EXPECT_EQ(&Glass::quietText(), &OM::text2());
    EXPECT_EQ(Glass::sheen().light().alpha(), 0);
    EXPECT_EQ(Glass::radius, 14);
    EXPECT_EQ(Glass::rowRadius, 8);
}

TEST(KitSurfaces, GlassViewTellsWhenThePointerComesAndGoes)
{
    GlassView glass(14);
    std::vector<bool> told;
    sendEnter(&glass); // nothing set: nothing happens
    // The callback is set only after a first enter event, so the list holds just the later enter
    // and leave.
    glass.onInside = [&told](bool inside) { told.push_back(inside); };
    sendEnter(&glass);
    sendLeave(&glass);
    EXPECT_EQ(told, (std::vector<bool> {true, false}));
}

TEST(KitSurfaces, TintedViewRepaintsAtOnceAndBordersOnlyWhenAsked)
{
    OMTintedView dot(OM::ok(), 4);
    dot.resize(12, 12);
    EXPECT_EQ(dot.surface().borderWidth, 0);
    EXPECT_TRUE(near(pixelAt(&dot, {6, 6}), OM::ok().resolved(false)));
    // The pixel is read straight after the change, with no event processing between, so the new
    // colour must already be in force.
    dot.setColor(OM::danger());
    EXPECT_TRUE(near(pixelAt(&dot, {6, 6}), OM::danger().resolved(false)));
    OMTintedView ringed(OM::panel(), 8, OM::line2());
    EXPECT_EQ(ringed.surface().borderWidth, 1);
    EXPECT_EQ(ringed.surface().border, OM::line2());
}

TEST(KitSurfaces, PaintedViewRunsItsClosureWhenMadeReplacedAndOnAppearanceChange)
{
    AppearanceScope scope(false);
    int runs = 0;
    std::vector<bool> sawDark;
    // The closure runs once inside the constructor. It writes to runs and sawDark by reference, so
    // both are declared before the view and outlive it.
    OMPaintedView view([&](OMPaintedView::Layer& layer) {
        ++runs;
        sawDark.push_back(OM::isDrawingDark());
        // The colour is resolved while the closure runs, so the dark pixel checked further down
        // needs a second run under the dark appearance.
        layer.surface.fill = OMColor(OM::accent().resolve());
    });
    EXPECT_EQ(runs, 1);
    view.resize(10, 10);
    EXPECT_TRUE(near(pixelAt(&view, {5, 5}), OM::accent().light()));
    scope.setDark(true);
    // The rerun after an appearance change may come through the event loop, so it is waited for.
    // Replacing the closure below runs the new one at once.
    EXPECT_TRUE(waitUntil([&] { return runs == 2; }));
    EXPECT_TRUE(near(pixelAt(&view, {5, 5}), OM::accent().dark()));
    view.setPaint([&](OMPaintedView::Layer& layer) {
        ++runs;
        layer.surface.fill = OM::warn();
    });
    EXPECT_EQ(runs, 3);
    // The replacement closure counts its run but records no appearance, so three runs leave only
    // two entries.
    EXPECT_EQ(sawDark, (std::vector<bool> {false, true}));
}

// Every surface repaints itself when the appearance changes, with the other colour values.
TEST(KitSurfaces, AppearanceSwitchRepaintsEverySurface)
{
    AppearanceScope scope(false);
    QWidget host;
    host.resize(400, 100);
    auto* card = new OMCard(10, &host);
    auto* glassView = new OMGlassView(10, false, &host);
    auto* glass = new GlassView(10, &host);
    auto* tinted = new OMTintedView(OM::sunken(), 6, std::nullopt, &host);
    const std::vector<std::pair<QWidget*, OMColor>> views = {{card, OM::panel()},
        {glassView, OM::raised()}, {glass, OM::raised()}, {tinted, OM::sunken()}};
    std::vector<std::unique_ptr<PaintCounter>> counters;
    int x = 0;
    for (const auto& [view, fill] : views) {
        view->setGeometry(x, 0, 80, 80);
        // A step of 90 keeps the 80 pixel views apart: they start at 0, 90, 180 and 270, and the
        // last ends at 350 inside the 400 pixel host.
        x += 90;
        counters.push_back(std::make_unique<PaintCounter>());
        view->installEventFilter(counters.back().get());
    }
    host.show();
    // Every view must have painted once before the switch, or its first paint could pass for the
    // repaint.
    ASSERT_TRUE(waitUntil([&] {
        return std::all_of(counters.begin(), counters.end(), [](auto& c) { return c->count > 0; });
    }));
    for (const auto& [view, fill] : views)
        EXPECT_TRUE(near(pixelAt(view, {40, 40}), fill.light()));
    // The counts are noted after the light samples, so paints caused by the sampling are already
    // in them and only a later one can raise them.
    std::vector<int> before;
    for (auto& counter : counters)
        before.push_back(counter->count);
    scope.setDark(true);
    for (size_t i = 0; i < views.size(); ++i) {
        EXPECT_TRUE(waitUntil([&] { return counters[i]->count > before[i]; })) << i;
        EXPECT_TRUE(near(pixelAt(views[i].first, {40, 40}), views[i].second.dark())) << i;
    }
}

// Without a compositor a glass window cannot be see-through: its corners take the glass colour
// instead of showing black.
TEST(KitSurfaces, GlassFillsItsWindowCornersWithoutACompositor)
{
    for (const bool dark : {false, true}) {
        AppearanceScope scope(dark);
        // The override comes before makeGlassWindow(), which sets the translucent attribute
        // according to it.
        Compositor::shared().override(false);
        QWidget window(nullptr, Qt::FramelessWindowHint);
        kit::makeGlassWindow(&window);
        EXPECT_FALSE(window.testAttribute(Qt::WA_TranslucentBackground));
        window.resize(120, 80);
        auto* glass = new GlassView(18, &window);
        glass->setGeometry(window.rect());
        const QImage shot = window.grab().toImage();
        // Pixels (0, 0) and (119, 79) are opposite corners of the 120 by 80 window. Both lie
        // outside the glass's 18 pixel rounding, so the window itself has to fill them.
        EXPECT_TRUE(near(shot.pixelColor(0, 0), OM::raised().resolved(dark)));
        EXPECT_TRUE(near(shot.pixelColor(119, 79), OM::raised().resolved(dark)));

        Compositor::shared().override(true);
        QWidget clear(nullptr, Qt::FramelessWindowHint);
        kit::makeGlassWindow(&clear);
        EXPECT_TRUE(clear.testAttribute(Qt::WA_TranslucentBackground));
        clear.resize(120, 80);
        auto* rounded = new GlassView(18, &clear);
        rounded->setGeometry(clear.rect());
        // With a compositor the corner outside the rounding stays fully transparent.
        EXPECT_EQ(clear.grab().toImage().pixelColor(0, 0).alpha(), 0);
        Compositor::shared().override(std::nullopt);
    }
}

// A compositing manager that starts or stops while a glass window shows: the window is made
// again in the other mode where it was, still showing; an opaque one is cut to its shape, and a
// see-through one too when it asks to be cut always, also after its shape changes.
TEST(KitSurfaces, GlassWindowFollowsTheCompositor)
{
    for (const kit::GlassShape cut : {kit::GlassShape::whileOpaque, kit::GlassShape::always}) {
        const bool always = cut == kit::GlassShape::always;
        SCOPED_TRACE(always ? "cut always" : "cut while opaque");
        Compositor::shared().override(false);
        QWidget window(nullptr, Qt::FramelessWindowHint | Qt::Tool);
        // The shape callback reads this variable by reference, so assigning it later changes what
        // the window is told on the next update.
        QRegion card(20, 10, 80, 40);
        kit::makeGlassWindow(
            &window, [&] { return card; }, cut);
        window.setGeometry(300, 200, 120, 60);
        window.show();
        ASSERT_TRUE(test::waitUntil([&] { return window.isVisible(); }));
        EXPECT_EQ(window.mask(), card);

        // The window starts opaque, so true, false, true makes every step a real switch and covers
        // both directions.
        for (const bool running : {true, false, true}) {
            Compositor::shared().override(running);
            EXPECT_EQ(window.testAttribute(Qt::WA_TranslucentBackground), running);
            EXPECT_TRUE(window.isVisible());
            EXPECT_EQ(window.geometry(), QRect(300, 200, 120, 60));
            ASSERT_TRUE(window.windowHandle());
            // Qt asks for an alpha channel only when it makes the native window.
            EXPECT_EQ(window.windowHandle()->requestedFormat().hasAlpha(), running);
            // The mask is empty only while a compositor runs and the window is cut just while
            // opaque. In the other three combinations it is the card.
            EXPECT_EQ(window.mask(), running && !always ? QRegion() : card);
        }
        // Two strips, rows 0 to 3 and 56 to 59 of the 60 pixel height, make a shape unlike the
        // first, so an old mask cannot pass.
        card = QRegion(0, 0, 120, 4) + QRegion(0, 56, 120, 4);
        // The window cannot notice that the captured region changed, so it is told. The compositor
        // is running by now, so only the window that is always cut takes the new mask.
        kit::updateGlassShape(&window);
        EXPECT_EQ(window.mask(), always ? card : QRegion());
    }
    Compositor::shared().override(std::nullopt);
}
