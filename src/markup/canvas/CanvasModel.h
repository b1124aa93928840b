#pragma once

#include "markup/Markup.h"
#include "markup/canvas/CanvasUndo.h"
#include "reading/ScreenElement.h"

#include <QPointF>
#include <QRectF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

class CanvasTool;

// Everything a canvas knows and does, without a window: the page's marks, the selection, the
// tools and the pointer, undo and redo, the label being typed and the appear animations. The
// canvas widget forwards its events here and paints what this holds; tests drive it directly.
class CanvasModel {
public:
    enum class Tool { mark, select, hide, crop, arrow, text };
    enum class Cursor { crosshair, openHand, closedHand, resizeLeftRight, resizeUpDown };

    static constexpr double drawInTime = 0.42; // seconds a new mark takes to grow in
    static constexpr double staggerTime = 0.035; // between boxes added together
    static constexpr double lightTime = 1.4; // seconds found places stay lit

    explicit CanvasModel(Markup markup);
    ~CanvasModel();
    CanvasModel(const CanvasModel&) = delete;
    CanvasModel& operator=(const CanvasModel&) = delete;

    // --- the outside world, replaceable in tests
    // Monotonic seconds for the animations; the kit's motion clock unless replaced.
    std::function<double()> clock;
    // The desktop's reduce-motion setting: when it holds, marks appear at once and nothing
    // lights.
    std::function<bool()> isStill;

    // --- callbacks
    std::function<void()> onSelect; // after the selection or the marks changed
    std::function<void()> onCrop; // after a crop was set
    // Something shown changed. `area` is the picture area to repaint, nullopt for everything.
    std::function<void(std::optional<QRectF> area)> onChange;
    std::function<void()> onLabelOpened; // a label field should appear (see `label()`)
    std::function<void()> onLabelClosed; // the label field should go
    std::function<void()> onTicker; // the animation ticker started or stopped

    // --- the marks
    const Markup& markup() const { return m_markup; }
    void setMarkup(Markup markup);
    // Changes the marks in place for what the canvas does not own (notes, papers, comment,
    // links); not an undo step.
    void updateMarkup(const std::function<void(Markup&)>& change);

    // --- editing operations; each change is one undo step
    void add(const std::vector<Markup::Box>& boxes);
    void add(const Markup::Drawing& drawing);
    void remove(int boxIndex);
    void organise();
    void setCrop(const QRectF& rect);
    void clearMarks();
    void applyColor(const QColor& color); // not an undo step
    // Tints the selected drawing (preferred) or highlight box and names what was tinted.
    std::optional<QString> tintSelection(const std::optional<QString>& name);
    void removeSelectedDrawing();

    void undo();
    void redo();
    bool canUndo() const { return m_undo.canUndo(); }
    bool canRedo() const { return m_undo.canRedo(); }
    int undoCount() const { return m_undo.undoCount(); }

    // --- selection and view state
    std::optional<int> selected() const { return m_selected; }
    // Every assignment, also of the same value, repaints and calls `onSelect`.
    void setSelected(std::optional<int> index);
    std::optional<int> selectedDrawing() const { return m_selectedDrawing; }
    void setSelectedDrawing(std::optional<int> index);
    // The selection as checked against the current marks.
    std::optional<int> validSelected() const;
    std::optional<int> validSelectedDrawing() const;
    std::optional<QString> selectionName() const;

    Tool tool() const { return m_tool; }
    void setTool(Tool tool) { m_tool = tool; }
    bool hideMode() const { return m_tool == Tool::hide; }
    void setHideMode(bool on) { m_tool = on ? Tool::hide : Tool::mark; }

    std::optional<int> haloBox() const { return m_haloBox; }
    void setHaloBox(std::optional<int> index);
    std::optional<int> editingNote() const { return m_editingNote; }
    // Returns whether it really changed, so the widget re-lays out the note field only then.
    bool setEditingNote(std::optional<int> index);

    const std::vector<ScreenElement>& elements() const { return m_elements; }
    void setElements(std::vector<ScreenElement> elements);
    const std::optional<ScreenElement>& hoveredElement() const { return m_hovered; }

    // --- the pointer; points are picture pixels, `scale` view points per pixel
    Cursor pointerMoved(QPointF point, double scale);
    void pointerExited();
    void press(QPointF point, double scale, int clickCount = 1);
    void drag(QPointF point, double scale);
    // Returns the cursor to show afterwards.
    Cursor release(QPointF point, double scale);
    Cursor cursorAt(QPointF point, double scale) const;
    // The drawing a context menu at the point is for; selects it.
    std::optional<int> drawingForMenu(QPointF point, double scale);

