/*
 * Checks the colour tokens and how they follow the appearance. A token is one shared object that
 * holds a light and a dark value and picks between them when it is resolved, by the innermost
 * drawing scope, by the look a widget or its parent forces, or by the application's look, which
 * may follow the desktop. Because the look is shared by the whole process, tests that depend on it
 * set it first and the fixture puts it back to system. The rest covers observers, raw values, the
 * version line, metrics and the styled window.
 */
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMWindow.h"
#include "platform/Appearance.h"

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <gtest/gtest.h>

using namespace ombrel;

namespace {

struct TokenCase {
    const char* name;
    // A function and not the colour itself, so the table can be built at start-up without creating
    // tokens; each is fetched when the test runs.
    const OMColor& (*token)();
    quint32 light;
    qreal lightAlpha;
    quint32 dark;
    qreal darkAlpha;
};

const TokenCase kPairs[] = {
    {"accent", OM::accent, 0x4F5BFF, 1, 0x5560F5, 1},
    {"accentHover", OM::accentHover, 0x3F4BF0, 1, 0x6B76FF, 1},
    {"accentSoft", OM::accentSoft, 0x4F5BFF, 0.10, 0x5560F5, 0.18},
    {"accentText", OM::accentText, 0x3D49E6, 1, 0x8A93FF, 1},
    {"deep", OM::deep, 0x3D49E6, 1, 0x4A56F0, 1},
    {"background", OM::background, 0xF4F5F7, 1, 0x0E0F12, 1},
    {"panel", OM::panel, 0xFFFFFF, 1, 0x15171B, 1},
    {"raised", OM::raised, 0xFFFFFF, 1, 0x1B1D22, 1},
    {"sunken", OM::sunken, 0xEEF0F3, 1, 0x111216, 1},
    {"line", OM::line, 0x111318, 0.08, 0xFFFFFF, 0.07},
    {"line2", OM::line2, 0x111318, 0.14, 0xFFFFFF, 0.12},
    {"fill", OM::fill, 0x111318, 0.045, 0xFFFFFF, 0.05},
    {"hover", OM::hover, 0x111318, 0.06, 0xFFFFFF, 0.07},
    {"press", OM::press, 0x111318, 0.09, 0xFFFFFF, 0.10},
    {"text", OM::text, 0x14161B, 1, 0xEDEEF1, 1},
    {"text2", OM::text2, 0x5A5F6B, 1, 0xA2A6B0, 1},
    {"text3", OM::text3, 0x80858F, 1, 0x6C707A, 1},
    {"ok", OM::ok, 0x17A06A, 1, 0x35C08A, 1},
    {"warn", OM::warn, 0xC98A12, 1, 0xE3A93B, 1},
    {"danger", OM::danger, 0xE0464F, 1, 0xF0626A, 1},
    {"okText", OM::okText, 0x0F7A50, 1, 0x35C08A, 1},
    {"warnText", OM::warnText, 0x96650A, 1, 0xE3A93B, 1},
    {"dangerText", OM::dangerText, 0xC8323C, 1, 0xF0626A, 1},
    {"shadow", OM::shadow, 0x111318, 0.16, 0x000000, 0.55},
    // Fixed tokens: the same both ways.
    {"onAccent", OM::onAccent, 0xFFFFFF, 1, 0xFFFFFF, 1},
    {"record", OM::record, 0xFF3B30, 1, 0xFF3B30, 1},
    {"glassSheen", OM::glassSheen, 0x000000, 0, 0x000000, 0},
};

void expectColour(const QColor& actual, quint32 hex, qreal alpha, const char* what)
{
    // The mask drops the alpha byte, since alpha is checked separately. QColor keeps alpha in 16
    // bits, so 0.10 does not come back exactly and needs the small tolerance.
    EXPECT_EQ(actual.rgb() & 0xFFFFFF, hex) << what;
    EXPECT_NEAR(actual.alphaF(), alpha, 1e-4) << what;
}

class TokensTest : public ::testing::Test {
protected:
    void TearDown() override { OM::apply(OM::Look::system); }
};

} // namespace

TEST_F(TokensTest, EveryTokenResolvesToItsLightAndDarkValue)
{
    for (const TokenCase& c : kPairs) {
        SCOPED_TRACE(c.name);
        const OMColor& token = c.token();
        {
            // Each scope has a block of its own, so the light one has ended before the dark one
            // begins and both start from the same state.
            OM::DrawingScope light(false);
            expectColour(token.resolve(), c.light, c.lightAlpha, "light");
        }
        {
            OM::DrawingScope dark(true);
            expectColour(token.resolve(), c.dark, c.darkAlpha, "dark");
        }
        // A fixed token is not dynamic, a pair is.
        EXPECT_EQ(token.isDynamic(), c.light != c.dark || c.lightAlpha != c.darkAlpha);
    }
}

