/*
 * Checks the editor's small controls: the send target, backdrop, zoom, tool choice, status line
 * and comment look. Controls are built on a bare parent widget and given callbacks that read or
 * change local variables, so a test alters a variable or setting, refreshes or clicks, and reads
 * the texts, ticks and counts that result. The chosen look of comments is kept in the shared
 * Defaults store, so the fixture clears that store before and after each test to keep one test's
 * choices out of the next.
 */
#include "editor/BackdropControl.h"
#include "editor/CommentLookControls.h"
#include "editor/EditorStatus.h"
#include "editor/SendTarget.h"
#include "editor/ToolChoice.h"
#include "editor/ZoomControl.h"
#include "editor/views/GlowButton.h"
#include "editor/views/ToolGroup.h"
#include "editor/views/ToolStrip.h"
#include "kit/ActionButton.h"
#include "kit/OMButton.h"
#include "kit/OMIconButton.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMSegmented.h"
#include "kit/OMType.h"
#include "kit/OMVoiceBar.h"
#include "markup/Backdrop.h"
#include "markup/MarkStyle.h"
#include "markup/canvas/CanvasView.h"
#include "platform/Defaults.h"

#include <QColorDialog>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <gtest/gtest.h>

using namespace ombrel;

namespace {

class EditorControlsTest : public ::testing::Test {
protected:
    void SetUp() override { Defaults::standard().clear(); }
    void TearDown() override { Defaults::standard().clear(); }

    QWidget home;
};

// Looks at the menu's own entries and not inside submenus; an empty list means nothing at this
// level is ticked.
QStringList ticked(QMenu& menu)
{
    QStringList names;
    for (QAction* item : menu.actions()) {
        if (item->isChecked())
            names << item->text();
    }
    return names;
}

// Writes a separator as "-", so the result shows the layout of the menu as well as its words.
QStringList titles(QMenu& menu)
{
    QStringList names;
    for (QAction* item : menu.actions())
        names << (item->isSeparator() ? QStringLiteral("-") : item->text());
    return names;
}

} // namespace

TEST_F(EditorControlsTest, SendTextsFollowTheChatWithTheCursor)
{
    // Sixteen characters is the longest name that the button still shows. "Sixteen Chat App" gives
    // "Send to Sixteen Chat App", and one character more falls back to "Send to Chat", while the
    // target line keeps the full name in both cases.
    const QString sixteen = "Sixteen Chat App"; // 16 characters
    const QString seventeen = "Seventeen ChatApp";
    ASSERT_EQ(sixteen.size(), 16);
    ASSERT_EQ(seventeen.size(), 17);
    struct Case {
        std::optional<QString> chat;
        bool pressesEnter;
        QString line;
        QString title;
        QString tooltip;
    } cases[] = {
        {sixteen, true, "I see your cursor in Sixteen Chat App's chat box.", "Send to " + sixteen,
            "Click in your chat, then press this. It pastes and sends. Shortcut: Ctrl+Return."},
        {seventeen, true, "I see your cursor in Seventeen ChatApp's chat box.", "Send to Chat",
            "Click in your chat, then press this. It pastes and sends. Shortcut: Ctrl+Return."},
        {std::nullopt, false, "Click in your chat, then Send to Chat.", "Send to Chat",
            "Click in your chat, then press this. It pastes. Shortcut: Ctrl+Return."},
    };
    for (const Case& c : cases) {
        std::optional<QString> chat = c.chat;
        bool pressesEnter = c.pressesEnter;
        SendTarget target(&home,
            {[&] { return chat; }, [](int) { return QPixmap(); }, [&] { return pressesEnter; }},
            {});
        auto* icon = new QLabel(&home);
        target.setTargetIcon(icon);
        target.refreshTarget();
        EXPECT_EQ(target.targetLabel()->text(), c.line);
        EXPECT_EQ(target.sendButton()->text(), c.title);
        EXPECT_EQ(target.sendButton()->toolTip(), c.tooltip);
        if (!c.chat) {
            EXPECT_EQ(icon->toolTip(), c.line);
        }
    }
}

