/*
 * Checks the clickable controls of the kit: OMButton, OMIconButton, OMChip and OMRow. The tests
 * send enter, leave and mouse events and then ask the control for its ink and fill, compared as
 * colour tokens; where the painting itself matters they read back a pixel. A press is seen as a
 * scale in the transform of the widget's OMLayer. Tests that look at it hold motion still with an
 * AppearanceScope, so the scale can be read right after the event.
 */
#include "KitControlsSupport.h"

#include "kit/OMButton.h"
#include "kit/OMChip.h"
#include "kit/OMIconButton.h"
#include "kit/OMMotion.h"
#include "kit/OMRow.h"
#include "kit/OMType.h"
#include "support/TestSupport.h"

#include <QFontMetricsF>
#include <QLabel>
#include <gtest/gtest.h>

#include <cmath>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// A widget without a layer has never been scaled, so it counts as being at full size.
QTransform transformOf(QWidget* view)
{
    OMLayer* layer = OMMotion::layer(view);
    return layer ? layer->transform : QTransform();
}

// Compares the whole transform, so scaling about a corner would fail as well. The expected one is
// worked out from the present size, so the widget must not be resized between the press and this
// check.
bool isPressedScale(QWidget* view, qreal factor)
{
    return transformOf(view) == OMMotion::centreScale(QSizeF(view->size()), factor);
}

} // namespace

TEST(OMButton, SizesGiveTheirMetricsAndFonts)
{
    struct Case {
        OMButton::Size size;
        OMButton::Metrics metrics;
        qreal pointSize;
        QFont::Weight weight;
    };
    // The first number of the metrics is the height and the second the padding on each side of the
    // title. Regular and large take their font from OMType, while small has a fixed one.
    const Case cases[] = {
        {OMButton::Size::small, {26, 10, 7, 13}, 12, QFont::DemiBold},
        {OMButton::Size::regular, {32, 14, 8, 13}, OMType::button().pointSizeF(),
            OMType::button().weight()},
        {OMButton::Size::large, {40, 18, 10, 14}, OMType::buttonLarge().pointSizeF(),
            OMType::buttonLarge().weight()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.size));
        EXPECT_EQ(OMButton::metrics(c.size), c.metrics);
        OMButton button("Save", OMButton::Kind::secondary, c.size);
        EXPECT_EQ(button.sizeHint().height(), int(c.metrics.height));
        // The maximum equals the hint, so a layout cannot stretch a button taller than its size
        // allows.
        EXPECT_EQ(button.maximumHeight(), int(c.metrics.height));
        EXPECT_EQ(button.font().weight(), c.weight);
    }
    // A small button's title is 12 semibold whatever the regular button font is.
    EXPECT_EQ(OMButton::titleFont(OMButton::Size::small).weight(), QFont::DemiBold);
}

TEST(OMButton, WidthIsTheTitlePlusPaddingOnBothSides)
{
    OMButton button("Not Now", OMButton::Kind::quiet, OMButton::Size::large);
    const QFontMetricsF metrics(OMButton::titleFont(OMButton::Size::large));
    // The padding of a large button is 18 on each side, hence 36. The width of the title is
    // rounded up, so a fraction of a pixel does not cut off the last letter.
    EXPECT_EQ(button.sizeHint().width(), int(std::ceil(metrics.horizontalAdvance("Not Now")) + 36));
    EXPECT_EQ(button.sizeHint().height(), 40);

    OMButton withSymbol("Copy", OMButton::Kind::primary, OMButton::Size::regular, "doc.on.doc");
    OMButton plain("Copy", OMButton::Kind::primary, OMButton::Size::regular);
    EXPECT_GT(withSymbol.sizeHint().width(), plain.sizeHint().width());
}

TEST(OMButton, KindsChooseInkAndFillAtRestAndUnderThePointer)
{
    struct Case {
        OMButton::Kind kind;
        OMColor restInk, hoverInk, restFill, hoverFill;
    };
    // A default OMColor stands for no fill, so quiet and danger show only their title until the
    // pointer comes. Quiet also darkens its ink then, while danger keeps its ink and gets the same
    // colour at 12 percent behind it.
    const Case cases[] = {
        {OMButton::Kind::primary, OM::onAccent(), OM::onAccent(), OM::accent(), OM::accentHover()},
        {OMButton::Kind::secondary, OM::text(), OM::text(), OM::fill(), OM::press()},
        {OMButton::Kind::quiet, OM::text2(), OM::text(), OMColor(), OM::hover()},
        {OMButton::Kind::danger, OM::danger(), OM::danger(), OMColor(),
            OM::danger().withAlpha(0.12)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.kind));
        OMButton button("Go", c.kind);
        EXPECT_EQ(button.ink(), c.restInk);
        EXPECT_EQ(button.fill(), c.restFill);
        sendEnter(&button);
        EXPECT_TRUE(button.hovering());
        EXPECT_EQ(button.ink(), c.hoverInk);
        EXPECT_EQ(button.fill(), c.hoverFill);
        sendLeave(&button);
        EXPECT_FALSE(button.hovering());
        EXPECT_EQ(button.fill(), c.restFill);
    }
}