TEST_F(TokensTest, AliasesAreTheVeryObjectOfTheirToken)
{
    // Comparing addresses is stricter than comparing colours: panel and raised are both white in
    // light, yet an alias to the wrong one fails here.
    EXPECT_EQ(&OM::cyan(), &OM::accent());
    EXPECT_EQ(&OM::purple(), &OM::accent());
    EXPECT_EQ(&OM::onCyan(), &OM::onAccent());
    EXPECT_EQ(&OM::cyanText(), &OM::accentText());
    EXPECT_EQ(&OM::purpleText(), &OM::accentText());
    EXPECT_EQ(&OM::surface(), &OM::panel());
    EXPECT_EQ(&OM::panel2(), &OM::raised());
    EXPECT_EQ(&OM::selection(), &OM::accentSoft());
    EXPECT_EQ(&OM::glassTint(), &OM::raised());
    EXPECT_EQ(&OM::glassRim(), &OM::line2());
    // Made once: a second read yields the same object.
    EXPECT_EQ(&OM::accent(), &OM::accent());
}

TEST_F(TokensTest, RgbIgnoresTheTopByteAndIsOpaqueByDefault)
{
    EXPECT_EQ(OM::rgb(0xAB4F5BFF), OM::rgb(0x4F5BFF));
    EXPECT_EQ(OM::rgb(0x4F5BFF).alphaF(), 1.0);
    const QColor c = OM::rgb(0x102030, 0.25);
    EXPECT_EQ(c.red(), 0x10);
    EXPECT_EQ(c.green(), 0x20);
    EXPECT_EQ(c.blue(), 0x30);
    EXPECT_NEAR(c.alphaF(), 0.25, 1e-4);
}

TEST_F(TokensTest, DarkRunsItsBodyOnceUnderTheDarkValuesAndRestores)
{
    // The application is made light first, so a dark value inside the body can only come from
    // OM::dark, and the last check shows that light is back.
    OM::apply(OM::Look::light);
    int runs = 0;
    QColor inside;
    OM::dark([&] {
        ++runs;
        inside = OM::text().resolve();
        // Nested scopes restore the outer one.
        {
            OM::DrawingScope light(false);
            EXPECT_EQ(OM::text().resolve(), OM::rgb(0x14161B));
        }
        EXPECT_EQ(OM::text().resolve(), OM::rgb(0xEDEEF1));
    });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(inside, OM::rgb(0xEDEEF1));
    EXPECT_EQ(OM::text().resolve(), OM::rgb(0x14161B));
    // An empty body is allowed.
    OM::dark({});
}

TEST_F(TokensTest, WidgetForcingAnAppearanceWinsOverTheApplication)
{
    QWidget outer;
    QWidget inner(&outer);
    OM::apply(OM::Look::dark);
    EXPECT_TRUE(OM::isDark(&inner));
    OM::forceAppearance(&outer, false);
    // A widget without a look of its own takes the one forced on its parent, before the
    // application's. Once inner forces dark itself, that wins over outer's light, and nullopt
    // clears a forced look again.
    EXPECT_FALSE(OM::isDark(&inner));
    EXPECT_EQ(OM::panel().resolve(&inner), OM::rgb(0xFFFFFF));
    OM::forceAppearance(&inner, true);
    EXPECT_EQ(OM::panel().resolve(&inner), OM::rgb(0x15171B));
    OM::forceAppearance(&outer, std::nullopt);
    OM::forceAppearance(&inner, std::nullopt);
    EXPECT_TRUE(OM::isDark(&inner));
    {
        // A scope made from a widget uses that widget's look. Outer no longer forces one, so the
        // application's dark applies.
        OM::DrawingScope scope(&outer);
        EXPECT_TRUE(OM::isDrawingDark());
    }
}

TEST_F(TokensTest, ApplyFollowsTheChoiceAndTellsObservers)
{
    int changes = 0;
    auto observation = OM::onAppearanceChange([&] { ++changes; });
    OM::apply(OM::Look::light);
    // Whether the first apply counts as a change depends on the look before it, so later counts
    // are taken relative to this one.
    const int afterLight = changes;
    OM::apply(OM::Look::dark);
    EXPECT_TRUE(OM::isDark());
    EXPECT_EQ(changes, afterLight + 1);
    OM::apply(OM::Look::dark); // no change, no call
    EXPECT_EQ(changes, afterLight + 1);
    OM::apply(OM::Look::light);
    EXPECT_FALSE(OM::isDark());
    EXPECT_EQ(changes, afterLight + 2);
    // The subscription lasts as long as this object is held; after the reset a real change goes
    // unreported.
    observation.reset();
    OM::apply(OM::Look::dark);
    EXPECT_EQ(changes, afterLight + 2);
}

