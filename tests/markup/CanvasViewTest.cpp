/*
 * Sends Qt mouse, wheel and key events to a real CanvasView and checks what comes out: markup in
 * picture pixels, the places of its child widgets, and pixels of the rendered view. The fixture
 * fits a 1600 x 1200 picture into an 800 x 600 view, so one view point is two picture pixels.
 * Motion is off in the fixture, which shows marks at once, and tests about movement turn it on.
 * The note look and the backdrop are settings outside the view, so a test that depends on them
 * sets them before it measures.
 */
#include "markup/canvas/CanvasView.h"
#include "kit/OM.h"
#include "markup/Backdrop.h"
#include "markup/canvas/CanvasDrawingBar.h"
#include "markup/canvas/CanvasTextField.h"
#include "platform/Defaults.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>
#include <gtest/gtest.h>

using namespace ombrel;
using Tool = CanvasModel::Tool;

namespace {

// A box with its note and kind, the rest as a new box has it.
Markup::Box canvasBox(const QRectF& rect, const QString& note = {}, bool hides = false)
{
    Markup::Box box;
    box.rect = rect;
    box.note = note;
    box.hides = hides;
    return box;
}

// Draws a gradient with rows of text and bars, so that pixels differ from place to place and a
// part painted in the wrong position can be told from the right one.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, width, height);
    g.setColorAt(0, QColor(236, 240, 246));
    g.setColorAt(1, QColor(200, 212, 230));
    p.fillRect(image.rect(), g);
    QFont font = p.font();
    font.setPixelSize(26);
    p.setFont(font);
    for (int y = 40; y < height; y += 60) {
        p.setPen(QColor(70, 80, 100));
        p.drawText(QRect(40, y, width - 80, 40),
            QStringLiteral("Quarterly report, line %1: revenue 12,340 and costs 9,870 "
                           "for the period ending 31 March")
                .arg(y));
        // The bar's width changes with the row: y = 40 gives 200 + 5 * 10 = 250 and y = 100 gives
        // 220. It is 260 at most, so it ends before the right edge.
        p.fillRect(QRect(width - 300, y, 200 + (y % 7) * 10, 24), QColor(90, 140, 210));
    }
    return image;
}

// Records the region of every paint the view gets.
class PaintSpy : public QObject {
public:
    QRegion painted;
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            // Adds to the region and does not replace it, so several paints end up as one union
            // until a test clears it.
            painted += static_cast<QPaintEvent*>(event)->region();
            ++paints;
        }
        // Returning false passes the paint on to the view. Returning true would swallow it and
        // leave the view unpainted.
        return false;
    }
};

class CanvasViewTest : public ::testing::Test {
protected:
    CanvasViewTest()
        : view(Markup(picture(1600, 1200), QImage()))
    {
        view.resize(800, 600); // fit scale 0.5, picture at (0, 0)
        // Marks are then fully shown as soon as they are added, with no frames in between to wait
        // for.
        view.model().isStill = [] { return true; };
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::LeftButton,
        Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // A move names no button of its own and shows the held one in buttons. A release names its
        // button and no longer lists it as held. The callers below pass the arguments to match.
        QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
        // sendEvent delivers at once and returns after the view has handled the event, so a test
        // can check the result on its next line.
        QApplication::sendEvent(&view, &event);
    }
    void drag(QPointF from, QPointF to)
    {
        mouse(QEvent::MouseButtonPress, from);
        for (int i = 1; i <= 4; ++i)
            mouse(QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton);
        mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    bool wheel(QPoint angle, QPoint pixel, Qt::KeyboardModifiers modifiers, QPointF at = {400, 300})
    {
        // The constructor takes the pixel delta before the angle delta, the other way round from
        // this helper's own arguments.
        QWheelEvent event(at, view.mapToGlobal(at), pixel, angle, Qt::NoButton, modifiers,
            Qt::NoScrollPhase, false);
        // Starts out refused, so the returned value tells whether the wheel was used or would pass
        // on.
        event.setAccepted(false);
        QApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
    void key(QWidget* to, int key, const QString& text = {})
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        // Goes straight to the given widget, so the test does not depend on which window has the
        // keyboard focus.
        QApplication::sendEvent(to, &press);
    }

    CanvasView view;
};

} // namespace