// Rest, hover, pressed and disabled as they are painted, in both appearances.
TEST(OMButton, PaintsItsStatesFromTheTokensInLightAndDark)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        AppearanceScope scope(dark, /*still=*/true);
        QWidget backdrop;
        // A plain white ground gives the faded button below a known colour to be blended with.
        backdrop.setAutoFillBackground(true);
        QPalette palette;
        palette.setColor(QPalette::Window, Qt::white);
        backdrop.setPalette(palette);
        backdrop.resize(200, 60);
        int clicks = 0;
        auto* button = new OMButton(
            "Send", OMButton::Kind::primary, OMButton::Size::regular, {}, [&clicks] { ++clicks; },
            &backdrop);
        button->setGeometry(10, 10, 120, 32);
        // Lies at half height near the left edge, clear of both the title and the rounded corners,
        // so the pixel shows the fill alone.
        const QPoint inside(6, 16);

        EXPECT_TRUE(near(pixelAt(button, inside), OM::accent().resolved(dark)));
        sendEnter(button);
        EXPECT_TRUE(near(pixelAt(button, inside), OM::accentHover().resolved(dark)));

        sendMouse(button, QEvent::MouseButtonPress, inside);
        EXPECT_TRUE(isPressedScale(button, 0.97));
        sendMouse(button, QEvent::MouseButtonRelease, inside);
        EXPECT_TRUE(transformOf(button).isIdentity());
        EXPECT_EQ(clicks, 1);

        sendLeave(button);
        button->setEnabled(false);
        EXPECT_DOUBLE_EQ(button->paintedOpacity(), 0.4);
        QColor faded = OM::accent().resolved(dark);
        // A disabled button is painted at 0.4, so the pixel is 40 percent accent and 60 percent
        // white.
        faded.setAlphaF(0.4f);
        EXPECT_TRUE(near(pixelAt(button, inside), over(faded, Qt::white)));
        // Entering a disabled button must not start a hover, so the fill stays the one for rest.
        sendEnter(button);
        EXPECT_FALSE(button->hovering());
        EXPECT_EQ(button->fill(), OM::accent());
        click(button, inside);
        // Still 1 from the click made while the button was enabled.
        EXPECT_EQ(clicks, 1);
        EXPECT_TRUE(transformOf(button).isIdentity());
    }
}

TEST(OMButton, ARepaintFollowsTheAppearanceWithoutOtherEvents)
{
    AppearanceScope scope(false, true);
    OMButton button("Open", OMButton::Kind::secondary);
    button.resize(100, 32);
    button.show();
    int paints = 0;
    // Counts paint events on their way to the button and returns false, so that each one still
    // reaches it.
    struct Counter : QObject {
        int* count;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Paint)
                ++*count;
            return false;
        }
    } counter;
    counter.count = &paints;
    button.installEventFilter(&counter);
    ASSERT_TRUE(waitUntil([&] { return paints > 0; }));
    // Lets the paints that belong to the first showing run out. Any paint after the count is taken
    // then comes from the change of appearance.
    spinEventLoop(std::chrono::milliseconds(30));
    const int before = paints;
    scope.setDark(true);
    EXPECT_TRUE(waitUntil([&] { return paints > before; }));
}

TEST(OMIconButton, DiameterDecidesSymbolAndCorners)
{
    struct Case {
        qreal diameter;
        qreal symbol;
        qreal radius;
    };
    // Of these sizes, 20 and 28 have corners of 7 while 32 and 44 have 9. The symbol grows with
    // the diameter, from 11 at 20 to 24 at 44.
    for (const Case& c : {Case {28, 15, 7}, Case {32, 17, 9}, Case {20, 11, 7}, Case {44, 24, 9}}) {
        OMIconButton button("stop.fill", "Stop", c.diameter);
        EXPECT_EQ(button.symbolPointSize(), c.symbol) << c.diameter;
        EXPECT_EQ(button.cornerRadius(), c.radius) << c.diameter;
        EXPECT_EQ(button.size(), QSize(int(c.diameter), int(c.diameter)));
    }
    OMIconButton button("stop.fill", "Stop recording");
    // The button has no visible title, so its one text serves both as the tip and as the name for
    // screen readers.
    EXPECT_EQ(button.toolTip(), "Stop recording");
    EXPECT_EQ(button.accessibleName(), "Stop recording");
}

