/*
 * Exercises GlassPrompt, a column of logo, name, texts and buttons, and the GlassPopover panel,
 * from wording and previews to showing, hiding and dragging. PromptFixture gives every test a
 * made-up main screen, a light appearance with motion reduced and an OMTestClock that moves only
 * when a test advances it, so positions and timings are exact. The prompt tests mostly call a
 * setter and then read the column back through columnViews and spacingAfter. The show and hide
 * test turns motion back on, because only then does a pop-in last long enough to be interrupted.
 */
#include "KitControlsSupport.h"

#include "kit/GlassButton.h"
#include "kit/GlassPrompt.h"
#include "kit/GlassView.h"
#include "kit/HoverTips.h"
#include "kit/OMMotion.h"
#include "kit/OMOrbLoader.h"
#include "platform/WindowPolicy.h"
#include "support/RoomTestSupport.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace ombrel;
using namespace ombrel::test;

namespace {

// The suffix of the name decides the file format, as save is given none. The picture lives only as
// long as the caller's QTemporaryDir, so the directory must outlast each use of the returned path.
QString writePicture(const QTemporaryDir& dir, const QString& name, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QString path = dir.filePath(name);
    image.save(path);
    return path;
}

// The screen, clock and appearance are members, so they exist before SetUp runs and are still
// there in TearDown.
class PromptFixture : public ::testing::Test {
protected:
    void SetUp() override { OMMotion::setClock(&clock); }
    // Runs before the clock member is destroyed, so OMMotion is not left with the address of a
    // dead clock.
    void TearDown() override { OMMotion::setClock(nullptr); }
    // Prompts centre in the free part of the main screen.
    test::RoomScope room {std::vector<ScreenSpace::Screen> {
        {QStringLiteral("main"), QRect(100, 50, 1000, 800), QRect(100, 50, 1000, 800)}}};
    OMTestClock clock;
    AppearanceScope appearance {false, true};
};

} // namespace

TEST_F(PromptFixture, SecondaryTooltipSaysNothingIsSentOnlyForCancel)
{
    struct Case {
        QString title, tip;
    };
    // The match is on the exact spelling: "Cancel" gets the reassuring sentence, while "cancel" in
    // lower case just repeats its label as "Later" does.
    for (const Case& c : {Case {"Cancel", "Stop here. Nothing is sent."}, Case {"cancel", "cancel"},
             Case {"Later", "Later"}}) {
        GlassPrompt prompt(c.title);
        EXPECT_EQ(prompt.secondary()->label(), c.title);
        EXPECT_EQ(prompt.secondary()->toolTip(), c.tip);
        EXPECT_FALSE(prompt.secondary()->isMain());
        EXPECT_TRUE(prompt.primary()->isMain());
    }
}

TEST_F(PromptFixture, SayFillsTheTextsAndOnlyAnEmptyTooltip)
{
    GlassPrompt prompt("Cancel");
    // The main button has no tooltip yet, so say uses the label "Send" for it.
    prompt.say("Send to Tarnel?", "The picture goes into the chat you had open.", "Send");
    EXPECT_EQ(prompt.heading()->text(), "Send to Tarnel?");
    EXPECT_EQ(prompt.detail()->text(), "The picture goes into the chat you had open.");
    EXPECT_EQ(prompt.primary()->label(), "Send");
    EXPECT_EQ(prompt.primary()->toolTip(), "Send");
    // With a tooltip set by hand, the next say changes the label to "Send again" but leaves the
    // tooltip alone. A caller can therefore reword a prompt without losing a more helpful tip.
    prompt.primary()->setToolTip("Paste it into the chat");
    prompt.say("Again?", "", "Send again");
    EXPECT_EQ(prompt.primary()->text(), "Send again");
    EXPECT_EQ(prompt.primary()->toolTip(), "Paste it into the chat");
}

