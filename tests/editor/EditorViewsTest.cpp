/*
 * Checks the small widgets the editor is put together from, such as the floating panel, tool
 * strip, send capsule, key cap and window lights. The tests build the widgets directly, without an
 * editor, send them events or clicks, count the closures that run, and compare sizes and single
 * pixels with the palette's colours. An appearance scope is held while colours are compared, since
 * widget and expected value must be in the same light or dark setting. The last test saves
 * pictures for a person and checks little itself.
 */
#include "editor/ToolChoice.h"
#include "editor/views/ChevronButton.h"
#include "editor/views/FloatingPanel.h"
#include "editor/views/GlowButton.h"
#include "editor/views/Hairline.h"
#include "editor/views/InspectorPanel.h"
#include "editor/views/KeyCap.h"
#include "editor/views/SelectionChip.h"
#include "editor/views/SendSplit.h"
#include "editor/views/ToolGroup.h"
#include "editor/views/ToolStrip.h"
#include "editor/views/ToolbarDivider.h"
#include "editor/views/WindowLights.h"
#include "kit/KitControlsSupport.h"
#include "kit/OMIconButton.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The three lists run side by side: the same index in each is the same tool, and the order of
// ToolChoice::tools() becomes the order of the segments.
std::unique_ptr<ToolStrip> toolStrip()
{
    QStringList names, symbols, tips;
    for (const ToolChoice::Tool& tool : ToolChoice::tools()) {
        names << tool.name;
        symbols << tool.symbol;
        tips << tool.tip;
    }
    return std::make_unique<ToolStrip>(names, symbols, tips);
}

// Delivered at once and straight to the target, whatever has the focus; a key press the target
// does not accept goes on to its parent.
void pressEscape(QWidget* target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
}