TEST_F(EditorControlsTest, HandingBackKeepsItsTextsThroughRefreshes)
{
    std::optional<QString> chat = QString("Tarnel");
    SendTarget target(&home, {[&] { return chat; }, {}, {}}, {});
    // The title is set before handing back begins. From then on refreshTarget must leave it alone:
    // the chat changes between the two refreshes, and neither name appears.
    target.sendButton()->retitle("Back to Prompts");
    target.setHandsBack(true);
    target.refreshTarget();
    chat = QString("Other");
    target.refreshTarget();
    EXPECT_EQ(target.targetLabel()->text(), "Your picture goes back to Ombrel AI Prompts.");
    EXPECT_EQ(target.sendButton()->text(), "Back to Prompts");
    EXPECT_TRUE(target.sendButton()->toolTip().endsWith("Shortcut: Ctrl+Return."));
}

TEST_F(EditorControlsTest, BackdropMenuTicksWhatIsOn)
{
    QStringList told;
    BackdropControl control(&home, {{}, [&](const QString& text) { told << text; }});
    EXPECT_EQ(control.backdropButton()->toolTip(), "Backdrop");
    // The on switch outranks the look: look 3 with the backdrop off ticks "No Backdrop" alone.
    // When it is on, an index from the list ticks that look and -1 ticks the custom colour.
    struct Case {
        bool on;
        int look;
        QStringList ticks;
    } cases[] = {
        {false, 3, {"No Backdrop"}},
        {true, 2, {"Ocean"}},
        {true, -1, {"Custom Colour…"}},
    };
    for (const Case& c : cases) {
        Backdrop::setOn(c.on);
        Backdrop::setLookIndex(c.look);
        auto menu = control.backdropMenu();
        EXPECT_EQ(ticked(*menu), c.ticks);
        EXPECT_EQ(menu->actions().size(), 12); // none, -, eight looks, -, custom
        EXPECT_EQ(menu->actions().front()->data(), BackdropControl::off);
        EXPECT_EQ(menu->actions().back()->data(), BackdropControl::custom);
    }

    control.backdropChosen(4);
    EXPECT_TRUE(Backdrop::isOn());
    EXPECT_TRUE(control.backdropButton()->isLit());
    EXPECT_TRUE(control.backdropButton()->toolTip().startsWith("Backdrop is on (Peach): "));
    control.backdropChosen(BackdropControl::off);
    EXPECT_FALSE(control.backdropButton()->isLit());
    // Choosing the own colour turns it on at once, before any colour is picked.
    control.backdropChosen(BackdropControl::custom);
    EXPECT_TRUE(Backdrop::isOn());
    EXPECT_EQ(Backdrop::lookIndex(), -1);
    ASSERT_NE(control.colourPanel(), nullptr);
    EXPECT_EQ(told,
        (QStringList {"Backdrop on: Peach, with room around it and a shadow.", "Backdrop off.",
            "Backdrop on: your colour, with room around it and a shadow."}));
    control.colourPanel()->hide();
}

TEST_F(EditorControlsTest, ZoomAsksTheCanvasAndShowsWhatItKept)
{
    CanvasView canvas(Markup(QImage(200, 100, QImage::Format_ARGB32_Premultiplied)));
    canvas.resize(400, 300);
    ZoomControl zoom(&home, {[&] { return &canvas; }});
    EXPECT_EQ(zoom.zoomLabel()->text(), "100%");
    // One step multiplies or divides by 1.4: 1.0 goes to 1.4, back to 1.0, and then 1 / 1.4 = 0.71
    // is refused.
    zoom.zoomInButton()->click();
    EXPECT_DOUBLE_EQ(canvas.zoom(), 1.4);
    EXPECT_EQ(zoom.zoomLabel()->text(), "140%");
    zoom.zoomOutButton()->click();
    zoom.zoomOutButton()->click(); // asks for 71 %, the canvas keeps 100 %
    EXPECT_DOUBLE_EQ(canvas.zoom(), 1.0);
    EXPECT_EQ(zoom.zoomLabel()->text(), "100%");
    canvas.setZoom(7.5);
    // 7.5 * 1.4 = 10.5. The label is compared with the zoom the canvas ended up with, not the one
    // requested, so it stays right when the canvas limits the value.
    zoom.zoom(ZoomControl::step); // asks for 1050 %
    EXPECT_EQ(zoom.zoomLabel()->text(), ZoomControl::percent(canvas.zoom()));
    EXPECT_LE(canvas.zoom(), CanvasView::maxZoom);
    EXPECT_EQ(zoom.zoomGroup()->findChildren<ActionButton*>().size(), 2);
}

