/*
 * Checks the glass controls, the application logo and two label and button helpers by building
 * real widgets and reading back their state. Pointer input is sent to the widgets as events, and
 * colours are checked both as the control reports them and as pixels it paints. The logo tests
 * compare the built-in pictures with a fresh rendering of the drawing. Tests that depend on light
 * or dark colours hold an appearance scope for their whole length.
 */
#include "KitControlsSupport.h"

#include "kit/AppLogo.h"
#include "kit/GlassButton.h"
#include "kit/GlassChip.h"
#include "kit/GlassRow.h"
#include "kit/LabelWrapping.h"
#include "kit/Motion.h"
#include "kit/OMAppHeader.h"
#include "kit/OMMotion.h"
#include "kit/SegmentTips.h"
#include "support/TestSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace ombrel;
using namespace ombrel::test;

TEST(GlassButton, IsALargeKitButtonWhoseKindFollowsIsMain)
{
    GlassButton button("Later", false);
    EXPECT_EQ(button.buttonSize(), OMButton::Size::large);
    EXPECT_EQ(button.kind(), OMButton::Kind::secondary);
    EXPECT_FALSE(button.isMain());
    EXPECT_EQ(button.text(), "Later");
    // Changing whether the button is main switches its kind in place and must leave the text
    // alone.
    button.setMain(true);
    EXPECT_EQ(button.kind(), OMButton::Kind::primary);
    EXPECT_EQ(button.text(), "Later");
    button.setLabel("Install");
    EXPECT_EQ(button.label(), "Install");
    EXPECT_EQ(button.text(), "Install");
    EXPECT_EQ(button.sizeHint().height(), 40);
}

TEST(GlassChip, TheWholeChipTakesTheClickAndAReleaseOutsideStillActs)
{
    AppearanceScope scope(false, true);
    int runs = 0;
    QWidget host;
    auto* chip = new GlassChip(
        "Edit", "pencil", "Open in the editor", [&runs] { ++runs; }, &host);
    EXPECT_EQ(chip->size(), QSize(72, 28));
    EXPECT_EQ(chip->toolTip(), "Open in the editor");
    EXPECT_EQ(chip->accessibleName(), "Edit");
    // No child takes the pointer: every point of the chip hits the chip itself.
    EXPECT_TRUE(chip->findChildren<QWidget*>().isEmpty());
    // childAt() gives the deepest child under a point, so getting the chip itself shows that
    // nothing inside it would intercept a click.
    EXPECT_EQ(host.childAt(chip->geometry().center()), chip);

    click(chip, {36, 14});
    EXPECT_EQ(runs, 1);
    // The press shrinks the chip to 0.97 about its centre. The release at (300, 300) lies far
    // outside its 72 by 28 area, yet it must both run the action and restore the scale.
    sendMouse(chip, QEvent::MouseButtonPress, {4, 4});
    EXPECT_EQ(OMMotion::layer(chip)->transform, OMMotion::centreScale(QSizeF(chip->size()), 0.97));
    sendMouse(chip, QEvent::MouseButtonRelease, {300, 300});
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(OMMotion::layer(chip)->transform.isIdentity());
    // Keyboard and accessibility presses act as well.
    chip->click();
    EXPECT_EQ(runs, 3);
}

TEST(GlassChip, HoverShowsTheAccentInEitherAppearance)
{
    AppearanceScope scope(false, true);
    GlassChip chip("View", "eye", "Look at it", [] {});
    EXPECT_EQ(chip.surface().fill, OM::raised());
    EXPECT_EQ(chip.surface().border, OM::line2());
    EXPECT_EQ(chip.ink(), OM::text());
    sendEnter(&chip);
    EXPECT_EQ(chip.surface().fill, OM::accent());
    EXPECT_EQ(chip.surface().border, OM::accent());
    EXPECT_EQ(chip.ink(), OM::onAccent());
    // The point (36, 3) is in the middle of the chip's top edge area, so it samples the fill and
    // not the icon or the text.
    EXPECT_TRUE(near(pixelAt(&chip, {36, 3}), OM::accent().light()));
    // The pointer is still over the chip while the appearance changes, so the same pixel must go
    // from the light accent to the dark one without a new enter event.
    scope.setDark(true);
    EXPECT_TRUE(near(pixelAt(&chip, {36, 3}), OM::accent().dark()));
    sendLeave(&chip);
    EXPECT_TRUE(near(pixelAt(&chip, {36, 3}), OM::raised().dark()));
}