// Sizes the widget first so that the image fits it. The page colour is painted by hand, and the
// widget is drawn without its window background, which would cover that colour.
QImage renderOver(QWidget* view, bool dark)
{
    view->adjustSize();
    QImage image(view->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(OM::background().resolved(dark));
    view->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

} // namespace

TEST(FloatingPanel, EscapeRunsOnlyItsOwnersClosureAndPerformCloseClosesWhateverTheOwnerSays)
{
    FloatingPanel panel(nullptr, Qt::Window | Qt::FramelessWindowHint);
    auto* field = new QLineEdit(&panel);
    panel.show();
    pressEscape(field); // a field lets Escape through to the panel
    EXPECT_TRUE(panel.isVisible()) << "Escape without a closure closed the panel";

    int escapes = 0;
    panel.onEscape = [&] { ++escapes; };
    pressEscape(field);
    EXPECT_EQ(escapes, 1);
    EXPECT_TRUE(panel.isVisible());

    int willClose = 0;
    // close asks this and is refused, so onWillClose does not run. performClose closes whatever
    // the answer and runs onWillClose once.
    panel.shouldClose = [] { return false; };
    panel.onWillClose = [&] { ++willClose; };
    panel.close();
    EXPECT_TRUE(panel.isVisible()) << "an ordinary close asks the owner";
    EXPECT_EQ(willClose, 0);
    panel.performClose();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(willClose, 1);
}

// Inside another window the panel moves by its background with the pointer, and never leaves
// that window, not even in part.
TEST(FloatingPanel, InsideAWindowItMovesByItsBackgroundAndStaysWhole)
{
    QWidget outer;
    outer.resize(800, 600);
    auto* panel = new FloatingPanel(&outer, Qt::Widget);
    panel->movableByBackground = true;
    panel->setGeometry(100, 100, 300, 200);
    // The point is given in the panel's own coordinates and turned into a screen point from where
    // the panel is now, so the same numbers mean another screen point after a move.
    const auto mouse = [&](QEvent::Type type, QPoint at, Qt::MouseButtons held) {
        QMouseEvent event(type, QPointF(at), QPointF(panel->mapToGlobal(at)), Qt::LeftButton, held,
            Qt::NoModifier);
        QApplication::sendEvent(panel, &event);
    };
    // Grabbed 10 px in, moved by (50, 30) on the screen.
    mouse(QEvent::MouseButtonPress, {10, 10}, Qt::LeftButton);
    mouse(QEvent::MouseMove, {60, 40}, Qt::LeftButton);
    EXPECT_EQ(panel->pos(), QPoint(150, 130));
    // Far past the right and bottom edges: it stops against them.
    mouse(QEvent::MouseMove, {2000, 2000}, Qt::LeftButton);
    // The limits come from the sizes: 800 - 300 = 500 across and 600 - 200 = 400 down.
    EXPECT_EQ(panel->pos(), QPoint(500, 400));
    mouse(QEvent::MouseMove, {-2000, -2000}, Qt::LeftButton);
    EXPECT_EQ(panel->pos(), QPoint(0, 0));
    mouse(QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);
    mouse(QEvent::MouseMove, {200, 200}, Qt::NoButton);
    EXPECT_EQ(panel->pos(), QPoint(0, 0)) << "let go, it stays";
}

TEST(ChromeViews, LinesGroupsAndTheGlowButtonKeepTheirSizes)
{
    QWidget under;
    under.resize(200, 40);
    auto* line = new Hairline(&under);
    line->setGeometry(0, 10, 200, 1);
    EXPECT_EQ(under.childAt(QPoint(50, 10)), nullptr) << "a click on the line reaches below";
    EXPECT_EQ(line->maximumHeight(), 1);
    EXPECT_EQ(ToolbarDivider().size(), QSize(1, 18));

    AppearanceScope light(false);
    struct Case {
        bool sunken;
        int inset;
        QColor fill;
    } cases[] = {{true, 1, OM::sunken().resolved(false)}, {false, 0, Qt::white}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sunken);
        auto* control = new QWidget();
        control->setFixedSize(20, 20);
        ToolGroup group({control}, 0, c.sunken);
        EXPECT_EQ(group.sizeHint(), QSize(20 + 2 * c.inset, 30));
        group.resize(group.sizeHint());
        // The group is never shown, so its layout is run by hand; otherwise the control's place
        // might not be set yet.
        group.layout()->setGeometry(group.rect());
        EXPECT_EQ(group.height(), 30);
        EXPECT_EQ(control->geometry().left(), c.inset);
        // right() is the last pixel inside, hence the extra 1. Sunken, the group is 22 wide and
        // the control covers 1 to 20: 22 - 20 - 1 = 1.
        EXPECT_EQ(group.width() - control->geometry().right() - 1, c.inset);
        EXPECT_TRUE(near(pixelAt(&group, QPoint(10, 2)), c.fill));
    }

    GlowButton send("Go");
    EXPECT_EQ(send.sizeHint().width(), 120);
    send.retitle("Send to a chat with a very long name indeed");
    EXPECT_GT(send.sizeHint().width(), 120);
}

TEST(ChromeViews, PanelsLinesAndGroupsRepaintInTheOtherAppearance)
{
    InspectorPanel inspector;
    inspector.resize(60, 40);
    ToolbarDivider divider;
    // Both widgets are made once, before the loop, so the second pass shows that they take new
    // colours when painting and do not keep those of the first.
    for (const bool dark : {false, true}) {
        AppearanceScope scope(dark);
        EXPECT_TRUE(near(pixelAt(&inspector, QPoint(30, 20)), OM::panel().resolved(dark)));
        EXPECT_TRUE(near(pixelAt(&inspector, QPoint(0, 20)),
            over(OM::line().resolved(dark), OM::panel().resolved(dark))));
        EXPECT_TRUE(
            near(pixelAt(&divider, QPoint(0, 9)), over(OM::line2().resolved(dark), Qt::white)));
    }
}