TEST_F(EditorControlsTest, ChoosingAToolFinishesTheLabelAndShowsTheHint)
{
    CanvasView canvas(Markup(QImage(200, 100, QImage::Format_ARGB32_Premultiplied)));
    canvas.setTool(CanvasView::Tool::text);
    canvas.beginLabel(QPointF(20, 20));
    // The label is left unfinished on purpose: changing tools has to turn it into a drawing, or
    // the typed text would be lost.
    canvas.model().setLabelText("Login");
    int hints = 0;
    ToolChoice choice(&home, {[&] { return &canvas; }, [&] { ++hints; }});
    choice.modeControl()->buttons()[2]->click(); // Blur
    EXPECT_EQ(canvas.tool(), CanvasView::Tool::hide);
    ASSERT_EQ(canvas.markup().drawings.size(), 1u);
    EXPECT_EQ(canvas.markup().drawings[0].text, "Login");
    EXPECT_EQ(hints, 1);

    // showTool moves the highlight to segment 4 and neither sets the canvas's tool nor asks for
    // the hint, unlike the click above.
    choice.showTool(CanvasView::Tool::arrow);
    EXPECT_EQ(choice.modeControl()->selectedSegment(), 4);
    EXPECT_EQ(canvas.tool(), CanvasView::Tool::hide) << "showing a tool does not choose it";
    EXPECT_EQ(hints, 1);
}

TEST_F(EditorControlsTest, StatusLineTellsAndNeverKeepsDroppedProgress)
{
    CanvasModel::Tool tool = CanvasModel::Tool::crop;
    QStringList toasts;
    int stops = 0;
    auto status = std::make_unique<EditorStatus>(&home,
        EditorStatus::Host {[&] { return std::optional(tool); },
            [&](const QString& text, bool problem) { toasts << text + (problem ? "!" : ""); },
            [&] { ++stops; }});
    QWidget* line = status->statusLine();
    EXPECT_EQ(line->layout()->count(), 2);
    EXPECT_EQ(status->workingOrb()->toolTip(), "Working");
    // The voice bar is made on first request, which takes the layout from 2 items to 3, and it
    // starts hidden.
    OMVoiceBar* bar = status->voiceBar();
    EXPECT_EQ(line->layout()->count(), 3);
    EXPECT_TRUE(bar->isHidden());
    bar->stopButton()->click();
    bar->doneButton()->click();
    EXPECT_EQ(stops, 2);

    {
        // A Work can hold the line for as long as it lives. The closing brace ends it, and the
        // line falls back to the hint for the current tool, here crop.
        EditorStatus::Work work = status->working("Looking…");
        EXPECT_EQ(status->text(), "Looking…");
        EXPECT_FALSE(status->workingOrb()->isHidden());
        work.say("Looking closer. This can take a moment on a busy Mac…");
        EXPECT_TRUE(work.ownsLine());
    } // the search gave up without a word
    EXPECT_EQ(status->text(), "Drag around the section to keep.");
    EXPECT_TRUE(status->workingOrb()->isHidden());

    EditorStatus::Work told = status->working("Looking…");
    // tell ends the first work's claim to the line, and working then gives the line to later.
    // Ending told afterwards must not clear "Copying…", so a Work has to know whether it still
    // owns the line.
    status->tell("Found 2. Add a comment below.");
    tool = CanvasModel::Tool::mark;
    EditorStatus::Work later = status->working("Copying…");
    told = EditorStatus::Work(); // an outdated work ends: the newer text stays
    EXPECT_EQ(status->text(), "Copying…");
    status->tell("Couldn't see \"x\". Try the words on it.", true);
    EXPECT_EQ(status->lastMessage(), "Couldn't see \"x\". Try the words on it.");
    // later is still alive, but telling a message takes the line from it as well; the text returns
    // to the hint, which is now the mark tool's.
    EXPECT_EQ(status->text(), "Drag to draw a box.");
    EXPECT_EQ(toasts,
        (QStringList {
            "Found 2. Add a comment below.", "Couldn't see \"x\". Try the words on it.!"}));

    // Once the editor is gone the voice bar's buttons do nothing and dropping work is harmless.
    EditorStatus::Work orphan = status->working("Reading…");
    // The bar survives the status, so its button can still be clicked; stops staying at 2 shows
    // that the click no longer reaches the host.
    status.reset();
    bar->stopButton()->click();
    EXPECT_EQ(stops, 2);
}