TEST_F(TokensTest, LookRawValuesRoundTripOnlyOnExactMatch)
{
    for (OM::Look look : OM::allLooks())
        EXPECT_EQ(OM::lookFromRawValue(OM::rawValue(look)), look);
    EXPECT_EQ(
        OM::allLooks(), (QList<OM::Look> {OM::Look::system, OM::Look::light, OM::Look::dark}));
    EXPECT_FALSE(OM::lookFromRawValue("Dark").has_value());
    EXPECT_FALSE(OM::lookFromRawValue("").has_value());
    EXPECT_EQ(OM::title(OM::Look::light), "Light");
}

TEST_F(TokensTest, VersionLine)
{
    // The build is left out when it equals the version, which also covers both being empty. An
    // empty version is shown as an en dash, so "" and "311" give a dash followed by (311).
    struct {
        QString version, build, line;
    } cases[] = {
        {"2.4", "311", "Version 2.4 (311)"},
        {"2.4", "2.4", "Version 2.4"},
        {"", "311", QString("Version \u2013 (311)")},
        {"", "", QString("Version \u2013")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OM::versionLine(c.version, c.build), c.line) << c.version.toStdString();
}

TEST_F(TokensTest, PaintedTokenFollowsTheAppearanceAtPaintTime)
{
    // The same painting code gives different pixels under each appearance: nothing is cached.
    auto paint = [] {
        // The image needs no fill beforehand, because background is opaque in both looks and
        // covers it completely.
        QImage image(4, 4, QImage::Format_ARGB32);
        QPainter p(&image);
        p.fillRect(image.rect(), OM::background());
        return image.pixelColor(1, 1);
    };
    OM::apply(OM::Look::light);
    EXPECT_EQ(paint(), OM::rgb(0xF4F5F7));
    OM::apply(OM::Look::dark);
    EXPECT_EQ(paint(), OM::rgb(0x0E0F12));
}

TEST_F(TokensTest, ColourListsAndMetrics)
{
    const auto& art = OM::art();
    ASSERT_EQ(art.size(), 4u);
    EXPECT_EQ(art[1].first, &OM::accentSoft());
    EXPECT_EQ(art[2].second, &OM::sunken());
    EXPECT_EQ(&OM::art(), &art);
    OM::apply(OM::Look::dark);
    // The list holds plain colours already resolved, so the look has to be set before the call. In
    // dark both ends are the accent, 5560F5.
    EXPECT_EQ(OM::gradient(), (QList<QColor> {OM::rgb(0x5560F5), OM::rgb(0x5560F5)}));
    EXPECT_EQ(OMRadius::pill(30), 15);
    EXPECT_EQ(OMRadius::small, 10);
    EXPECT_EQ(OMSpace::xxl, 32);
    EXPECT_EQ(OMLayout::sidebarWidth, 240);
}

TEST_F(TokensTest, StyledWindowFollowsTheAppearance)
{
    QWidget window;
    OM::apply(OM::Look::light);
    OMWindow::style(&window);
    OMWindow::style(&window); // twice is the same as once
    EXPECT_TRUE(window.autoFillBackground());
    EXPECT_EQ(window.palette().color(QPalette::Window), OM::rgb(0xF4F5F7));
    OM::apply(OM::Look::dark);
    // The window is not styled again after the look changes; its palette has to be updated by the
    // change itself.
    EXPECT_EQ(window.palette().color(QPalette::Window), OM::rgb(0x0E0F12));
    EXPECT_EQ(OMWindow::toolbarHeight, 46);
}

TEST_F(TokensTest, FollowingTheSystemTracksTheDesktopAppearance)
{
    OM::apply(OM::Look::system);
    // Set before the observer is added, so that this first switch is not counted and the next one
    // gives exactly 1.
    Appearance::shared().overrideDark(false);
    int changes = 0;
    auto observation = OM::onAppearanceChange([&] { ++changes; });
    EXPECT_EQ(OM::text().resolve(), OM::rgb(0x14161B));
    Appearance::shared().overrideDark(true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(OM::isDark());
    EXPECT_EQ(OM::text().resolve(), OM::rgb(0xEDEEF1));
    // A chosen look wins over the desktop until the user goes back to the system.
    OM::apply(OM::Look::light);
    EXPECT_FALSE(OM::isDark());
    // The desktop switches to light and back to dark while light is chosen, so the look must stay
    // light, and going back to system then finds the desktop dark.
    Appearance::shared().overrideDark(false);
    Appearance::shared().overrideDark(true);
    EXPECT_FALSE(OM::isDark());
    OM::apply(OM::Look::system);
    EXPECT_TRUE(OM::isDark());
    Appearance::shared().overrideDark(std::nullopt);
}
