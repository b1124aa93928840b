/*
 * Turns the model's press, drag and release calls into changes of its live shape or its marks. The
 * tools keep no gesture state of their own: a drag overwrites m_liveBox or m_liveArrow, and the
 * finishing call hands the result to add() or setCrop().
 */
#include "markup/canvas/CanvasTool.h"

#include "markup/canvas/CanvasHitTest.h"
#include "markup/canvas/CanvasModel.h"
#include "reading/ElementMap.h"

#include <cmath>

namespace ombrel {

namespace {

// Orders the corners, so a drag from (50, 40) to (10, 90) still gives a rectangle at (10, 40), 40
// wide and 50 high.
QRectF spanned(QPointF a, QPointF b)
{
    return QRectF(QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
        QPointF(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

} // namespace

void BoxTool::press(CanvasModel& model, QPointF point)
{
    model.startBoxDrag(point, model.m_pressScale);
}

void BoxTool::drag(CanvasModel& model, QPointF start, QPointF point)
{
    model.m_liveBox = spanned(start, point);
}

bool BoxTool::finishBox(CanvasModel& model, const QRectF& rect)
{
    model.add(std::vector<Markup::Box> {model.newBox(rect, m_hides)});
    return true;
}

void SelectTool::press(CanvasModel& model, QPointF point)
{
    model.startBoxDrag(point, model.m_pressScale);
}

bool SelectTool::clickOnNothing(CanvasModel& model, QPointF point)
{
    const auto element = ElementMap::element(point, model.m_elements);
    if (!element)
        return false;
    model.m_hovered.reset();
    Markup::Box box = model.newBox(element->rect, false);
    box.element = element->label();
    model.add(std::vector<Markup::Box> {box});
    return true;
}

void CropTool::drag(CanvasModel& model, QPointF start, QPointF point)
{
    model.m_liveBox = spanned(start, point);
}

bool CropTool::finishBox(CanvasModel& model, const QRectF& rect)
{
    model.setCrop(rect);
    return true;
}

void ArrowTool::drag(CanvasModel& model, QPointF start, QPointF point)
{
    model.m_liveArrow = CanvasModel::LiveArrow {start, point};
}

bool ArrowTool::release(CanvasModel& model, double scale)
{
    if (const auto arrow = model.m_liveArrow) {
        const QPointF v = arrow->to - arrow->from;
        // The scale turns picture pixels into view points, so the shortest arrow is the same
        // length on screen at any zoom.
        if (std::hypot(v.x(), v.y()) * scale > CanvasHitTest::shortestArrow) {
            Markup::Drawing drawing;
            drawing.kind = Markup::Drawing::Kind::arrow;
            drawing.start = arrow->from;
            drawing.end = arrow->to;
            // Cleared before add(), or a repaint from there would show the preview on top of the
            // arrow.
            model.m_liveArrow.reset();
            model.add(drawing);
            // Relies on add() having put the arrow last in the list.
            model.editWords(int(model.m_markup.drawings.size()) - 1);
        }
    }
    return true;
}

void TextTool::press(CanvasModel& model, QPointF point)
{
    model.beginLabel(point);
}

} // namespace ombrel