TEST_F(CanvasViewTest, ADragOnTheViewDrawsABoxInPicturePixels)
{
    drag({100, 100}, {300, 200});
    // At scale 0.5 the drag from (100, 100) to (300, 200) covers the pixels (200, 200) to (600,
    // 400), a box of 400 x 200.
    ASSERT_EQ(view.markup().boxes.size(), 1u);
    EXPECT_EQ(view.markup().boxes[0].rect, QRectF(200, 200, 400, 200));
    view.undo();
    EXPECT_TRUE(view.markup().boxes.empty());
    view.redo();
    EXPECT_EQ(view.markup().boxes.size(), 1u);
}

TEST_F(CanvasViewTest, ADragRepaintsOnlyAroundWhatMoves)
{
    view.add({canvasBox(QRectF(200, 200, 200, 200))});
    view.show();
    ASSERT_TRUE(test::waitUntil([&] { return view.isVisible(); }));
    // Lets the first full paints pass before the spy is installed. They cover the whole view and
    // would hide what the drag repaints.
    test::spinEventLoop(std::chrono::milliseconds(50));

    PaintSpy spy;
    view.installEventFilter(&spy);
    // The box lies at 100 to 200 on screen and is selected by add, so a press in its middle starts
    // a move and does not draw a new box.
    mouse(QEvent::MouseButtonPress, {150, 150});
    for (int i = 1; i <= 10; ++i) {
        mouse(QEvent::MouseMove, QPointF(150 + 4 * i, 150 + 3 * i), Qt::NoButton);
        // Delivers the repaint of each move separately. Without it the repaints would wait and be
        // merged.
        QApplication::processEvents();
    }
    ASSERT_GT(spy.paints, 0);
    const QRect bounds = spy.painted.boundingRect();
    // The box is 100 x 100 points on screen and moved by (40, 30); the repainted area stays
    // within a small margin of where it was and is, far from the whole 800 x 600 view.
    EXPECT_LT(bounds.width() * bounds.height(), 800 * 600 / 6)
        << bounds.width() << "x" << bounds.height();
    // Holds both places of the box: it starts at (100, 100) and ends at (140, 130) with a size of
    // 100, so together they reach to (240, 230).
    EXPECT_TRUE(bounds.contains(QRect(100, 100, 140, 130)));
    mouse(QEvent::MouseButtonRelease, {190, 180}, Qt::LeftButton, Qt::NoButton);
    view.removeEventFilter(&spy);
}