TEST(GlassRow, ReadsTitleAndDetailAndFadesUnderThePointer)
{
    AppearanceScope scope(false, true);
    int runs = 0;
    GlassRow row(
        QImage(), "Screen", "Built-in display", "Capture this screen", [&runs] { ++runs; });
    EXPECT_EQ(row.accessibleName(), "Screen, Built-in display");
    EXPECT_EQ(row.accessibleDescription(), "Capture this screen");
    EXPECT_GE(row.minimumSizeHint().height(), 46);
    // With an empty detail the name is the title alone, without a trailing comma.
    GlassRow bare(QImage(), "Window", "", "", [] {});
    EXPECT_EQ(bare.accessibleName(), "Window");

    sendEnter(&row);
    // The background is optional and is dereferenced on the next line, so the test has to stop
    // here if there is none. After the pointer leaves, the value is absent again.
    ASSERT_TRUE(Motion::background(&row));
    EXPECT_EQ(*Motion::background(&row), OM::hover().light());
    sendLeave(&row);
    EXPECT_FALSE(Motion::background(&row));
    // The row was never shown or laid out, so it gets a size that surely contains the click at
    // (20, 20).
    row.resize(240, 46);
    click(&row, {20, 20});
    EXPECT_EQ(runs, 1);
}

TEST(AppLogo, ComesFromTheResourcesOrTheWorkingFolder)
{
    // The program carries its logo in both sizes.
    EXPECT_EQ(AppLogo::image().size(), QSize(128, 128));
    EXPECT_EQ(AppLogo::large().size(), QSize(1024, 1024));
    EXPECT_EQ(AppLogo::icon().availableSizes(), QList<QSize>({QSize(128, 128)}));

    // A picture the resources lack comes from "Resources" under the working folder.
    QTemporaryDir folder;
    // The same lookup runs before and after the file is written: first it gives a null image, then
    // the 64 by 64 square. The folder is passed in, so the process's own working folder stays
    // untouched.
    EXPECT_TRUE(AppLogo::find("other-128.png", QDir(folder.path())).isNull());
    QDir(folder.path()).mkpath("Resources");
    QImage square(64, 64, QImage::Format_ARGB32);
    square.fill(Qt::red);
    ASSERT_TRUE(square.save(folder.filePath("Resources/other-128.png")));
    EXPECT_EQ(AppLogo::find("other-128.png", QDir(folder.path())).size(), QSize(64, 64));

    // The header is created without a parent, so the test owns it and the smart pointer frees it;
    // the icon label below is deleted by hand for the same reason.
    std::unique_ptr<OMAppHeader> header(AppLogo::header(24));
    EXPECT_EQ(header->toolTip(), "Ombrel Capture");
    EXPECT_EQ(header->iconView()->toolTip(), "Ombrel Capture");
    EXPECT_FALSE(header->iconView()->pixmap().isNull());
    QLabel* icon = appIconView(52);
    EXPECT_EQ(icon->size(), QSize(52, 52));
    EXPECT_EQ(icon->toolTip(), "Ombrel Capture");
    delete icon;
}