TEST_F(EditorControlsTest, PaperMenuFollowsTheCommentLook)
{
    bool selected = false;
    std::vector<int> papers;
    int styleChanges = 0;
    CommentLookControls look(&home,
        {[&] { ++styleChanges; }, {}, [&](int paper) { papers.push_back(paper); },
            [&] { return selected; }, {}, {}});
    // Glass notes take no paper colour, so the menu offers a disabled line instead of colours.
    NoteLook::setCurrent(NoteLook::glass);
    auto menu = look.paperMenu();
    EXPECT_EQ(
        titles(*menu), (QStringList {"Mark Border", "-", "Paper colours are for sticky notes"}));
    EXPECT_FALSE(menu->actions()[2]->isEnabled());

    NoteLook::setCurrent(NoteLook::sticky);
    selected = true;
    menu = look.paperMenu();
    // Mark Border, the separator and the heading come first, so paper n sits at index 3 + n: index
    // 4 reports paper 1.
    ASSERT_EQ(menu->actions().size(), 3 + NotePaper::count);
    EXPECT_EQ(menu->actions()[2]->text(), "Paper colour for this sticky note");
    menu->actions()[4]->trigger();
    EXPECT_EQ(papers, std::vector<int> {1});

    // Choosing the border that is already ticked still stores it and redraws.
    QMenu* borders = menu->actions()[0]->menu();
    ASSERT_NE(borders, nullptr);
    EXPECT_EQ(ticked(*borders), QStringList {MarkStyle::borderName()});
    borders->actions()[0]->trigger();
    EXPECT_EQ(MarkStyle::borderName(), MarkStyle::borders()[0].name);
    EXPECT_EQ(styleChanges, 1);
}

TEST_F(EditorControlsTest, SizeMenuDrawsEachNameAtItsScale)
{
    CommentLookControls look(&home, {});
    // A stored name that matches no size ticks nothing, rather than a default.
    MarkStyle::setSizeName("No such size");
    auto menu = look.sizeMenu();
    EXPECT_TRUE(ticked(*menu).isEmpty());
    for (const MarkStyle::Choice& choice : MarkStyle::sizes()) {
        QAction* item = nullptr;
        for (QAction* each : menu->actions()) {
            if (each->text() == choice.name)
                item = each;
        }
        ASSERT_NE(item, nullptr) << choice.name.toStdString();
        // Entries grow with their scale: 1.0 gives 6 / 1.7 + 10 = 13.53 points and 1.7 gives 16.
        // An unknown name is measured as scale 1.0, hence the 13.53 below.
        EXPECT_EQ(item->font(), OMType::system(6 * choice.scale / 1.7 + 10));
    }
    EXPECT_NEAR(CommentLookControls::sizeMenuPointSize("Missing"), 13.53, 0.01);
}

TEST_F(EditorControlsTest, LookControlStartsOnTheStoredLookAndSetsIt)
{
    // An unknown stored look has to fall back to the first segment.
    Defaults::standard().set(NoteLook::settingsKey, "notALook");
    int changes = 0;
    CommentLookControls look(&home, {{}, [&] { ++changes; }, {}, {}, {}, {}});
    OMSegmented* control = look.lookControl();
    EXPECT_EQ(control->selected(), 0);
    EXPECT_EQ(control->accessibleName(), "Comments look like");
    EXPECT_EQ(
        control->buttons()[1]->toolTip(), "Comments as: " + NoteLook(NoteLook::sticky).title());
    control->buttons()[2]->click();
    EXPECT_EQ(NoteLook::current(), NoteLook::glass);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(look.pickColorButton()->isEnabled()) << "no colour picker on this desktop";
}

TEST_F(EditorControlsTest, TheSwatchIsDrawnInTheAppearanceItIsDrawnIn)
{
    const QColor red(220, 30, 30);
    QImage light, dark;
    {
        // The scope sets the appearance for drawing inside its block, so the swatch is painted
        // before it ends. Pixel (9, 8) lies in the colour itself and must be the same red in both,
        // while the whole images differ.
        const OM::DrawingScope scope(false);
        light = CommentLookControls::swatch(red, 1).toImage();
    }
    {
        const OM::DrawingScope scope(true);
        dark = CommentLookControls::swatch(red, 1).toImage();
    }
    EXPECT_EQ(light.size(), QSize(30, 16));
    EXPECT_EQ(light.pixelColor(9, 8).rgb(), red.rgb());
    EXPECT_EQ(dark.pixelColor(9, 8).rgb(), red.rgb());
    EXPECT_NE(light, dark) << "the ring and chevron follow the appearance";
}