// A screen after a drag: the view painted once, then only the areas the steps asked to repaint,
// painted as each step's paint came. Whatever a step left behind differs from a fresh paint.
TEST_F(CanvasViewTest, AQuickDragLeavesNoStalePixelsAtAnyZoom)
{
    using Kind = Markup::Drawing::Kind;
    struct Case {
        const char* name;
        NoteLook look;
        double zoom;
        // Adds the marks and gives the picture point to press on.
        std::function<QPointF(CanvasView&)> setUp;
    };
    // Returns the centre of the box, 500 + 240 / 2 and 400 + 160 / 2, so the press takes hold of
    // the box and not of a handle.
    const auto boxWithNote = [](CanvasView& v) {
        v.add({canvasBox(QRectF(500, 400, 240, 160), "Press here to pay")});
        return QPointF(620, 480);
    };
    const Case cases[] = {
        {"box with sticky note, fit", NoteLook::sticky, 1, boxWithNote},
        {"box with sticky note, zoomed", NoteLook::sticky, 4, boxWithNote},
        {"box with glass bubble, zoomed", NoteLook::glass, 4, boxWithNote},
        {"sticky note dragged alone, zoomed", NoteLook::sticky, 4,
            [](CanvasView& v) {
                // The press point is the middle of the note's frame, so the note is dragged while
                // its box stays where it is.
                v.add({canvasBox(QRectF(500, 400, 240, 160), "Press here to pay")});
                return v.markup().noteFrames().value(0).center();
            }},
        {"box that pushes another box's note aside", NoteLook::sticky, 2,
            [](CanvasView& v) {
                // The box being dragged is the second one, which has no note. The note that may
                // have to give way belongs to the first, so the area to repaint can reach beyond
                // the dragged box.
                v.add({canvasBox(QRectF(300, 400, 200, 120), "Total"),
                    canvasBox(QRectF(700, 380, 160, 100))});
                return QPointF(780, 430);
            }},
        {"arrow with a caption, zoomed", NoteLook::list, 4,
            [](CanvasView& v) {
                v.add(Markup::Drawing {Kind::arrow, {560, 500}, {700, 600}, "Pay here", {}});
                // The midpoint of the arrow from (560, 500) to (700, 600), so the press is on its
                // line.
                return QPointF(630, 550);
            }},
        {"text label, zoomed", NoteLook::list, 4,
            [](CanvasView& v) {
                v.add(Markup::Drawing {Kind::text, {560, 500}, {560, 500}, "Pay here", {}});
                // A little right of and below the label's start, because a label is hit only
                // through its words.
                return QPointF(580, 520);
            }},
        {"hidden area, zoomed", NoteLook::list, 4,
            [](CanvasView& v) {
                // Hidden areas cannot be moved, so this case drags across one that stays in place.
                v.add({canvasBox(QRectF(500, 400, 240, 160), QString(), true)});
                return QPointF(620, 480);
            }},
    };
    // The look is shared beyond one view, so it is kept here and put back after the last case.
    const NoteLook before = NoteLook::current();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NoteLook::setCurrent(c.look);
        CanvasView v(Markup(picture(1600, 1200), QImage()));
        v.resize(800, 600);
        v.model().isStill = [] { return true; };
        const QPointF press = c.setUp(v);
        // The focus is given as a point on the view, mapped before the zoom is set, so that the
        // place to press stays in sight.
        v.setZoom(c.zoom, v.fit().toView(press));
        v.show();
        ASSERT_TRUE(test::waitUntil([&] { return v.isVisible(); }));
        test::spinEventLoop(std::chrono::milliseconds(30));

        QImage screen(v.size(), QImage::Format_ARGB32_Premultiplied);
        // The full picture at the start, painted before the spy is there. From now on it changes
        // only in the regions the view asks to repaint.
        v.render(&screen);
        PaintSpy spy;
        v.installEventFilter(&spy);
        auto send
            = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
                  QMouseEvent event(type, at, v.mapToGlobal(at), button, buttons, Qt::NoModifier);
                  QApplication::sendEvent(&v, &event);
                  // Cleared before each round of repaints, because the render below sends a paint
                  // event as well, which the spy records too.
                  spy.painted = QRegion();
                  QApplication::processEvents();
                  if (!spy.painted.isEmpty())
                      v.render(&screen, spy.painted.boundingRect().topLeft(), spy.painted);
              };
        // Mapped again, because the zoom has changed the mapping since the point was first worked
        // out.
        const QPointF start = v.fit().toView(press);
        send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // Quick steps, each farther than the margin any one area could carry, and back.
        const QPointF steps[] = {{70, 40}, {150, 90}, {230, 60}, {160, -40}, {60, -70}};
        for (const QPointF& step : steps)
            send(QEvent::MouseMove, start + step, Qt::NoButton, Qt::LeftButton);
        v.removeEventFilter(&spy);

        // Still pressed: nothing has asked for a whole repaint yet.
        QImage fresh(v.size(), QImage::Format_ARGB32_Premultiplied);
        // A complete paint of the same state, made after the spy is removed. Wherever the
        // pieced-together image differs from it, a step failed to ask for a repaint.
        v.render(&fresh);
        QRect stale;
        for (int y = 0; y < fresh.height(); ++y) {
            const QRgb* a = reinterpret_cast<const QRgb*>(screen.constScanLine(y));
            const QRgb* b = reinterpret_cast<const QRgb*>(fresh.constScanLine(y));
            for (int x = 0; x < fresh.width(); ++x) {
                // Differences of up to 2 in a channel pass, so small rounding differences between
                // a partial and a full paint do not count.
                if (std::abs(qRed(a[x]) - qRed(b[x])) > 2
                    || std::abs(qGreen(a[x]) - qGreen(b[x])) > 2
                    || std::abs(qBlue(a[x]) - qBlue(b[x])) > 2)
                    stale |= QRect(x, y, 1, 1);
            }
        }
        EXPECT_TRUE(stale.isEmpty()) << "stale pixels within " << stale.x() << "," << stale.y()
                                     << " " << stale.width() << "x" << stale.height();
        if (!stale.isEmpty()) {
            // Makes a file name from the case's name: "box with sticky note, fit" becomes
            // "box-with-sticky-note-fit".
            const QString name = QString::fromLatin1(c.name).replace(' ', '-').remove(',');
            screen.save(test::outputDir("markup") + "/stale-" + name + ".png");
        }
        // Comes after the comparison, because a release repaints everything and would cover up
        // whatever the steps left behind. The spy is gone, so the image no longer changes.
        send(QEvent::MouseButtonRelease, start + steps[4], Qt::LeftButton, Qt::NoButton);
    }
    NoteLook::setCurrent(before);
}