TEST(OMIconButton, LitLookWinsOverHoverAndClicksDoNotFlipIt)
{
    OMIconButton button("mic.fill", "Microphone");
    EXPECT_EQ(button.ink(), OM::text2());
    EXPECT_EQ(button.fill(), OMColor());
    sendEnter(&button);
    EXPECT_EQ(button.ink(), OM::text());
    EXPECT_EQ(button.fill(), OM::hover());
    // The pointer is still on the button here, so this shows that the lit look takes the place of
    // the hover look.
    button.setLit(true);
    EXPECT_EQ(button.ink(), OM::accentText());
    EXPECT_EQ(button.fill(), OM::accentSoft());
    EXPECT_TRUE(button.isChecked());
    sendLeave(&button);
    EXPECT_EQ(button.ink(), OM::accentText());
    // Only the owner changes the lit state, through setLit. A click must not flip the checked
    // state as it would on an ordinary checkable button, or the look could disagree with what it
    // reports.
    click(&button, {4, 4});
    EXPECT_TRUE(button.isLit());
    EXPECT_TRUE(button.isChecked());
    button.setLit(false);
    // A tint replaces the ink at rest, so the button is unlit first and the pointer has already
    // left.
    button.setTint(OM::danger());
    EXPECT_EQ(button.ink(), OM::danger());
    EXPECT_FALSE(button.isChecked());
}

TEST(OMChip, StatesAndWidth)
{
    OMChip chip("Blur");
    EXPECT_EQ(chip.ink(), OM::text2());
    EXPECT_EQ(chip.fill(), OM::fill());
    sendEnter(&chip);
    EXPECT_EQ(chip.ink(), OM::text());
    EXPECT_EQ(chip.fill(), OM::hover());
    chip.setOn(true);
    EXPECT_EQ(chip.ink(), OM::accentText());
    EXPECT_EQ(chip.fill(), OM::accentSoft());
    EXPECT_TRUE(chip.isChecked());

    const QFontMetricsF metrics(OMType::label());
    const int text = int(std::ceil(metrics.horizontalAdvance("Blur")));
    // The chip adds 11 on each side of its text and is 26 high.
    EXPECT_EQ(chip.sizeHint(), QSize(text + 22, 26));
    OMChip withSymbol("Blur", "eye.slash");
    EXPECT_TRUE(withSymbol.hasSymbol());
    const qreal symbol = kit::symbolSize("eye.slash", 11).width();
    // With a symbol the fixed part grows from 22 to 4 + 34 = 38, on top of the symbol's own width.
    EXPECT_EQ(withSymbol.sizeHint().width(), int(std::ceil(text + symbol + 4 + 34)));
    // A symbol name that is not known leaves no gap: the chip is as wide as one made without a
    // symbol.
    OMChip unknown("Blur", "nope");
    EXPECT_FALSE(unknown.hasSymbol());
    EXPECT_EQ(unknown.sizeHint(), chip.sizeHint());
}

TEST(OMChip, OwnerTogglesAndAPressReleasedOutsideStillReturnsToFullSize)
{
    AppearanceScope scope(false, true);
    OMChip* chip = nullptr;
    // The chip does not switch itself; its click handler does. The handler holds the pointer by
    // reference because the chip does not exist yet while its constructor is being called.
    OMChip owned("Arrows", {}, [&chip] { chip->setOn(!chip->isOn()); });
    chip = &owned;
    owned.resize(owned.sizeHint());
    click(&owned, {5, 5});
    EXPECT_TRUE(owned.isOn());
    sendMouse(&owned, QEvent::MouseButtonPress, {5, 5});
    EXPECT_TRUE(isPressedScale(&owned, 0.96));
    // Released far outside the chip: the scale must go back, but no click runs, so the chip stays
    // on.
    sendMouse(&owned, QEvent::MouseButtonRelease, {500, 500});
    EXPECT_TRUE(transformOf(&owned).isIdentity());
    EXPECT_TRUE(owned.isOn());
}