    const std::optional<QRectF>& liveBox() const { return m_liveBox; }
    struct LiveArrow {
        QPointF from;
        QPointF to;
    };
    const std::optional<LiveArrow>& liveArrow() const { return m_liveArrow; }
    bool isPressed() const { return m_dragStart.has_value(); }
    // The closed hand while a drawing is held or a box is being moved.
    bool isHolding() const { return m_drawingDrag || (m_boxDrag && m_boxDrag->moved); }
    // The picture area the current press changes (live box or arrow, a dragged box with its
    // badge and note, a dragged drawing), so a drag repaints only that.
    std::optional<QRectF> pressExtent(double scale) const;

    // --- the label field
    struct Label {
        QPointF spot; // picture point of the field's top-left corner
        QString text; // what is typed
        std::optional<int> editingWords; // the drawing whose words are changed; none: new label
    };
    const std::optional<Label>& label() const { return m_label; }
    void beginLabel(QPointF point);
    void editWords(int drawingIndex);
    void setLabelText(const QString& text);
    void finishLabel();
    // Escape: leaves the label field with the words typed in it kept, as Return does (typed
    // words are never thrown away by a key meant to leave the field). False when no label field
    // is open, so the key goes on.
    bool leaveLabel();

    // --- animation
    void light(const std::vector<QRectF>& rects);
    void finishMotion();
    // One ticker step; returns whether anything still moves.
    bool step();
    bool tickerRunning() const { return m_ticking; }
    const std::vector<QRectF>& litRects() const { return m_litRects; }
    double litStart() const { return m_litStart; }
    double now() const { return clock(); }
    static double growProgress(double elapsed);

    // The markup as shown right now: with the live box or arrow appended so the preview is
    // painted exactly like the mark it will become.
    Markup shownMarkup() const;

private:
    friend class CanvasTool;
    friend class BoxTool;
    friend class CropTool;
    friend class SelectTool;
    friend class ArrowTool;
    friend class TextTool;

    struct BoxDrag {
        int index = 0;
        BoxEdges edges;
        QRectF startRect;
        bool moved = false;
    };
    struct DrawingDrag {
        int index = 0;
        Markup::Drawing original;
        bool moved = false;
    };

    CanvasTool& currentTool() const;
    void remember();
    void restore(const CanvasUndo::Snapshot& snapshot);
    CanvasUndo::Snapshot snapshot() const;
    void changed(std::optional<QRectF> area = std::nullopt);
    void changedDuringPress(double scale);
    void animate();
    void stopTicker();
    std::optional<int> lastHighlightBox() const;
    std::optional<int> movableBox(QPointF point) const;
    bool boxIsHighlight(std::optional<int> index) const;
    bool startBoxDrag(QPointF point, double scale);
    void openLabel(Label label);
    void clickAt(QPointF point);
    Markup::Box newBox(const QRectF& rect, bool hides) const;
    QRectF boxExtent(const Markup& markup, int index) const;

    Markup m_markup;
    std::optional<int> m_selected;
    Tool m_tool = Tool::mark;
    std::vector<ScreenElement> m_elements;
    std::optional<ScreenElement> m_hovered;
    CanvasUndo m_undo;
    std::optional<QPointF> m_dragStart;
    std::optional<QRectF> m_liveBox;
    std::optional<BoxDrag> m_boxDrag;
    std::map<int, double> m_growing;
    std::map<int, double> m_drawingsGrowing;
    std::vector<QRectF> m_litRects;
    double m_litStart = 0;
    bool m_ticking = false;
    std::optional<int> m_editingNote;
    std::optional<int> m_draggingNote;
    QPointF m_noteGrabOffset;
    std::optional<LiveArrow> m_liveArrow;
    std::optional<int> m_haloBox;
    std::optional<int> m_selectedDrawing;
    std::optional<DrawingDrag> m_drawingDrag;
    std::optional<Label> m_label;
    double m_pressScale = 1;
    QHash<int, QRectF> m_pressNoteFrames; // where the notes were at the last press update
    // What the press's moving marks covered after its last step (before the first step: where
    // they lay when pressed). Each step repaints this and what they cover now.
    std::optional<QRectF> m_stepExtent;
    std::vector<std::unique_ptr<CanvasTool>> m_tools;
};

} // namespace ombrel