TEST_F(CanvasViewTest, CtrlAndAltWheelZoomAboutThePointer)
{
    int zooms = 0;
    view.onZoom = [&] { ++zooms; };
    // Unzoomed, a plain wheel passes on to an enclosing view.
    EXPECT_FALSE(wheel({0, -120}, {}, Qt::NoModifier));
    // One notch, an angle of 120, multiplies the zoom by 1.5. The pointer at (200, 150) lies over
    // the pixel (400, 300) at scale 0.5, which becomes the focus.
    EXPECT_TRUE(wheel({0, 120}, {}, Qt::ControlModifier, {200, 150}));
    EXPECT_DOUBLE_EQ(view.zoom(), 1.5);
    EXPECT_EQ(view.zoomFocus(), QPointF(400, 300)); // the picture point under the pointer
    // X11 turns Alt with the wheel into a horizontal scroll; it still zooms.
    EXPECT_TRUE(wheel({120, 0}, {}, Qt::AltModifier));
    EXPECT_DOUBLE_EQ(view.zoom(), 2.25);
    // With a pixel delta present the step is finer: 30 gives a factor of 1.1 where a full notch
    // gives 1.5.
    EXPECT_TRUE(wheel({0, 30}, {0, 30}, Qt::ControlModifier)); // a trackpad
    EXPECT_DOUBLE_EQ(view.zoom(), 2.25 * 1.1);
    // One call for each of the three zooms. The plain wheel that was refused adds none.
    EXPECT_EQ(zooms, 3);

    // Zoomed, a plain wheel pans.
    const QPointF focus = *view.zoomFocus();
    EXPECT_TRUE(wheel({0, 0}, {0, 50}, Qt::NoModifier));
    // A positive delta moves the sight towards the top of the picture, so the focus gets a smaller
    // y.
    EXPECT_LT(view.zoomFocus()->y(), focus.y());

    for (int i = 0; i < 10; ++i)
        wheel({0, -120}, {}, Qt::ControlModifier);
    // Repeated notches end at exactly 1, the fitted size, and not below it. There the picture has
    // no focus point any more.
    EXPECT_EQ(view.zoom(), 1);
    EXPECT_EQ(view.zoomFocus(), std::nullopt);
}

TEST_F(CanvasViewTest, TheLabelFieldTakesWordsAndEscapeKeepsThem)
{
    view.show();
    view.setTool(Tool::text);
    mouse(QEvent::MouseButtonPress, {100, 100});
    mouse(QEvent::MouseButtonRelease, {100, 100}, Qt::LeftButton, Qt::NoButton);
    CanvasTextField* field = view.labelField();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->pos(), QPoint(100, 100));
    EXPECT_EQ(field->width(), 320); // half of 800, at most 320
    EXPECT_EQ(field->placeholderText(), "Type a label");
    key(field, Qt::Key_H, "H");
    key(field, Qt::Key_I, "i");
    key(field, Qt::Key_Return);
    EXPECT_EQ(view.labelField(), nullptr);
    ASSERT_EQ(view.markup().drawings.size(), 1u);
    EXPECT_EQ(view.markup().drawings[0].text, "Hi");
    // The field sits at the view point (100, 100), while the label is stored at the pixel (200,
    // 200) under it.
    EXPECT_EQ(view.markup().drawings[0].start, QPointF(200, 200));

    const int steps = view.undoCount();
    // The text tool is still active after the first label, so another click opens a new field.
    mouse(QEvent::MouseButtonPress, {300, 300});
    mouse(QEvent::MouseButtonRelease, {300, 300}, Qt::LeftButton, Qt::NoButton);
    ASSERT_NE(view.labelField(), nullptr);
    key(view.labelField(), Qt::Key_X, "x");
    // The field is asked for again at each use, because leaving it makes the view return null and
    // an earlier pointer would no longer count.
    key(view.labelField(), Qt::Key_Escape);
    EXPECT_EQ(view.labelField(), nullptr);
    ASSERT_EQ(view.markup().drawings.size(), 2u);
    EXPECT_EQ(view.markup().drawings[1].text, "x");
    EXPECT_EQ(view.undoCount(), steps + 1);
    // Escape with no field open goes on to the window.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &escape);
    EXPECT_FALSE(escape.isAccepted());
}

TEST_F(CanvasViewTest, TheLabelFieldIsBetween160And320PointsWide)
{
    for (const auto& [viewWidth, fieldWidth] :
        {std::pair {250, 160}, std::pair {500, 250}, std::pair {1000, 320}}) {
        // The width is half the view's, held between the limits: 250 would give 125 and becomes
        // 160, 500 gives 250, and 1000 would give 500 and becomes 320.
        view.resize(viewWidth, 600);
        view.beginLabel({10, 10});
        ASSERT_NE(view.labelField(), nullptr);
        EXPECT_EQ(view.labelField()->width(), fieldWidth) << viewWidth;
        // At a small scale the font stays 13 points.
        EXPECT_GE(view.labelField()->font().pixelSize(), 13);
        // No words were typed, so this closes the field without leaving a label behind for the
        // next width.
        view.finishLabel();
    }
}