// The two logo pictures are the drawing rendered at their sizes: a changed drawing whose
// pictures were not rendered again fails here, and leaves the fresh pictures to copy over
// resources/logo/.
TEST(AppLogo, PicturesAreTheDrawingRendered)
{
    AppLogo::image(); // makes the logo's resources known
    QSvgRenderer drawing(QStringLiteral(":/ombrel-capture.svg"));
    ASSERT_TRUE(drawing.isValid());
    for (const int side : {128, 1024}) {
        // Both pictures are brought to the same premultiplied format before they are compared, so
        // a channel difference comes from the picture and not from how alpha is stored.
        QImage rendered(side, side, QImage::Format_ARGB32_Premultiplied);
        rendered.fill(Qt::transparent);
        QPainter painter(&rendered);
        drawing.render(&painter);
        painter.end();
        const QString name = QStringLiteral("capture-%1.png").arg(side);
        const QImage stored = QImage(QStringLiteral(":/") + name)
                                  .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        // Holds the largest difference found in any channel of any pixel. A difference of up to 2
        // out of 255 is accepted, which leaves room for rounding while a visibly changed drawing
        // still fails.
        int worst = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QRgb a = rendered.pixel(x, y);
                const QRgb b = stored.pixel(x, y);
                worst
                    = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                        std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
            }
        }
        // The fresh picture is written only when the limit is exceeded, under the same file name
        // as the stored one.
        if (worst > 2)
            rendered.save(outputDir("desktop") + QLatin1Char('/') + name);
        EXPECT_EQ(stored.size(), QSize(side, side)) << name.toStdString();
        EXPECT_LE(worst, 2) << name.toStdString() << " differs from the drawing";
    }
}

TEST(KitHelpers, TipSegmentsGivesButtonsTextsInOrder)
{
    struct Case {
        QStringList texts;
        QStringList tips;
    };
    // The number of texts need not match the three buttons. With two texts the third button is
    // left with an empty tip, and with four the last text, "Huge", is not used.
    const Case cases[] = {
        {{"Small", "Large"}, {"Small", "Large", ""}},
        {{"Small", "Medium", "Large", "Huge"}, {"Small", "Medium", "Large"}},
    };
    for (const Case& c : cases) {
        QWidget control;
        // The first button sits one level deeper than the other two, inside a plain widget, so the
        // search must descend into containers and still return the buttons in their order on the
        // row.
        auto* row = new QHBoxLayout(&control);
        auto* inner = new QWidget;
        auto* first = new QPushButton("S", inner);
        // A button's own children are not searched.
        auto* buried = new QPushButton("x", first);
        auto* second = new QPushButton("M");
        auto* third = new QPushButton("L");
        row->addWidget(inner);
        row->addWidget(second);
        row->addWidget(third);
        tipSegments(&control, c.texts);
        const QList<QPushButton*> buttons = {first, second, third};
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(buttons[i]->toolTip(), c.tips[i]);
            EXPECT_EQ(buttons[i]->accessibleName(), c.tips[i]);
        }
        EXPECT_TRUE(buried->toolTip().isEmpty());
    }
}

TEST(KitHelpers, WrapsWordsLimitsLines)
{
    QLabel unlimited("one two three four five six seven eight nine ten");
    wrapsWords(&unlimited);
    EXPECT_TRUE(unlimited.wordWrap());
    // A limit of 0 means no limit, and the label then keeps Qt's largest possible maximum height.
    EXPECT_EQ(wrappedLineLimit(&unlimited), 0);
    EXPECT_EQ(unlimited.maximumHeight(), QWIDGETSIZE_MAX);

    QLabel two("averyveryverylongwordwithoutanyspacesatallthatkeepsgoing");
    wrapsWords(&two, 2, true);
    EXPECT_EQ(wrappedLineLimit(&two), 2);
    // Heights are measured in the label's own line spacing, so the checks hold for whichever font
    // is in use. A few pixels of slack are allowed on top of whole lines.
    const int line = QFontMetrics(two.font()).lineSpacing();
    EXPECT_LE(two.maximumHeight(), 2 * line + 4);
    // One long word still breaks when it may break anywhere; by words it stays one line.
    EXPECT_GT(two.heightForWidth(60), line + 2);
    // The same text and line limit without the third argument: the word has no place to break, so
    // even at a width of 60 the label asks for one line's height.
    QLabel byWord("averyveryverylongwordwithoutanyspacesatallthatkeepsgoing");
    wrapsWords(&byWord, 2);
    EXPECT_LE(byWord.heightForWidth(60), line + 2);
}