TEST_F(PromptFixture, ColumnHoldsItsViewsWithTheirSpacing)
{
    GlassPrompt prompt("Cancel");
    const QList<QWidget*> views = prompt.columnViews();
    ASSERT_EQ(views.size(), 5);
    EXPECT_EQ(views[0], prompt.logo());
    EXPECT_EQ(views[1], prompt.nameLabel());
    EXPECT_EQ(prompt.nameLabel()->text(), "Ombrel Capture");
    EXPECT_EQ(views[2], prompt.heading());
    EXPECT_EQ(views[3], prompt.detail());
    // Both buttons sit in one row widget, and that row is the fifth view of the column, so the
    // buttons are not listed one by one.
    EXPECT_EQ(views[4], prompt.primary()->parentWidget());
    EXPECT_EQ(prompt.spacingAfter(views[0]), 12);
    EXPECT_EQ(prompt.spacingAfter(views[1]), 8);
    EXPECT_EQ(prompt.spacingAfter(views[3]), 22);
    EXPECT_EQ(prompt.logo()->size(), QSize(52, 52));
    EXPECT_EQ(prompt.glass()->radius(), 18);
    EXPECT_EQ(prompt.level(), GlassPopover::promptLevel);
    // A prompt has to lie above an ordinary popover that is open at the same time.
    EXPECT_GT(prompt.level(), GlassPopover(14).level());

    prompt.say("Update ready", "Version 2 is here.", "Install");
    // The buttons get their places only when the layout runs, so the test waits for the order from
    // left to right before it compares widths.
    prompt.open();
    // The two buttons share the row equally, the main one on the right.
    ASSERT_TRUE(waitUntil([&] { return prompt.secondary()->x() < prompt.primary()->x(); }));
    EXPECT_EQ(prompt.primary()->width(), prompt.secondary()->width());
    EXPECT_EQ(prompt.width(), 560);
    // A width of 560 on a screen that starts at 100 and is 1000 wide puts the left edge at 100 +
    // (1000 - 560) / 2 = 320. The height depends on the texts, so the vertical centre may be one
    // pixel off through rounding.
    EXPECT_EQ(prompt.geometry().center().x(), QRect(100, 50, 1000, 800).center().x());
    EXPECT_NEAR(prompt.geometry().center().y(), QRect(100, 50, 1000, 800).center().y(), 1);
}

TEST_F(PromptFixture, PanelsFloatWithoutTakingFocusAndMayLetClicksThrough)
{
    GlassPopover floating;
    const WindowPolicy::Options options = WindowPolicy::options(&floating);
    EXPECT_EQ(options.level, WindowPolicy::floating);
    EXPECT_TRUE(options.nonActivating);
    EXPECT_TRUE(options.allDesktops);
    EXPECT_FALSE(options.clickThrough);
    // The second argument asks for a panel that lets clicks through; by default a popover takes
    // them, as checked just above.
    GlassPopover preview(14, true);
    EXPECT_TRUE(WindowPolicy::options(&preview).clickThrough);
    GlassPrompt prompt("Cancel");
    EXPECT_EQ(WindowPolicy::options(&prompt).level, WindowPolicy::popUp);
    EXPECT_TRUE(WindowPolicy::options(&prompt).nonActivating);
    // The tip panel is one shared window. It lies on the overlay level and must neither take focus
    // nor catch clicks meant for what is under it.
    const WindowPolicy::Options tip = WindowPolicy::options(HoverTips::panel());
    EXPECT_EQ(tip.level, WindowPolicy::overlay);
    EXPECT_TRUE(tip.clickThrough);
    EXPECT_TRUE(tip.nonActivating);
}