TEST_F(CanvasViewTest, TheDrawingBarFollowsTheSelectedDrawingAndStaysInsideTheView)
{
    // isVisible is true only when the parents are shown as well, so without this the checks on the
    // bar would fail.
    view.show();
    Markup::Drawing arrow;
    arrow.start = {400, 600};
    arrow.end = {1000, 600};
    view.add(arrow);
    view.setSelectedDrawing(0);
    CanvasDrawingBar* bar = view.drawingBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(bar->isVisible());
    // Right edges aligned, 8 points above the arrow (shown at y 300).
    EXPECT_EQ(bar->geometry().right() + 1, 500);
    EXPECT_EQ(bar->geometry().bottom() + 1, 300 - 8);

    // Near the top it goes below; near the right edge it stays 4 points inside.
    view.updateMarkup([](Markup& m) {
        m.drawings[0].start = {1000, 4};
        m.drawings[0].end = {1600, 4};
    });
    // The arrow is now at y = 2 on the view, and a bar 8 points above it would lie outside, so it
    // goes 8 points below instead.
    EXPECT_EQ(bar->y(), 2 + 8);
    // The arrow ends at 1600, which is 800 on the view, so aligning the right edges would touch
    // the border. The limit of 4 points wins.
    EXPECT_EQ(bar->geometry().right() + 1, 800 - 4);

    // Its buttons change the words and delete.
    bar->pencil()->click();
    ASSERT_NE(view.labelField(), nullptr);
    // The bar is hidden while the words are typed and comes back when the field closes. It is the
    // same object throughout, so the pointer taken above stays good.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(view.labelField()->placeholderText(), "What does it point at?");
    view.finishLabel();
    EXPECT_TRUE(bar->isVisible());
    bar->trash()->click();
    EXPECT_TRUE(view.markup().drawings.empty());
    EXPECT_FALSE(bar->isVisible());
}

TEST_F(CanvasViewTest, ARightClickOnADrawingOffersEditAndDelete)
{
    Markup::Drawing arrow;
    arrow.start = {400, 600};
    arrow.end = {1000, 600};
    view.add(arrow);
    // This point is the pixel (200, 200), where no drawing lies, so there is no menu at all and
    // not an empty one.
    EXPECT_EQ(view.drawingMenu({100, 100}), nullptr);
    // Maps to the pixel (700, 600) on the arrow's line. Building the menu also selects the
    // drawing, so that its actions have something to work on.
    auto menu = view.drawingMenu({350, 300});
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(view.selectedDrawing(), 0);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QString::fromUtf8("Edit Words\u2026"));
    EXPECT_EQ(actions[1]->text(), "Delete");
    // The menu is never opened: the test triggers the action directly and so needs no event loop
    // of a popup.
    actions[1]->trigger();
    EXPECT_TRUE(view.markup().drawings.empty());
}

TEST_F(CanvasViewTest, TheTickerRunsOnlyWhileMarksGrowIn)
{
    // Turns motion on again, which the fixture had switched off. It has to be set before the add,
    // when the grow-in is started.
    view.model().isStill = [] { return false; };
    int paints = 0;
    view.model().onChange = [&](std::optional<QRectF>) { ++paints; };
    view.add({canvasBox(QRectF(10, 10, 100, 100))});
    EXPECT_TRUE(view.model().tickerRunning());
    EXPECT_TRUE(view.model().markup().growth.contains(0));
    // The model's clock is not replaced here, so the grow-in runs in real time and the test has to
    // wait for it.
    ASSERT_TRUE(test::waitUntil([&] { return !view.model().tickerRunning(); }));
    EXPECT_TRUE(view.markup().growth.isEmpty());
    EXPECT_GT(paints, 3); // frames in between
    const int settled = paints;
    test::spinEventLoop(std::chrono::milliseconds(60));
    // No more changes are reported once the ticker has stopped, so an idle canvas does not keep
    // repainting.
    EXPECT_EQ(paints, settled);
}