TEST(ToolStrip, PickingRunsOnChangeAndSettingInCodeNeverDoes)
{
    AppearanceScope scope(false, true);
    auto strip = toolStrip();
    int changes = 0;
    strip->onChange = [&] { ++changes; };
    EXPECT_EQ(strip->accessibleName(), "Tools");
    ASSERT_EQ(strip->buttons().size(), 6);
    EXPECT_TRUE(strip->buttons()[0]->isChosen());
    EXPECT_EQ(strip->buttons()[0]->reveal(), 1.0) << "before it is on screen: at once";

    strip->setSelectedSegment(2);
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(strip->buttons()[2]->isChosen());
    EXPECT_FALSE(strip->buttons()[0]->isChosen());
    EXPECT_EQ(strip->buttons()[2]->reveal(), 1.0);
    EXPECT_GT(strip->buttons()[2]->sizeHint().width(), strip->buttons()[0]->sizeHint().width());

    strip->buttons()[4]->click();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(strip->selectedSegment(), 4);
    // Choosing the tool that is already chosen still runs onChange, so a listener must not take a
    // call as proof that the tool changed.
    strip->buttons()[4]->click(); // the chosen one again
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(strip->selectedSegment(), 4);

    EXPECT_EQ(strip->label(4), "Arrow");
    EXPECT_EQ(strip->label(-1), std::nullopt);
    EXPECT_EQ(strip->label(6), std::nullopt);
    EXPECT_EQ(strip->buttons()[1]->toolTip(),
        "Point at a button, image or text, and click to select it (2)");
    EXPECT_EQ(strip->buttons()[1]->accessibleName(), "Select");
}

TEST(ToolStrip, OnScreenTheChosenNameGrowsIn)
{
    AppearanceScope scope(false, false);
    auto strip = toolStrip();
    strip->show();
    strip->setSelectedSegment(3);
    // Read before the event loop has run again, so the name cannot have finished growing; the wait
    // below gives it the time.
    EXPECT_LT(strip->buttons()[3]->reveal(), 1.0) << "the name came in at once";
    ASSERT_TRUE(waitUntil([&] { return strip->buttons()[3]->reveal() == 1.0; }));
    EXPECT_EQ(strip->buttons()[2]->reveal(), 0.0);
}