TEST_F(PromptFixture, PictureSizeKeepsTheAspectWithinWidthAndHeight)
{
    struct Case {
        QSizeF image;
        QSize shown;
    };
    // The expected sizes use the smaller of 440 / width and 200 / height as the scale. For 1000 by
    // 100 that is 0.44, giving 440 by 44; for 100 by 1000 it is 0.2, giving 20 by 200. For 3 by 1
    // it is 440 / 3, about 146.67, so the height rounds to 147.
    const Case cases[] = {
        {{1000, 100}, {440, 44}}, // wide: limited by 560 - 120
        {{100, 1000}, {20, 200}}, // tall: limited by 200 high
        {{10, 10}, {200, 200}}, // small pictures grow
        {{3, 1}, {440, 147}}, // a one-pixel-high picture counts 200 for its height
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlassPrompt::pictureSize(c.image, 560), c.shown) << c.image.width();
}

TEST_F(PromptFixture, PicturesAddAPreviewAndACountLine)
{
    QTemporaryDir dir;
    const QString a = writePicture(dir, "a.png", {400, 200});
    const QString b = writePicture(dir, "b.png", {10, 10});
    struct Case {
        QStringList files;
        QString count;
    };
    // The line counts the files after the first, so five files give "and 4 more pictures". The
    // word is singular for exactly one more, and a single file gets no line at all.
    const Case cases[] = {
        {{a}, ""},
        {{a, b}, "and 1 more picture"},
        {{a, b, b, b, b}, "and 4 more pictures"},
    };
    for (const Case& c : cases) {
        GlassPrompt prompt("Cancel");
        prompt.showPicture(c.files);
        const QList<QWidget*> views = prompt.columnViews();
        // Five views are always there; the preview makes six and the count line seven.
        ASSERT_EQ(views.size(), c.count.isEmpty() ? 6 : 7);
        QWidget* picture = views[2];
        // Only the first file is previewed. At 400 by 200 it already fills the height of 200 and
        // fits the width of 440, so it keeps its size.
        EXPECT_EQ(picture->size(), QSize(400, 200));
        EXPECT_EQ(picture->accessibleName(), "The picture you're sending");
        // Adding a preview widens the gap under the name from 8 to 14.
        EXPECT_EQ(prompt.spacingAfter(prompt.nameLabel()), 14);
        if (c.count.isEmpty()) {
            EXPECT_EQ(prompt.spacingAfter(picture), 14);
        } else {
            auto* line = qobject_cast<QLabel*>(views[3]);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->text(), c.count);
            // The count line sits close to the picture it belongs to, and the wider gap of 14
            // moves below the line.
            EXPECT_EQ(prompt.spacingAfter(picture), 6);
            EXPECT_EQ(prompt.spacingAfter(line), 14);
        }
    }
    // Neither a file that cannot be read nor an empty list adds a view, so the column keeps its
    // usual five.
    GlassPrompt unreadable("Cancel");
    unreadable.showPicture({dir.filePath("missing.png")});
    unreadable.showPicture({});
    EXPECT_EQ(unreadable.columnViews().size(), 5);
}