TEST_F(CanvasViewTest, TheNoteFieldSitsOverTheNoteBeingTypedWithTheSticky)
{
    view.add({canvasBox(QRectF(200, 200, 300, 200), "A note")});
    // Listed notes are typed in the editor, not on the picture.
    NoteLook::setCurrent(NoteLook::list);
    view.setEditingNote(0);
    // The view is not shown in this test, so isVisible would be false in any case. isVisibleTo
    // asks whether the field would show if the view did.
    EXPECT_FALSE(view.noteField()->isVisibleTo(&view));
    // Setting the same note again counts as no change, so it is cleared here to make the next call
    // with 0 a real one under the new look.
    view.setEditingNote(std::nullopt);

    NoteLook::setCurrent(NoteLook::sticky);
    view.setEditingNote(0);
    const auto typing = view.markup().noteTypingRect(0);
    ASSERT_TRUE(typing);
    EXPECT_TRUE(view.noteField()->isVisibleTo(&view));
    // The typing rectangle is in picture pixels. toAlignedRect rounds outwards to whole points, as
    // a widget's geometry needs.
    EXPECT_EQ(view.noteField()->geometry(), view.fit().toView(*typing).toAlignedRect());
    EXPECT_GE(view.noteField()->font().pixelSize(), 11);
    EXPECT_EQ(view.noteField()->placeholderText(), "Type here");

    // Zooming keeps it over its note.
    view.setZoom(2, QPointF(300, 200));
    // The rectangle in pixels is the one from before the zoom. Only the mapping has changed, and
    // the field has to follow it.
    EXPECT_EQ(view.noteField()->geometry(), view.fit().toView(*typing).toAlignedRect());

    view.setEditingNote(7); // out of range: hidden
    EXPECT_FALSE(view.noteField()->isVisibleTo(&view));
}

TEST_F(CanvasViewTest, HandlesKeepTheirOnScreenSizeAtEveryZoom)
{
    view.add({canvasBox(QRectF(600, 400, 300, 200))});
    auto handleWidth = [&] {
        // The bottom-right handle: a white square centred on the corner.
        const QPoint corner = view.fit().toView(QPointF(900, 600)).toPoint();
        const QImage shot = view.grab().toImage();
        int run = 0;
        // Counts pure white in a row of 25 pixels across the corner. The picture's lightest colour
        // is (236, 240, 246), so its own pixels do not add to the run.
        for (int x = corner.x() - 12; x <= corner.x() + 12; ++x) {
            if (shot.pixelColor(x, corner.y() - 2) == QColor(Qt::white))
                ++run;
        }
        return run;
    };
    const int atFit = handleWidth();
    EXPECT_GE(atFit, 5);
    EXPECT_LE(atFit, 9);
    // Zooms about the corner itself so that the handle stays in the view, then maps the corner
    // again inside the lambda.
    view.setZoom(3, view.fit().toView(QPointF(900, 600)));
    EXPECT_NEAR(handleWidth(), atFit, 1);
    view.setZoom(8, view.fit().toView(QPointF(900, 600)));
    // A handle that grew with the picture would be 8 times its fitted width by now and fill the
    // whole row that is counted.
    EXPECT_NEAR(handleWidth(), atFit, 1);
}

TEST_F(CanvasViewTest, FullScreenShowsTheWholePictureOnBlackInAnAccentFrame)
{
    view.resize(1000, 700);
    view.setCrop({100, 100, 400, 300});
    EXPECT_EQ(view.fit().base, QRectF(100, 100, 400, 300));
    view.setFillsScreen(true);
    // Full screen leaves the crop out of account and fits the whole picture, though the crop is
    // still set.
    EXPECT_EQ(view.fit().base, QRectF(0, 0, 1600, 1200));
    const QImage shot = view.grab().toImage();
    EXPECT_EQ(shot.pixelColor(1, 350), QColor(OM::accent()));
    // The picture is 1600 * 700 / 1200, about 933 points wide, which leaves bands of some 33
    // points beside it. This point lies in the left one, past the frame.
    EXPECT_EQ(shot.pixelColor(12, 350), QColor(Qt::black));
}

