/*
 * Puts a picture with editable marks on screen as a Qt widget. The inline editing and selection
 * methods pass straight to `m_model`, which owns the marks and the undo steps, while the zoom
 * factor and focus are kept apart in `m_zoom`. Setters with no body here, such as
 * `setEditingNote()` and `setPictureInsets()`, are the ones where the widget has a part of its
 * own. Owners hear of changes through the `std::function` callbacks rather than through Qt
 * signals.
 */
#pragma once

#include "markup/Markup.h"
#include "markup/canvas/CanvasMapping.h"
#include "markup/canvas/CanvasModel.h"
#include "markup/canvas/CanvasZoom.h"
#include "reading/ScreenElement.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// Only declared, so code that calls `drawingMenu()` must include the full QMenu header: destroying
// the returned `unique_ptr` needs the complete type.
class QMenu;

namespace ombrel {

// Incomplete here. `noteField()` can be inline because it just copies a raw pointer, but reading a
// QPointer casts from QObject and needs the complete class, so `labelField()` gets its body
// elsewhere.
class CanvasDrawingBar;
class CanvasTextField;

// The interactive view of one editor page: shows its `Markup` and edits it with the tools, a
// selection, zoom, in-place text fields and undo. The logic lives in `CanvasModel` (marks,
// pointer, undo, animation) and `CanvasZoom`; this widget forwards events, places the fields
// and paints.
class CanvasView : public QWidget {
    Q_OBJECT
public:
    using Tool = CanvasModel::Tool;
    // Upper end of the range that `CanvasZoom::setZoom()` clamps to: a request for 12 ends at 8,
    // and one for 0.5 ends at 1.
    static constexpr double maxZoom = CanvasZoom::maxZoom;
    static constexpr double drawInTime = CanvasModel::drawInTime;

    explicit CanvasView(Markup markup, QWidget* parent = nullptr);
    ~CanvasView() override;

    CanvasModel& model() { return m_model; }
    const CanvasModel& model() const { return m_model; }

    // --- callbacks
    std::function<void()> onSelect;
    // Empty until assigned, like its neighbours. Calling an empty `std::function` throws
    // `std::bad_function_call`, so test it before each call.
    std::function<void()> onCrop;
    std::function<void()> onZoom; // after a pinch or a scroll-wheel zoom

    // --- the marks and editing (each change one undo step)
    const Markup& markup() const { return m_model.markup(); }
    void setMarkup(Markup markup) { m_model.setMarkup(std::move(markup)); }
    void updateMarkup(const std::function<void(Markup&)>& change) { m_model.updateMarkup(change); }
    void add(const std::vector<Markup::Box>& boxes) { m_model.add(boxes); }
    void add(const Markup::Drawing& drawing) { m_model.add(drawing); }
    void remove(int boxIndex) { m_model.remove(boxIndex); }
    void organise() { m_model.organise(); }
    void setCrop(const QRectF& rect) { m_model.setCrop(rect); }
    void clearMarks() { m_model.clearMarks(); }
    void applyColor(const QColor& color) { m_model.applyColor(color); }
    std::optional<QString> tintSelection(const std::optional<QString>& name)
    {
        return m_model.tintSelection(name);
    }
    void removeSelectedDrawing() { m_model.removeSelectedDrawing(); }
    void undo() { m_model.undo(); }
    void redo() { m_model.redo(); }
    bool canUndo() const { return m_model.canUndo(); }
    bool canRedo() const { return m_model.canRedo(); }
    int undoCount() const { return m_model.undoCount(); }
    std::optional<QString> selectionName() const { return m_model.selectionName(); }