TEST_F(PromptFixture, OnlyLowerCaseMp4IsReadAsAVideo)
{
    QStringList asked;
    // The frame reader is a static function that can be swapped, so it is kept here and put back
    // below. The replacement writes to the local list of asked files and must not stay in place
    // after this test.
    const auto saved = GlassPrompt::videoFrame;
    GlassPrompt::videoFrame = [&asked](const QString& file, int maxSide) {
        asked << file;
        EXPECT_EQ(maxSide, 800);
        QImage frame(64, 36, QImage::Format_RGB32);
        frame.fill(Qt::black);
        return frame;
    };
    EXPECT_EQ(GlassPrompt::previewImage("/tmp/clip.mp4").size(), QSize(64, 36));
    // With the suffix in capitals the frame reader is not asked at all, which the list of asked
    // files confirms with its single entry.
    EXPECT_TRUE(GlassPrompt::previewImage("/tmp/clip.MP4").isNull());
    EXPECT_EQ(asked, QStringList {"/tmp/clip.mp4"});
    // Put back before the next step, which needs the real reader to meet a broken file.
    GlassPrompt::videoFrame = saved;
    // A file that is no video at all gives no frame rather than an error.
    QTemporaryDir dir;
    QFile junk(dir.filePath("junk.mp4"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a movie");
    // Closing writes the buffered bytes out, so the reader finds the junk text and not an empty
    // file.
    junk.close();
    EXPECT_TRUE(GlassPrompt::previewImage(junk.fileName()).isNull());
}

TEST_F(PromptFixture, LargePicturesAreReadAtMost900PixelsLong)
{
    QTemporaryDir dir;
    const QString big = writePicture(dir, "big.png", {1800, 600});
    // The longer side, 1800, is halved to 900, and the shorter one follows from 600 to 300.
    EXPECT_EQ(GlassPrompt::previewImage(big).size(), QSize(900, 300));
}

TEST_F(PromptFixture, WorkingSwapsTheIconForOneOrb)
{
    GlassPrompt prompt("Cancel");
    prompt.setWorking(true);
    // Repeating the call must not add a second orb. An owner may report the same state more than
    // once.
    prompt.setWorking(true);
    EXPECT_EQ(prompt.findChildren<OMOrbLoader*>().size(), 1);
    ASSERT_TRUE(prompt.orb());
    EXPECT_EQ(prompt.orb()->toolTip(), "Working");
    EXPECT_EQ(prompt.columnViews().first(), prompt.orb());
    EXPECT_EQ(prompt.spacingAfter(prompt.orb()), 12);
    // isHidden is used because the prompt itself was never shown: it tells whether the logo was
    // hidden on purpose, where isVisible would be false either way.
    EXPECT_TRUE(prompt.logo()->isHidden());
    prompt.setWorking(false);
    EXPECT_EQ(prompt.orb(), nullptr);
    // No event loop runs in between, so the orb must already be out of the prompt's children when
    // setWorking returns.
    EXPECT_TRUE(prompt.findChildren<OMOrbLoader*>().isEmpty());
    EXPECT_FALSE(prompt.logo()->isHidden());
    EXPECT_EQ(prompt.columnViews().first(), prompt.logo());
}

TEST_F(PromptFixture, ButtonsDecideWhetherThePromptCloses)
{
    GlassPrompt prompt("Not yet");
    prompt.say("Install the update?", "It takes a minute.", "Install");
    prompt.offerNotNow();
    ASSERT_TRUE(prompt.notNowButton());
    EXPECT_EQ(prompt.notNowButton()->text(), "Not Now");
    EXPECT_EQ(prompt.notNowButton()->kind(), OMButton::Kind::quiet);
    EXPECT_EQ(prompt.notNowButton()->toolTip(), "Not now. Nothing changes.");
    EXPECT_EQ(prompt.columnViews().last(), prompt.notNowButton());

    int primaries = 0;
    // Starts as true so that the check below also fails if onSecondary never runs.
    bool visibleInSecondary = true;
    prompt.onPrimary = [&primaries] { ++primaries; };
    // Records whether the prompt is still up at the moment the handler runs. It must already be
    // hidden by then, so that whatever the handler does next is not covered by it.
    prompt.onSecondary = [&] { visibleInSecondary = prompt.isVisible(); };
    prompt.open();
    // The main button only runs its handler. Closing is left to the owner, who may want to keep
    // the prompt up while the work goes on.
    prompt.primary()->click();
    EXPECT_EQ(primaries, 1);
    EXPECT_TRUE(prompt.isVisible());
    prompt.secondary()->click();
    EXPECT_FALSE(visibleInSecondary);
    EXPECT_FALSE(prompt.isVisible());
    // The secondary button has closed the prompt, so it is opened again to try the third button.
    prompt.open();
    prompt.notNowButton()->click();
    EXPECT_FALSE(prompt.isVisible());
}

// Overlapping shows and hides: every showing ends its pop-in exactly once.
TEST_F(PromptFixture, RaceOfPresentAndHide)
{
    // The steps are replayed in order on one popover. The step settle moves the clock on by 2,
    // past the end of a pop-in; the others take no clock time, so whatever follows a present
    // directly interrupts it.
    enum Step { present, presentElsewhere, hide, settle };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        int presented;
        bool visible;
    };
    // A second present during the pop-in moves the same showing and adds no signal. Hiding during
    // the pop-in ends it, which counts as its one signal, so showing again afterwards gives 2.
    // Hiding a popover that is not up gives none.
    const Case cases[] = {
        {"one showing", {present, settle}, 1, true},
        {"present twice while popping", {present, presentElsewhere, settle}, 1, true},
        {"hide while popping", {present, hide, settle}, 1, false},
        {"hide, show again while popping", {present, hide, present, settle}, 2, true},
        {"hide twice", {present, settle, hide, hide, settle}, 1, false},
        {"hide before any show", {hide, settle}, 0, false},
    };
    // Replaces the fixture's reduced motion, so that a pop-in takes clock time and can be cut
    // short.
    appearance = AppearanceScope(false, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GlassPopover popover;
        int presented = 0;
        QObject::connect(&popover, &GlassPopover::presented, [&presented] { ++presented; });
        for (Step step : c.steps) {
            switch (step) {
            case present:
                popover.present(QRect(100, 100, 320, 200));
                break;
            case presentElsewhere:
                popover.present(QRect(140, 120, 300, 180));
                // The new frame holds at once, even in the middle of the pop-in.
                EXPECT_EQ(popover.geometry(), QRect(140, 120, 300, 180));
                break;
            case hide:
                popover.hide();
                break;
            case settle:
                clock.advance(2);
                break;
            }
        }
        EXPECT_EQ(presented, c.presented);
        EXPECT_EQ(popover.isVisible(), c.visible);
    }
}

TEST_F(PromptFixture, ADialogPanelMovesWithADragOnItsBackgroundOnly)
{
    // A dialog-like panel with a control on its glass.
    struct Panel : GlassPopover {
        explicit Panel(bool movable)
        {
            setMovableByBackground(movable);
            // The button is a child of the glass, so it is freed together with the panel and takes
            // the presses that land on it.
            button = new GlassButton(
                QStringLiteral("Done"), true, [] {}, glass());
            button->setGeometry(20, 20, 100, 30);
        }
        GlassButton* button;
    };
    enum Where { background, control };
    const struct {
        const char* name;
        bool movable;
        Where where;
        Qt::MouseButton button;
        bool moves;
    } cases[] = {
        {"left drag on the background", true, background, Qt::LeftButton, true},
        {"left drag starting on a button", true, control, Qt::LeftButton, false},
        {"right drag on the background", true, background, Qt::RightButton, false},
        {"a panel that stays put", false, background, Qt::LeftButton, false},
    };
    // The two parts differ in size and sign, so mixing up the axes or the direction would show.
    const QPoint by(37, -21);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Panel panel(c.movable);
        panel.present(QRect(200, 200, 320, 200));
        // Lets the pop-in finish first, so that the position read next is the resting one.
        clock.advance(2);
        const QPoint before = panel.pos();
        if (c.where == background)
            dragBy(panel.glass(), QPoint(200, 150), by, c.button);
        else
            dragBy(panel.button, panel.button->rect().center(), by, c.button);
        EXPECT_EQ(panel.pos(), c.moves ? before + by : before);
        // A second drag goes on from where the first left the panel.
        if (c.moves) {
            // Starts from another spot on the glass, again clear of the button. The panel must
            // move by the same distance and not jump to the pointer, so the two drags add up.
            dragBy(panel.glass(), QPoint(10, 180), by, c.button);
            EXPECT_EQ(panel.pos(), before + by + by);
        }
    }
}