// The view is filled only where the picture leaves it uncovered: around it, and under the
// see-through parts of a picture that has them, in both of the view's looks.
TEST_F(CanvasViewTest, TheFillShowsAroundThePictureAndThroughItsClearParts)
{
    QImage holed = picture(1600, 1200);
    QPainter painter(&holed);
    // Source mode replaces the pixels. With the usual blending, painting a transparent colour
    // would leave the picture as it was.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The hole is centred on (800, 600), the middle of the picture, which is the point sampled
    // below.
    painter.fillRect(QRect(700, 500, 200, 200), Qt::transparent);
    painter.end();
    const struct {
        bool fillsScreen;
        bool withHole;
    } cases[] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(
            testing::Message() << "full screen " << c.fillsScreen << ", hole " << c.withHole);
        CanvasView shown(Markup(c.withHole ? holed : picture(1600, 1200), QImage()));
        shown.setFillsScreen(c.fillsScreen);
        // At 600 points of height the scale is 0.5 and the picture 800 wide, so each band is 100
        // wide and the sample at half of it lies well inside.
        shown.resize(1000, 600); // wider than the picture: bands beside it
        const QColor fill = c.fillsScreen ? QColor(Qt::black) : QColor(OM::sunken());
        const CanvasMapping mapping = shown.fit();
        const QRectF onView = mapping.toView(QRectF(0, 0, 1600, 1200));
        ASSERT_GT(onView.left(), 20);
        const QImage shot = shown.grab().toImage();
        EXPECT_EQ(shot.pixelColor(int(onView.left()) / 2, 300), fill) << "beside the picture";
        const QPoint middle = mapping.toView(QPointF(800, 600)).toPoint();
        if (c.withHole)
            EXPECT_EQ(shot.pixelColor(middle), fill) << "through the clear part";
        else
            EXPECT_NE(shot.pixelColor(middle), fill) << "the picture itself";
        // A picture pixel near the edge is the picture's, not the fill.
        const QPoint inside = mapping.toView(QPointF(20, 600)).toPoint();
        EXPECT_NE(shot.pixelColor(inside + QPoint(2, 0)), fill);
    }
}

// A full-screen view of the screen's own size shows the capture as it was: every pixel where it
// was taken, none scaled or smoothed, and the fill only under a pixel that lets it through (one
// see-through pixel among a screen of opaque ones).
TEST_F(CanvasViewTest, FullScreenAtTheScreensSizeShowsThePicturePixelForPixel)
{
    QImage shot = picture(800, 500);
    const QPoint clear(731, 467);
    shot.setPixel(clear, qRgba(0, 0, 0, 0));
    CanvasView shown(Markup(shot, QImage()));
    shown.setFillsScreen(true);
    shown.resize(shot.size());
    ASSERT_EQ(shown.fit().scale, 1.0);
    ASSERT_EQ(shown.fit().origin, QPointF(0, 0));
    // Brought to the same format as the picture, so that the pixel values of the two images can be
    // compared directly.
    const QImage seen = shown.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    ASSERT_EQ(seen.size(), shot.size());
    // Inside the accent frame along the edges.
    const QRect inside = shot.rect().adjusted(4, 4, -4, -4);
    int differing = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            // The one clear pixel is expected in opaque black, the fill of a full-screen view. All
            // others must match exactly, with no tolerance.
            const QRgb expected = QPoint(x, y) == clear ? qRgb(0, 0, 0) : shot.pixel(x, y);
            // The counter goes up only for a pixel that differs, and only the first of them is
            // reported, so a shifted picture does not flood the output.
            if (seen.pixel(x, y) != expected && differing++ == 0)
                ADD_FAILURE() << "first differing pixel at " << x << "," << y;
        }
    }
    EXPECT_EQ(differing, 0);
}

TEST_F(CanvasViewTest, TheBackdropPreviewGetsRoomAroundThePicture)
{
    view.resize(1000, 600);
    Backdrop::setOn(true);
    Backdrop::setLookIndex(6); // "White", a flat fill
    const CanvasMapping mapping = view.fit();
    // The backdrop takes 84 points off the height, so the scale is 516 / 1200 = 0.43 instead of
    // 0.5.
    EXPECT_DOUBLE_EQ(mapping.scale, (600.0 - 84) / 1200);
    const QImage shot = view.grab().toImage();
    shot.save(test::outputDir("markup") + "/canvas-backdrop-preview.png");
    // The look fills the margin; the picture's shadow darkens only below it.
    EXPECT_EQ(shot.pixelColor(3, 3), QColor(0xF5, 0xF6, 0xF8));
    const QRectF picture(mapping.origin, QSizeF(1600, 1200) * mapping.scale);
    const int middle = int(picture.center().x());
    // Compares two points 8 outside the picture, below and above it, both on the same flat fill.
    // The lower one must be darker by more than 10.
    EXPECT_LT(shot.pixelColor(middle, int(picture.bottom()) + 8).lightness(),
        shot.pixelColor(middle, int(picture.top()) - 8).lightness() - 10);
    // Full screen never shows the backdrop.
    view.setFillsScreen(true);
    EXPECT_DOUBLE_EQ(view.fit().scale, 600.0 / 1200);
    // Turned off elsewhere, the next layout gives the room back.
    view.setFillsScreen(false);
    Backdrop::setOn(false);
    // No call on the view comes in between: the mapping reads the setting afresh each time it is
    // asked for.
    EXPECT_DOUBLE_EQ(view.fit().scale, 600.0 / 1200);
    // Empties the standard defaults, so values written to them here do not reach later tests.
    Defaults::standard().clear();
}