    // --- view state
    std::optional<int> selected() const { return m_model.selected(); }
    void setSelected(std::optional<int> index) { m_model.setSelected(index); }
    std::optional<int> selectedDrawing() const { return m_model.selectedDrawing(); }
    void setSelectedDrawing(std::optional<int> index) { m_model.setSelectedDrawing(index); }
    std::optional<int> haloBox() const { return m_model.haloBox(); }
    void setHaloBox(std::optional<int> index) { m_model.setHaloBox(index); }
    std::optional<int> editingNote() const { return m_model.editingNote(); }
    void setEditingNote(std::optional<int> index);
    Tool tool() const { return m_model.tool(); }
    void setTool(Tool tool) { m_model.setTool(tool); }
    bool hideMode() const { return m_model.hideMode(); }
    void setHideMode(bool on) { m_model.setHideMode(on); }
    const std::vector<ScreenElement>& elements() const { return m_model.elements(); }
    void setElements(std::vector<ScreenElement> elements)
    {
        m_model.setElements(std::move(elements));
    }
    bool fillsScreen() const { return m_fillsScreen; }
    void setFillsScreen(bool on);
    CanvasInsets pictureInsets() const { return m_insets; }
    void setPictureInsets(const CanvasInsets& insets);

    // --- zoom and mapping
    double zoom() const { return m_zoom.zoom(); }
    // Not a test for being zoomed: `CanvasZoom::pan()` can set a focus at zoom 1 when it is given
    // a starting point.
    std::optional<QPointF> zoomFocus() const { return m_zoom.focus(); }
    // Zooms about a view point; none means the view's centre.
    void setZoom(double zoom, std::optional<QPointF> around = std::nullopt);
    // Returned by value, so a stored mapping does not follow later changes of zoom, insets or
    // widget size.
    CanvasMapping fit() const;

    // --- text editing
    CanvasTextField* noteField() const { return m_noteField; }
    // Null once the field has been destroyed, because it is tracked by a QPointer.
    CanvasTextField* labelField() const;
    void layOutNoteField();
    void beginLabel(QPointF picturePoint) { m_model.beginLabel(picturePoint); }
    void editWords(int drawingIndex) { m_model.editWords(drawingIndex); }
    void finishLabel() { m_model.finishLabel(); }
    void placeDrawingBar();
    CanvasDrawingBar* drawingBar() const { return m_drawingBar; }
    // The menu a right click at a view point shows for a drawing; none elsewhere.
    std::unique_ptr<QMenu> drawingMenu(QPointF viewPoint);

    // --- animation
    void light(const std::vector<QRectF>& rects) { m_model.light(rects); }
    void scanning(bool on);
    void finishMotion() { m_model.finishMotion(); }

    QSize sizeHint() const override { return {800, 560}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Qt delivers moves without a pressed button only while mouse tracking is on for the widget.
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Qt passes a wheel event on to the parent widget only if it is left ignored, which is what a
    // false result from `CanvasZoom::pan()` is meant for.
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Runs ahead of the handlers above, since `QWidget::event()` is what dispatches to them.
    // Whatever is not dealt with here has to be passed on to it, or painting and input stop.
    bool event(QEvent* event) override;

private:
    void modelChanged(std::optional<QRectF> area);
    void openLabelField();
    void closeLabelField();
    void tickerChanged();
    void showCursor(CanvasModel::Cursor cursor);
    void overlaysMoved();
    void paintFeedback(QPainter& painter, const CanvasMapping& mapping, bool backdrop) const;
    CanvasMapping::Layout layout() const;
    // Whether every pixel of the picture is opaque; worked out once for each picture.
    bool pictureIsOpaque() const;

    // Members are destroyed in reverse order, so the ticker goes before the model. Child widgets
    // go later still, in the QWidget destructor, so their destructors must not reach back into the
    // model or the zoom.
    CanvasModel m_model;
    CanvasZoom m_zoom;
    bool m_fillsScreen = false;
    CanvasInsets m_insets;
    QTimer m_ticker;
    CanvasTextField* m_noteField = nullptr;
    // Resets itself to null when the field is deleted, unlike the raw `m_noteField` and
    // `m_drawingBar`, which would be left dangling.
    QPointer<CanvasTextField> m_labelField;
    CanvasDrawingBar* m_drawingBar = nullptr;
    bool m_scanning = false;
    mutable std::optional<QSizeF> m_canvasSize; // see paintEvent
    // Identifies the picture that `m_opaque` was worked out for, so the flag means nothing for
    // another one. Both are mutable because `pictureIsOpaque()` is const.
    mutable qint64 m_opaqueKey = 0;
    mutable bool m_opaque = false;
};

} // namespace ombrel
