#pragma once

#include <QPointF>
#include <QRectF>

namespace ombrel {

class CanvasModel;

// One tool of the canvas. The model handles what every tool shares (moving drawings, notes and
// boxes, clicks that select); a tool adds what a press, a drag and a release do with it.
class CanvasTool {
public:
    virtual ~CanvasTool() = default;

    // A press that started no drawing or note drag.
    virtual void press(CanvasModel&, QPointF) { }
    // A drag that moves nothing already on the picture.
    virtual void drag(CanvasModel&, QPointF /*start*/, QPointF /*point*/) { }
    // The release, before the shared handling; true when the tool dealt with it entirely.
    virtual bool release(CanvasModel&, double /*scale*/) { return false; }
    // A rectangle drawn big enough to keep; true when the tool used it.
    virtual bool finishBox(CanvasModel&, const QRectF&) { return false; }
    // A click on no highlight box; true when the tool acted on it.
    virtual bool clickOnNothing(CanvasModel&, QPointF) { return false; }
    virtual bool drawsCrop() const { return false; }
};

// Draws a numbered highlight box, or a hidden area; moves and resizes the selected box.
class BoxTool final : public CanvasTool {
public:
    explicit BoxTool(bool hides)
        : m_hides(hides)
    {
    }
    void press(CanvasModel& model, QPointF point) override;
    void drag(CanvasModel& model, QPointF start, QPointF point) override;
    bool finishBox(CanvasModel& model, const QRectF& rect) override;

private:
    bool m_hides;
};

// Picks boxes, moves any highlight box, and marks a screen element with one click.
class SelectTool final : public CanvasTool {
public:
    void press(CanvasModel& model, QPointF point) override;
    bool clickOnNothing(CanvasModel& model, QPointF point) override;
};

// Draws the crop.
class CropTool final : public CanvasTool {
public:
    void drag(CanvasModel& model, QPointF start, QPointF point) override;
    bool finishBox(CanvasModel& model, const QRectF& rect) override;
    bool drawsCrop() const override { return true; }
};

// Draws an arrow and then asks what it points at.
class ArrowTool final : public CanvasTool {
public:
    void drag(CanvasModel& model, QPointF start, QPointF point) override;
    bool release(CanvasModel& model, double scale) override;
};

// Places a text label where pressed.
class TextTool final : public CanvasTool {
public:
    void press(CanvasModel& model, QPointF point) override;
    bool release(CanvasModel&, double) override { return true; }
};

} // namespace ombrel