TEST(OMRow, PaintedStatesAndSizes)
{
    AppearanceScope scope(false, true);
    OMRow plain("folder", "Pictures");
    EXPECT_GE(plain.minimumHeight(), 32);
    EXPECT_EQ(plain.accessibleName(), "Pictures");
    // The row was never shown, so the test asks whether the label would be visible if the row
    // were.
    EXPECT_FALSE(plain.detailLabel()->isVisibleTo(&plain));
    OMRow row("folder", "Pictures", QString("12 files"), QString("3 MB"));
    EXPECT_GE(row.minimumHeight(), 44);
    // The accessible name includes the detail, so that a screen reader tells apart rows with the
    // same title.
    EXPECT_EQ(row.accessibleName(), "Pictures, 12 files");

    struct Case {
        bool selected, hovering;
        OMColor fill, tint, title;
    };
    // Selection wins over hover: the last two cases expect the same colours with and without the
    // pointer.
    const Case cases[] = {
        {false, false, OMColor(), OM::text2(), OM::text()},
        {false, true, OM::hover(), OM::text2(), OM::text()},
        {true, false, OM::accentSoft(), OM::accentText(), OM::accentText()},
        {true, true, OM::accentSoft(), OM::accentText(), OM::accentText()},
    };
    row.resize(300, 44);
    for (const Case& c : cases) {
        SCOPED_TRACE(
            QString("selected %1 hovering %2").arg(c.selected).arg(c.hovering).toStdString());
        row.setSelected(c.selected);
        if (c.hovering)
            sendEnter(&row);
        else
            sendLeave(&row);
        EXPECT_EQ(row.fill(), c.fill);
        EXPECT_EQ(row.symbolTint(), c.tint);
        EXPECT_EQ(row.titleColor(), c.title);
        EXPECT_EQ(row.titleLabel()->palette().color(QPalette::WindowText), c.title.resolved(false));
        // The point lies in the middle of the width and only 2 below the top edge, above the text,
        // so it shows the fill alone.
        const QColor painted = pixelAt(&row, {150, 2});
        // A row without a fill lets the white ground through; a translucent fill is blended with
        // it first.
        const QColor expected
            = kit::isClear(c.fill) ? QColor(Qt::white) : over(c.fill.resolved(false), Qt::white);
        EXPECT_TRUE(near(painted, expected)) << painted.name().toStdString();
    }
    // A disabled row still shows hover.
    row.setSelected(false);
    sendLeave(&row);
    row.setEnabled(false);
    sendEnter(&row);
    EXPECT_TRUE(row.hovering());
}

TEST(OMRow, ClickInsideRunsOnClickOnceAndOutsideNothing)
{
    AppearanceScope scope(false, true);
    OMRow row("doc", "Report");
    row.resize(200, 32);
    int clicks = 0;
    int emitted = 0;
    row.onClick = [&clicks] { ++clicks; };
    // The onClick function and Qt's own clicked signal are counted apart, as each must come
    // exactly once per click.
    QObject::connect(&row, &QAbstractButton::clicked, [&emitted] { ++emitted; });
    click(&row, {10, 10});
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(emitted, 1);
    EXPECT_TRUE(isPressedScale(&row, 0.97)); // the press springs back a moment later
    // The row is 200 wide, so a release at 400 is outside and must run neither of the two.
    click(&row, {10, 10}, QPointF(400, 10));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(emitted, 1);
    // A press from the keyboard or a screen reader runs the same way.
    row.click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(emitted, 2);
}

// A disabled control of the kit takes no click: nothing runs and nothing presses.
TEST(KitControls, DisabledControlsTakeNoClick)
{
    AppearanceScope scope(false, true);
    int runs = 0;
    const auto count = [&runs] { ++runs; };
    std::vector<std::unique_ptr<QWidget>> controls;
    controls.push_back(std::make_unique<OMButton>(
        "Save", OMButton::Kind::primary, OMButton::Size::regular, QString(), count));
    controls.push_back(std::make_unique<OMIconButton>("stop.fill", "Stop", 28, count));
    controls.push_back(std::make_unique<OMChip>("Blur", QString(), count));
    auto row = std::make_unique<OMRow>("folder", "Pictures");
    // Set before the row is moved into the list, since the pointer is empty afterwards.
    row->onClick = count;
    controls.push_back(std::move(row));
    for (const auto& control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        // Makes each control at least 40 by 26, so that the click at 5, 5 lands inside whatever
        // its size hint is.
        control->resize(control->sizeHint().expandedTo(QSize(40, 26)));
        control->setEnabled(false);
        click(control.get(), {5, 5});
        // The count is shared by all four controls, so it has to stay 0 through the whole loop.
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(transformOf(control.get()).isIdentity());
    }
    // The casts rely on the order in which the controls were added: the button first, the icon
    // button second.
    EXPECT_DOUBLE_EQ(static_cast<OMButton*>(controls[0].get())->paintedOpacity(), 0.4);
    EXPECT_DOUBLE_EQ(static_cast<OMIconButton*>(controls[1].get())->paintedOpacity(), 0.4);
}
