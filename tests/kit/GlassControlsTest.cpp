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
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

TEST(GlassButton, IsALargeKitButtonWhoseKindFollowsIsMain)
{
    GlassButton button("Later", false);
    EXPECT_EQ(button.buttonSize(), OMButton::Size::large);
    EXPECT_EQ(button.kind(), OMButton::Kind::secondary);
    EXPECT_FALSE(button.isMain());
    EXPECT_EQ(button.text(), "Later");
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
    EXPECT_EQ(host.childAt(chip->geometry().center()), chip);

    click(chip, {36, 14});
    EXPECT_EQ(runs, 1);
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
    EXPECT_TRUE(near(pixelAt(&chip, {36, 3}), OM::accent().light()));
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
    GlassRow bare(QImage(), "Window", "", "", [] {});
    EXPECT_EQ(bare.accessibleName(), "Window");

    sendEnter(&row);
    ASSERT_TRUE(Motion::background(&row));
    EXPECT_EQ(*Motion::background(&row), OM::hover().light());
    sendLeave(&row);
    EXPECT_FALSE(Motion::background(&row));
    row.resize(240, 46);
    click(&row, {20, 20});
    EXPECT_EQ(runs, 1);
}

TEST(AppLogo, ComesFromTheResourcesOrTheWorkingFolderOrTheWindowIcon)
{
    QTemporaryDir folder;
    EXPECT_TRUE(AppLogo::find("capture-128.png", QDir(folder.path())).isNull());
    QDir(folder.path()).mkpath("Resources");
    QImage square(128, 128, QImage::Format_ARGB32);
    square.fill(Qt::red);
    ASSERT_TRUE(square.save(folder.filePath("Resources/capture-128.png")));
    const QImage found = AppLogo::find("capture-128.png", QDir(folder.path()));
    EXPECT_EQ(found.size(), QSize(128, 128));

    // With no logo files anywhere the picture is the application's icon, and the large one
    // is the same picture.
    if (AppLogo::find("capture-1024.png", QDir::current()).isNull())
        EXPECT_EQ(AppLogo::large(), AppLogo::image());
    std::unique_ptr<OMAppHeader> header(AppLogo::header(24));
    EXPECT_EQ(header->toolTip(), "Ombrel Capture");
    EXPECT_EQ(header->iconView()->toolTip(), "Ombrel Capture");
    QLabel* icon = appIconView(52);
    EXPECT_EQ(icon->size(), QSize(52, 52));
    EXPECT_EQ(icon->toolTip(), "Ombrel Capture");
    delete icon;
}

TEST(KitHelpers, TipSegmentsGivesButtonsTextsInOrder)
{
    struct Case {
        QStringList texts;
        QStringList tips;
    };
    const Case cases[] = {
        {{"Small", "Large"}, {"Small", "Large", ""}},
        {{"Small", "Medium", "Large", "Huge"}, {"Small", "Medium", "Large"}},
    };
    for (const Case& c : cases) {
        QWidget control;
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
    EXPECT_EQ(wrappedLineLimit(&unlimited), 0);
    EXPECT_EQ(unlimited.maximumHeight(), QWIDGETSIZE_MAX);

    QLabel two("averyveryverylongwordwithoutanyspacesatallthatkeepsgoing");
    wrapsWords(&two, 2, true);
    EXPECT_EQ(wrappedLineLimit(&two), 2);
    const int line = QFontMetrics(two.font()).lineSpacing();
    EXPECT_LE(two.maximumHeight(), 2 * line + 4);
    // One long word still breaks when it may break anywhere; by words it stays one line.
    EXPECT_GT(two.heightForWidth(60), line + 2);
    QLabel byWord("averyveryverylongwordwithoutanyspacesatallthatkeepsgoing");
    wrapsWords(&byWord, 2);
    EXPECT_LE(byWord.heightForWidth(60), line + 2);
}