TEST(SmallControls, KeyCapHidesWhenEmptyAndGrowsWithItsText)
{
    KeyCap cap("S");
    EXPECT_EQ(cap.sizeHint(), QSize(18, 18));
    cap.setText("");
    EXPECT_TRUE(cap.isHidden());
    cap.setText("Shift-Ctrl-Return");
    EXPECT_FALSE(cap.isHidden());
    EXPECT_GT(cap.sizeHint().width(), 18);
    EXPECT_TRUE(cap.testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Counts the windows shown: a control made without its parent and made visible is one.
class WindowsShown final : public QObject {
public:
    int count = 0;

protected:
    // Only looks on: returning false lets the event go on to its widget. A widget without a parent
    // is a window, so one made visible before it is put into the split is counted.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        count += event->type() == QEvent::Show && widget && widget->isWindow();
        return false;
    }
};

TEST(SmallControls, MakingTheSendSplitShowsNoWindowOfItsOwn)
{
    WindowsShown shown;
    qApp->installEventFilter(&shown);
    SendSplit split(
        new GlowButton("Send to Chat"), new ChevronButton("chevron.down", "Pick", [] {}));
    qApp->removeEventFilter(&shown);
    EXPECT_EQ(shown.count, 0);
    EXPECT_FALSE(split.keyCap()->isWindow());
}

TEST(SmallControls, AClickOnTheKeyCapSendsAndTheChevronPicks)
{
    int sends = 0, picks = 0;
    SendSplit split(new GlowButton("Send to Chat", [&] { ++sends; }),
        new ChevronButton("chevron.down", "Pick which open chat or window to send to, by name",
            [&] { ++picks; }));
    split.resize(split.sizeHint());
    split.show();
    EXPECT_EQ(split.height(), 40);
    const QRect cap = split.keyCap()->geometry();
    // right() + 1 is the first x past the button, so the cap starts 10 before that and overlaps
    // it.
    EXPECT_EQ(cap.left(), split.sendButton()->geometry().right() + 1 - 10)
        << "the key cap sits 10 px inside the send button's end";
    // The cap lets the mouse through, so childAt returns the button under it; the point is then
    // mapped into that button, as a click there needs its own coordinates.
    QWidget* under = split.childAt(cap.center());
    ASSERT_EQ(under, split.sendButton());
    click(under, split.sendButton()->mapFrom(&split, cap.center()));
    EXPECT_EQ(sends, 1);
    click(split.moreButton(), QPointF(15, 20));
    EXPECT_EQ(picks, 1);
    EXPECT_EQ(
        split.moreButton()->accessibleName(), "Pick which open chat or window to send to, by name");

    // The chevron's hover fill keeps to the capsule's round corner.
    AppearanceScope scope(false);
    sendEnter(split.moreButton());
    // Rendered on a transparent image, so the corner pixel tells whether the hover fill went past
    // the round end: its alpha has to stay 0. The send part keeps the plain accent, as only the
    // chevron was entered.
    QImage shot(split.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    split.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(near(shot.pixelColor(split.width() - 4, 20), OM::accentHover().resolved(false)));
    EXPECT_EQ(shot.pixelColor(split.width() - 1, 0).alpha(), 0);
    EXPECT_TRUE(near(shot.pixelColor(5, 20), OM::accent().resolved(false)));
}

TEST(SmallControls, WindowLightsWithoutAClosureAreDisabled)
{
    int closes = 0;
    // The closures are close, minimise and zoom, in that order. The empty one leaves its button
    // disabled, and click does nothing on a disabled button, so the count comes from close alone.
    WindowLights lights([&] { ++closes; }, {}, [] {});
    EXPECT_TRUE(lights.closeButton()->isEnabled());
    EXPECT_FALSE(lights.minimiseButton()->isEnabled());
    EXPECT_EQ(lights.minimiseButton()->toolTip(), "Minimise to a small thumbnail");
    EXPECT_EQ(lights.zoomButton()->accessibleName(), "Fill the free space on the screen");
    lights.minimiseButton()->click();
    lights.closeButton()->click();
    EXPECT_EQ(closes, 1);
}

TEST(SmallControls, ASelectionChipWrapsRatherThanGrowingPast240)
{
    SelectionChip chip(
        "Button \"Continue with a very long name that cannot fit on one line at all\"");
    chip.setOn(true);
    chip.adjustSize();
    // The width stops at 240 and the text goes on in further lines, so the height passes 22.
    EXPECT_LE(chip.width(), 240);
    EXPECT_GT(chip.height(), 22);
    EXPECT_EQ(chip.toolTip(), chip.accessibleName());
    AppearanceScope scope(false);
    EXPECT_TRUE(near(pixelAt(&chip, QPoint(3, chip.height() / 2)),
        over(OM::accentSoft().resolved(false), Qt::white)));
}

// A picture of the tool strip and the send capsule, light and dark, for a person to look at.
TEST(EditorViewsGallery, ToolStripAndSendCapsuleInLightAndDark)
{
    const QString folder = outputDir("editor");
    QImage shots[2];
    for (const bool dark : {false, true}) {
        AppearanceScope scope(dark, true);
        QWidget sheet;
        auto* grid = new QVBoxLayout(&sheet);
        grid->setContentsMargins(20, 20, 20, 20);
        grid->setSpacing(14);
        auto strip = toolStrip();
        strip->setSelectedSegment(2);
        // The layout gives the strip to the sheet, which deletes it at the end of the pass;
        // without the release the unique_ptr would own it as well.
        grid->addWidget(strip.release(), 0, Qt::AlignLeft);
        auto* split = new SendSplit(new GlowButton("Send to Chat"),
            new ChevronButton("chevron.down", "Pick a chat", [] {}));
        grid->addWidget(split, 0, Qt::AlignLeft);
        auto* row = new QHBoxLayout();
        row->addWidget(new KeyCap("S"));
        auto* chip = new SelectionChip("Button \"Sign in\"");
        chip->setOn(true);
        row->addWidget(chip);
        row->addWidget(new SelectionChip("Link \"Help\""));
        row->addWidget(new WindowLights([] {}, [] {}, {}));
        row->addStretch(1);
        grid->addLayout(row);
        const QImage image = renderOver(&sheet, dark);
        const QString path = QDir(folder).filePath(
            QString("editor-toolstrip-send-%1.png").arg(dark ? "dark" : "light"));
        ASSERT_TRUE(image.save(path)) << path.toStdString();
        // false and true serve as indexes 0 and 1, light first. The two pictures are only required
        // to differ; whether they look right is for the person to judge.
        shots[dark] = image;
    }
    EXPECT_NE(shots[0], shots[1]);
}