TEST(CanvasViewPicture, ACanvasWithBoxesNotesArrowsAndAHiddenArea)
{
    // A real hidden-area copy, so the hidden area shows blurred.
    CanvasView view(Markup(picture(1600, 1200)));
    auto mouse
        = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
              QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
              QApplication::sendEvent(&view, &event);
          };
    view.resize(1000, 700);
    // Motion has to be on for this picture, because with it off light would light nothing.
    view.model().isStill = [] { return false; };
    Markup::Box first = canvasBox(QRectF(120, 120, 520, 160), "Check this total");
    Markup::Box second = canvasBox(QRectF(800, 520, 500, 220), "Wrong date");
    Markup::Box secret = canvasBox(QRectF(160, 820, 600, 120));
    secret.hides = true;
    view.add({first, secret, second});
    Markup::Drawing arrow;
    arrow.start = {1400, 200};
    arrow.end = {1000, 480};
    arrow.text = "Here";
    view.add(arrow);
    Markup::Drawing label;
    label.kind = Markup::Drawing::Kind::text;
    label.start = label.end = {200, 1000};
    label.text = "Ask finance";
    view.add(label);
    // Ends the grow-ins so that the marks are painted in full. It also puts out any light, so it
    // has to come before the call to light below.
    view.finishMotion();
    view.setElements({{ScreenElement::Kind::button, "Send", {1200, 1000, 240, 80}}});
    view.setTool(Tool::select);
    // Index 2 is the box named second, since the hidden area was added between the two.
    view.setSelected(2);
    view.setSelectedDrawing(0);
    view.light({QRectF(100, 40, 600, 40)});
    const QPointF overButton = view.fit().toView({1300, 1040});
    // A move with no button held is a hover, which makes the model look for the element under the
    // pointer. The point (1300, 1040) lies inside the button.
    QMouseEvent hover(QEvent::MouseMove, overButton, view.mapToGlobal(overButton), Qt::NoButton,
        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &hover);
    ASSERT_TRUE(view.model().hoveredElement());

    const QImage shot = view.grab().toImage();
    ASSERT_TRUE(shot.save(QDir(test::outputDir("canvas")).filePath("canvas-marks.png")));
    // The picture is fitted whole; beside it lies the view's sunken ground.
    const CanvasMapping mapping = view.fit();
    EXPECT_NEAR(mapping.scale, 700.0 / view.markup().canvasSize().height(), 1e-9);
    EXPECT_EQ(shot.pixelColor(5, 350), QColor(OM::sunken()));

    // Mid-drag with the crop tool: the dashed band over the marks.
    view.setTool(Tool::crop);
    const QPointF from = mapping.toView({100, 100});
    const QPointF to = mapping.toView({1500, 1100});
    mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    // The band exists only between press and release, so the picture of it has to be taken here,
    // before the button comes up.
    ASSERT_TRUE(view.model().liveBox());
    ASSERT_TRUE(view.grab().toImage().save(
        QDir(test::outputDir("canvas")).filePath("canvas-cropping.png")));
    mouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    // The corners went to view points and back. QRectF compares with a small tolerance, so tiny
    // rounding on the way does no harm.
    EXPECT_EQ(view.markup().crop, QRectF(100, 100, 1400, 1000));
}

TEST(CanvasViewPicture, StickyNotesWithOneBeingTyped)
{
    NoteLook::setCurrent(NoteLook::sticky);
    CanvasView view(Markup(picture(1600, 1000)));
    view.model().isStill = [] { return true; };
    view.resize(1000, 640);
    view.add({canvasBox(QRectF(120, 140, 480, 120), "Totals do not add up"),
        canvasBox(QRectF(900, 500, 420, 160), "")});
    // Box 1 has an empty note, and the field still appears for it, so a new note can be started on
    // the picture.
    view.setEditingNote(1);
    ASSERT_TRUE(view.noteField()->isVisibleTo(&view));
    const QImage shot = view.grab().toImage();
    ASSERT_TRUE(shot.save(QDir(test::outputDir("canvas")).filePath("canvas-sticky.png")));
}
