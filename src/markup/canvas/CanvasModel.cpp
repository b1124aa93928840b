/*
 * Holds the markup being edited and turns presses, drags, releases and commands into changes to
 * it. A press picks one target, in the order drawing, note, then current tool; drag() moves that
 * target and release() settles the selection and clears the press state. Edits that can be undone
 * call remember() before they touch the markup. Changes are announced through onChange and
 * onSelect, while animations run by repeated calls to step() until it returns false. Unfinished
 * shapes stay outside the stored markup and are added only to the copy that shownMarkup() returns.
 */
#include "markup/canvas/CanvasModel.h"

#include "kit/OMMotion.h"
#include "markup/MarkupNotes.h"
#include "markup/canvas/CanvasHitTest.h"
#include "markup/canvas/CanvasTool.h"
#include "reading/ElementMap.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace {

// Stored indexes are not adjusted when marks are removed, so they are checked here before use. An
// empty index is out of range.
template <typename List> bool inRange(const std::optional<int>& index, const List& list)
{
    return index && *index >= 0 && *index < int(list.size());
}

} // namespace

CanvasModel::CanvasModel(Markup markup)
    : clock([] { return OMMotion::now(); })
    , isStill([] { return OMMotion::isStill(); })
    , m_markup(std::move(markup))
{
    // currentTool() indexes this list with the numeric value of m_tool, so the order here must
    // match the order of Tool.
    m_tools.push_back(std::make_unique<BoxTool>(false)); // mark
    m_tools.push_back(std::make_unique<SelectTool>());
    m_tools.push_back(std::make_unique<BoxTool>(true)); // hide
    m_tools.push_back(std::make_unique<CropTool>());
    m_tools.push_back(std::make_unique<ArrowTool>());
    m_tools.push_back(std::make_unique<TextTool>());
}

CanvasModel::~CanvasModel() = default;

CanvasTool& CanvasModel::currentTool() const
{
    return *m_tools[size_t(m_tool)];
}

void CanvasModel::changed(std::optional<QRectF> area)
{
    if (onChange)
        onChange(area);
}

void CanvasModel::setMarkup(Markup markup)
{
    m_markup = std::move(markup);
    changed();
}

void CanvasModel::updateMarkup(const std::function<void(Markup&)>& change)
{
    change(m_markup);
    changed();
}

// ---- undo

CanvasUndo::Snapshot CanvasModel::snapshot() const
{
    // Covers boxes, crop and drawings only. The colour set by applyColor() is not part of it, so
    // undo leaves the colour alone.
    return {std::vector<Markup::Box>(m_markup.boxes.begin(), m_markup.boxes.end()), m_markup.crop,
        std::vector<Markup::Drawing>(m_markup.drawings.begin(), m_markup.drawings.end())};
}

// Must run before the change it guards, because it records the markup as it is now.
void CanvasModel::remember()
{
    m_undo.remember(snapshot());
}

void CanvasModel::restore(const CanvasUndo::Snapshot& s)
{
    const std::vector<Markup::Box> current(m_markup.boxes.begin(), m_markup.boxes.end());
    const auto boxes = CanvasUndo::boxesKeepingNotes(s.boxes, current);
    m_markup.boxes = decltype(m_markup.boxes)(boxes.begin(), boxes.end());
    m_markup.crop = s.crop;
    m_markup.drawings = decltype(m_markup.drawings)(s.drawings.begin(), s.drawings.end());
    // Restored marks are shown fully at once.
    m_growing.clear();
    m_drawingsGrowing.clear();
    m_markup.growth.clear();
    m_markup.drawingGrowth.clear();
    // The snapshot holds no selection, and the old index may name another box in the restored
    // list.
    m_selected = lastHighlightBox();
    changed();
    if (onSelect)
        onSelect();
}

void CanvasModel::undo()
{
    // The present state goes along with the request; when no snapshot comes back, nothing changes.
    if (auto s = m_undo.undo(snapshot()))
        restore(*s);
}

void CanvasModel::redo()
{
    if (auto s = m_undo.redo(snapshot()))
        restore(*s);
}

// ---- editing operations

void CanvasModel::add(const std::vector<Markup::Box>& boxes)
{
    // Leaving before remember() keeps an empty list from adding an undo step.
    if (boxes.empty())
        return;
    remember();
    // The index of the first new box. With three boxes present and two added, entries 3 and 4
    // start growing at t and t + staggerTime.
    const int n = int(m_markup.boxes.size());
    for (const auto& box : boxes)
        m_markup.boxes.push_back(box);
    if (!isStill()) {
        const double t = now();
        for (int k = 0; k < int(boxes.size()); ++k)
            m_growing[n + k] = t + staggerTime * k;
        for (const auto& [index, start] : m_growing)
            m_markup.growth[index] = 0;
        animate();
    }
    // If the last new box is a highlight, lastHighlightBox() finds exactly that one; a hiding box
    // ends the selection instead.
    m_selected = boxes.back().hides ? std::nullopt : lastHighlightBox();
    changed();
    if (onSelect)
        onSelect();
}

void CanvasModel::add(const Markup::Drawing& drawing)
{
    remember();
    m_markup.drawings.push_back(drawing);
    if (!isStill()) {
        // Drawings have their own growth tables, keyed by their index in the drawings list and
        // kept apart from those of the boxes.
        const int last = int(m_markup.drawings.size()) - 1;
        m_drawingsGrowing[last] = now();
        m_markup.drawingGrowth[last] = 0;
        animate();
    }
    changed();
    if (onSelect)
        onSelect();
}

void CanvasModel::remove(int index)
{
    if (index < 0 || index >= int(m_markup.boxes.size()))
        return;
    remember();
    m_markup.boxes.erase(m_markup.boxes.begin() + index);
    // Boxes after the removed one move down by one, so the old index could name a different box.
    m_selected = lastHighlightBox();
    changed();
    if (onSelect)
        onSelect();
}

void CanvasModel::organise()
{
    if (m_markup.boxes.empty())
        return;
    remember();
    m_markup.boxes = m_markup.organisedBoxes();
    // The selected index referred to the list before it was replaced.
    m_selected.reset();
    changed();
    if (onSelect)
        onSelect();
}

void CanvasModel::setCrop(const QRectF& rect)
{
    remember();
    m_markup.crop = rect;
    // Setting a crop ends the use of the crop tool, so the next press marks again.
    m_tool = Tool::mark;
    changed();
    if (onCrop)
        onCrop();
    if (onSelect)
        onSelect();
}

void CanvasModel::clearMarks()
{
    if (m_markup.boxes.empty() && m_markup.drawings.empty())
        return;
    // Only boxes and drawings go; the crop stays.
    remember();
    m_markup.boxes.clear();
    m_markup.drawings.clear();
    m_selected.reset();
    m_selectedDrawing.reset();
    changed();
    if (onSelect)
        onSelect();
}

void CanvasModel::applyColor(const QColor& color)
{
    m_markup.color = color;
    changed();
}

std::optional<QString> CanvasModel::tintSelection(const std::optional<QString>& name)
{
    // A selected drawing takes precedence over a selected box. The returned words name what was
    // tinted, such as "mark 2", and nothing comes back when no drawing or highlight box is
    // selected.
    if (const auto d = validSelectedDrawing()) {
        remember();
        auto& drawing = m_markup.drawings[*d];
        drawing.tint = name;
        changed();
        return drawing.kind == Markup::Drawing::Kind::arrow ? QStringLiteral("arrow")
                                                            : QStringLiteral("label");
    }
    if (boxIsHighlight(m_selected)) {
        remember();
        m_markup.boxes[*m_selected].tint = name;
        changed();
        return QStringLiteral("mark ") + QString::number(m_markup.number(*m_selected));
    }
    return std::nullopt;
}

void CanvasModel::removeSelectedDrawing()
{
    const auto d = validSelectedDrawing();
    if (!d)
        return;
    // The index was checked first, so a call without a selected drawing leaves no undo step.
    remember();
    m_markup.drawings.erase(m_markup.drawings.begin() + *d);
    m_selectedDrawing.reset();
    changed();
    if (onSelect)
        onSelect();
}

// ---- selection

void CanvasModel::setSelected(std::optional<int> index)
{
    m_selected = index;
    changed();
    if (onSelect)
        onSelect();
}

void CanvasModel::setSelectedDrawing(std::optional<int> index)
{
    // Unlike setSelected(), this does not call onSelect.
    m_selectedDrawing = index;
    changed();
}

std::optional<int> CanvasModel::validSelected() const
{
    return inRange(m_selected, m_markup.boxes) ? m_selected : std::nullopt;
}

std::optional<int> CanvasModel::validSelectedDrawing() const
{
    return inRange(m_selectedDrawing, m_markup.drawings) ? m_selectedDrawing : std::nullopt;
}

bool CanvasModel::boxIsHighlight(std::optional<int> index) const
{
    // The range test comes first, so an empty or outdated index gives false and the list is not
    // read. Callers may dereference the index once this is true.
    return inRange(index, m_markup.boxes) && !m_markup.boxes[*index].hides;
}

std::optional<QString> CanvasModel::selectionName() const
{
    if (const auto d = validSelectedDrawing()) {
        return m_markup.drawings[*d].kind == Markup::Drawing::Kind::arrow
            ? QStringLiteral("This arrow")
            : QStringLiteral("This label");
    }
    if (boxIsHighlight(m_selected))
        return QStringLiteral("Mark ") + QString::number(m_markup.number(*m_selected));
    return std::nullopt;
}

std::optional<int> CanvasModel::lastHighlightBox() const
{
    for (int i = int(m_markup.boxes.size()) - 1; i >= 0; --i) {
        if (!m_markup.boxes[i].hides)
            return i;
    }
    return std::nullopt;
}

void CanvasModel::setHaloBox(std::optional<int> index)
{
    // An unchanged index causes no repaint.
    if (index == m_haloBox)
        return;
    m_haloBox = index;
    changed();
}

bool CanvasModel::setEditingNote(std::optional<int> index)
{
    // The result tells the caller whether the edited note really changed.
    if (index == m_editingNote)
        return false;
    m_editingNote = index;
    changed();
    return true;
}

void CanvasModel::setElements(std::vector<ScreenElement> elements)
{
    m_elements = std::move(elements);
    changed();
}

// ---- pointer

std::optional<int> CanvasModel::movableBox(QPointF p) const
{
    // The selected highlight box can be moved with any tool that asks, even where a smaller box
    // lies over it. Other boxes can be picked up only with the select tool.
    if (boxIsHighlight(m_selected) && CanvasHitTest::contains(m_markup.boxes[*m_selected].rect, p))
        return m_selected;
    if (m_tool == Tool::select)
        return CanvasHitTest::smallestBox(m_markup, p);
    return std::nullopt;
}

CanvasModel::Cursor CanvasModel::cursorAt(QPointF p, double scale) const
{
    // Drawings come first here because press() also tries them before anything else.
    if (CanvasHitTest::drawing(m_markup, p, scale))
        return Cursor::openHand;
    if (inRange(m_selected, m_markup.boxes)) {
        if (const auto edges
            = CanvasHitTest::handleEdges(p, m_markup.boxes[*m_selected].rect, scale)) {
            if (*edges == BoxEdges::left || *edges == BoxEdges::right)
                return Cursor::resizeLeftRight;
            if (*edges == BoxEdges::top || *edges == BoxEdges::bottom)
                return Cursor::resizeUpDown;
            // Two edges at once mean a corner.
            return Cursor::crosshair;
        }
    }
    // A tool that draws the crop does not offer to move the boxes underneath.
    if (currentTool().drawsCrop())
        return Cursor::crosshair;
    if (movableBox(p))
        return Cursor::openHand;
    return Cursor::crosshair;
}

CanvasModel::Cursor CanvasModel::pointerMoved(QPointF p, double scale)
{
    std::optional<ScreenElement> element;
    // Outside the select tool, or over a highlight box, the element stays empty, which also clears
    // an earlier hover.
    if (m_tool == Tool::select && !CanvasHitTest::smallestBox(m_markup, p))
        element = ElementMap::element(p, m_elements);
    // Comparing first avoids a repaint for every pointer move within the same element.
    if (element != m_hovered) {
        m_hovered = element;
        changed();
    }
    return cursorAt(p, scale);
}

void CanvasModel::pointerExited()
{
    m_hovered.reset();
    changed();
}

bool CanvasModel::startBoxDrag(QPointF p, double scale)
{
    if (boxIsHighlight(m_selected)) {
        const QRectF rect = m_markup.boxes[*m_selected].rect;
        // Handles are tried before the box body, since they reach inside the box and a press there
        // would otherwise move it.
        if (const auto edges = CanvasHitTest::handleEdges(p, rect, scale)) {
            // The starting rectangle is kept so that drag() can apply the whole offset to it at
            // each step. The last field turns true once the drag has passed the move threshold.
            m_boxDrag = BoxDrag {*m_selected, *edges, rect, false};
            return true;
        }
    }
    if (const auto m = movableBox(p)) {
        // No edges are set, so the box is dragged as a whole.
        m_boxDrag = BoxDrag {*m, BoxEdges {}, m_markup.boxes[*m].rect, false};
        return true;
    }
    return false;
}

void CanvasModel::changedDuringPress(double scale)
{
    // Where the moving marks were and where they are now: a quick step can carry them clear
    // of their last place.
    const std::optional<QRectF> now = pressExtent(scale);
    std::optional<QRectF> area = now;
    if (m_stepExtent)
        area = area ? area->united(*m_stepExtent) : m_stepExtent;
    m_stepExtent = now;
    // Notes placed automatically may make way for the moving box: repaint every note that
    // moved, where it was and where it is. A note's painting reaches past its frame (shadows,
    // tilt, its connector to the box).
    const Markup shown = shownMarkup();
    const auto frames = shown.noteFrames(m_editingNote);
    const NoteLook look = NoteLook::current();
    auto unite = [&](int index, const QRectF& frame) {
        const QRectF r = marknotes::paintedArea(shown, index, frame, look);
        area = area ? area->united(r) : r;
    };
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        const auto before = m_pressNoteFrames.find(it.key());
        // A note that was not there before has no old place to repaint.
        if (before == m_pressNoteFrames.end()) {
            unite(it.key(), *it);
        } else if (*before != *it) {
            unite(it.key(), *it);
            unite(it.key(), *before);
        }
    }
    for (auto it = m_pressNoteFrames.begin(); it != m_pressNoteFrames.end(); ++it) {
        // A note that has gone since the last step still leaves its old place to repaint.
        if (!frames.contains(it.key()))
            unite(it.key(), *it);
    }
    // The next step compares with this one, not with the start of the press, so each area covers a
    // single step.
    m_pressNoteFrames = frames;
    changed(area);
}

void CanvasModel::press(QPointF p, double scale, int clickCount)
{
    m_dragStart = p;
    m_pressScale = scale;
    // The first drag step compares against these frames to find the notes that moved.
    m_pressNoteFrames = m_markup.noteFrames(m_editingNote);
    m_stepExtent.reset();
    // While a label field is open, drawings are passed over and the press goes on to notes and the
    // tool.
    if (!m_label) {
        if (const auto i = CanvasHitTest::drawing(m_markup, p, scale)) {
            m_selectedDrawing = i;
            // Picking a drawing drops the box selection.
            m_selected.reset();
            changed();
            if (onSelect)
                onSelect();
            // A double click opens the words and starts no drag.
            if (clickCount == 2)
                editWords(*i);
            else
                m_drawingDrag = DrawingDrag {*i, m_markup.drawings[*i], false};
            return;
        }
    }
    if (m_selectedDrawing) {
        m_selectedDrawing.reset();
        changed();
    }
    m_draggingNote = m_markup.note(p, m_editingNote);
    if (m_draggingNote) {
        const auto frames = m_markup.noteFrames(m_editingNote);
        // Keeps the note from jumping to the pointer. A note at (100, 50) grabbed at (110, 60) has
        // offset (10, 10), so a drag to (150, 90) puts it at (140, 80).
        if (const auto frame = frames.find(*m_draggingNote); frame != frames.end())
            m_noteGrabOffset = p - frame->topLeft();
        return;
    }
    currentTool().press(*this, p);
}

void CanvasModel::drag(QPointF p, double scale)
{
    // Before the first step moves anything: what the press's marks cover where they lie.
    if (!m_stepExtent)
        m_stepExtent = pressExtent(scale);
    if (m_drawingDrag && m_dragStart
        && inRange(std::optional(m_drawingDrag->index), m_markup.drawings)) {
        const QPointF delta = p - *m_dragStart;
        if (!m_drawingDrag->moved) {
            // The offset is in picture pixels and the threshold in view points, hence the factor:
            // 8 pixels at scale 0.5 are 4 points, which exceeds 3.
            if (std::hypot(delta.x(), delta.y()) * scale <= CanvasHitTest::moveThreshold)
                return;
            // Runs once, at the first real movement, so a whole drag is one undo step and a plain
            // click adds none.
            remember();
            m_drawingDrag->moved = true;
        }
        // Each step starts from the drawing as it was at the press, because delta is the whole
        // distance since then. Adding it to the current position would count earlier steps twice.
        auto moved = m_drawingDrag->original;
        moved.start += delta;
        moved.end += delta;
        m_markup.drawings[m_drawingDrag->index] = moved;
        changedDuringPress(scale);
        return;
    }
    if (m_draggingNote && inRange(m_draggingNote, m_markup.boxes)) {
        m_markup.boxes[*m_draggingNote].notePosition = p - m_noteGrabOffset;
        changedDuringPress(scale);
        return;
    }
    if (m_boxDrag && m_dragStart && inRange(std::optional(m_boxDrag->index), m_markup.boxes)) {
        const QPointF delta = p - *m_dragStart;
        if (!m_boxDrag->moved) {
            if (std::hypot(delta.x(), delta.y()) * scale <= CanvasHitTest::moveThreshold)
                return;
            remember();
            m_boxDrag->moved = true;
        }
        // The bounds passed on are those of the whole picture, even when a crop is set.
        const QSizeF size = m_markup.imageSize();
        m_markup.boxes[m_boxDrag->index].rect = BoxEdges::apply(m_boxDrag->edges,
            m_boxDrag->startRect, delta.x(), delta.y(), QRectF(QPointF(0, 0), size), 12);
        changedDuringPress(scale);
        return;
    }
    if (m_dragStart) {
        currentTool().drag(*this, *m_dragStart, p);
        changedDuringPress(scale);
    }
}

CanvasModel::Cursor CanvasModel::release(QPointF p, double scale)
{
    Cursor cursor = Cursor::crosshair;
    // Drops all state of the press. Every path through release() must run it, or the next drag
    // would go on with an old target.
    auto clearPress = [this] {
        m_dragStart.reset();
        m_liveBox.reset();
        m_liveArrow.reset();
        m_draggingNote.reset();
        m_boxDrag.reset();
        m_drawingDrag.reset();
        m_stepExtent.reset();
        changed();
    };

    // The branches run from the most specific target to a plain click, and the first match wins.
    // The tool is asked before notes and boxes, and returns true when it has handled the release.
    if (m_drawingDrag) {
        cursor = cursorAt(p, scale);
    } else if (currentTool().release(*this, scale)) {
        // the text and arrow tools deal with their own releases
    } else if (m_draggingNote) {
        m_selected = m_draggingNote;
        changed();
        if (onSelect)
            onSelect();
    } else if (m_boxDrag && m_boxDrag->moved) {
        m_selected = m_boxDrag->index;
        changed();
        if (onSelect)
            onSelect();
        // Clear first, so the cursor looks at the box where it now lies.
        clearPress();
        return cursorAt(p, scale);
    } else if (m_liveBox && m_liveBox->width() > CanvasHitTest::smallestBoxSide
        && m_liveBox->height() > CanvasHitTest::smallestBoxSide) {
        const QRectF rect = *m_liveBox;
        // The preview must go before the real box is added, or shownMarkup() would contain both.
        m_liveBox.reset();
        currentTool().finishBox(*this, rect);
    } else if (m_dragStart) {
        // Also reached by a box press that never passed the move threshold and by a live box of 8
        // pixels or less on a side. Both count as a click at the point where the press began.
        clickAt(*m_dragStart);
    }
    clearPress();
    return cursor;
}

void CanvasModel::clickAt(QPointF start)
{
    if (const auto i = CanvasHitTest::smallestBox(m_markup, start)) {
        // A box under the point wins; only otherwise may the tool act. If the tool returns true,
        // the selection is left to it and no notice is sent from here.
        m_selected = i;
    } else if (currentTool().clickOnNothing(*this, start)) {
        return;
    } else {
        m_selected.reset();
    }
    changed();
    if (onSelect)
        onSelect();
}

std::optional<int> CanvasModel::drawingForMenu(QPointF p, double scale)
{
    const auto i = CanvasHitTest::drawing(m_markup, p, scale);
    // A miss leaves the present selection alone.
    if (i)
        setSelectedDrawing(i);
    return i;
}

Markup::Box CanvasModel::newBox(const QRectF& rect, bool hides) const
{
    Markup::Box box;
    box.rect = rect;
    box.hides = hides;
    box.paper = NotePaper::current();
    return box;
}

Markup CanvasModel::shownMarkup() const
{
    // Works on a copy, so an unfinished box or arrow reaches neither the stored markup nor an undo
    // snapshot.
    Markup shown = m_markup;
    // With other tools, such as the crop tool, the live box is not a mark and stays out of the
    // copy.
    if (m_liveBox && (m_tool == Tool::mark || m_tool == Tool::hide))
        shown.boxes.push_back(newBox(*m_liveBox, m_tool == Tool::hide));
    if (m_liveArrow) {
        Markup::Drawing arrow;
        arrow.kind = Markup::Drawing::Kind::arrow;
        arrow.start = m_liveArrow->from;
        arrow.end = m_liveArrow->to;
        shown.drawings.push_back(arrow);
    }
    return shown;
}

QRectF CanvasModel::boxExtent(const Markup& markup, int index) const
{
    const QRectF rect = markup.boxes[index].rect;
    // The kept width sets the outline: 2800 pixels give 2 * 2 * 3 = 12, and narrow pictures stop
    // at 2 * 1.5 * 3 = 9.
    const double width = markup.keptRect().width();
    // The outline is at most twice its widest setting; the badge's pop overshoots by 18 %.
    const double outline = 2 * std::max(width / 1400, 1.5) * 3;
    const QRectF badge = markup.badgeRect(rect);
    // The overshoot is shared by two sides, 9 % each: a badge 40 pixels wide gains 3.6 on either
    // side.
    const double pop = 0.09 * badge.width();
    QRectF extent = rect.adjusted(-outline, -outline, outline, outline)
                        .united(badge.adjusted(-pop, -pop, pop, pop));
    const auto frames = markup.noteFrames(m_editingNote);
    if (const auto note = frames.find(index); note != frames.end())
        extent = extent.united(marknotes::paintedArea(markup, index, *note, NoteLook::current()));
    return extent;
}

std::optional<QRectF> CanvasModel::pressExtent(double scale) const
{
    std::optional<QRectF> extent;
    auto unite = [&](const QRectF& r) { extent = extent ? extent->united(r) : r; };
    // A kept width of 1600 pixels gives a reach of 6 * 5 * 3 = 90; up to 1280 pixels the floor of
    // 4 applies and gives 72.
    const double width = m_markup.keptRect().width();
    // An arrow's head reaches at most 4.2 line widths beyond its line, with a shadow.
    const double arrowReach = 6 * std::max(width / 320, 4.0) * 3;
    const double points = 16 / std::max(0.001, scale); // handles and outlines in view points

    if (m_liveBox) {
        if (m_tool == Tool::mark || m_tool == Tool::hide) {
            const Markup shown = shownMarkup();
            // shownMarkup() appends the live box, so it is the last one in the copy.
            unite(boxExtent(shown, int(shown.boxes.size()) - 1));
        } else {
            const double line = std::max(m_markup.imageSize().width() / 800, 3.0);
            unite(m_liveBox->adjusted(-line, -line, line, line));
        }
    }
    if (m_liveArrow) {
        const QRectF line = QRectF(m_liveArrow->from, m_liveArrow->to).normalized();
        unite(line.adjusted(-arrowReach, -arrowReach, arrowReach, arrowReach));
    }
    if (m_boxDrag && inRange(std::optional(m_boxDrag->index), m_markup.boxes))
        unite(boxExtent(m_markup, m_boxDrag->index));
    if (m_draggingNote && inRange(m_draggingNote, m_markup.boxes))
        unite(boxExtent(m_markup, *m_draggingNote));
    if (m_drawingDrag && inRange(std::optional(m_drawingDrag->index), m_markup.drawings)) {
        const auto& d = m_markup.drawings[m_drawingDrag->index];
        QRectF r
            = CanvasHitTest::lineRect(d).adjusted(-arrowReach, -arrowReach, arrowReach, arrowReach);
        if (const auto words = m_markup.wordsRect(d))
            r = r.united(*words);
        unite(r);
    }
    // Stays empty when the press moves nothing; otherwise 16 view points are added on each side,
    // which is 32 pixels at scale 0.5.
    if (extent)
        extent = extent->adjusted(-points, -points, points, points);
    return extent;
}

// ---- the label field

void CanvasModel::beginLabel(QPointF point)
{
    // No drawing index means the words will become a new label.
    openLabel(Label {point, QString(), std::nullopt});
}

void CanvasModel::openLabel(Label label)
{
    // A label still being typed is applied first.
    finishLabel();
    m_label = std::move(label);
    changed();
    if (onLabelOpened)
        onLabelOpened();
}

void CanvasModel::editWords(int index)
{
    if (index < 0 || index >= int(m_markup.drawings.size()))
        return;
    const auto drawing = m_markup.drawings[index];
    const auto words = m_markup.wordsRect(drawing);
    // The field opens over the existing words, or at the place words would take when the drawing
    // has none.
    openLabel(
        Label {words ? words->topLeft() : m_markup.wordsOrigin(drawing), drawing.text, index});
}

void CanvasModel::setLabelText(const QString& text)
{
    // Only the open field is updated; the markup waits for finishLabel().
    if (m_label)
        m_label->text = text;
}

void CanvasModel::finishLabel()
{
    if (!m_label)
        return;
    const Label label = *m_label;
    // The label is copied and cleared before the callback, so a call back into finishLabel()
    // returns at once and the words are not applied twice.
    m_label.reset();
    if (onLabelClosed)
        onLabelClosed();
    const QString words = label.text.trimmed();
    // Without a valid index the words become a new label. Blank input is dropped and adds no undo
    // step.
    if (!inRange(label.editingWords, m_markup.drawings)) {
        if (!words.isEmpty()) {
            Markup::Drawing drawing;
            drawing.kind = Markup::Drawing::Kind::text;
            drawing.start = label.spot;
            // A label has no line, so both ends lie on the same spot.
            drawing.end = label.spot;
            drawing.text = words;
            add(drawing);
        }
    } else {
        const int e = *label.editingWords;
        // Unchanged words add no undo step.
        if (words != m_markup.drawings[e].text) {
            remember();
            // Emptying a label removes it, while an arrow stays and only loses its words.
            if (words.isEmpty() && m_markup.drawings[e].kind == Markup::Drawing::Kind::text) {
                m_markup.drawings.erase(m_markup.drawings.begin() + e);
                m_selectedDrawing.reset();
            } else {
                m_markup.drawings[e].text = words;
            }
        }
    }
    changed();
}

bool CanvasModel::leaveLabel()
{
    // The result tells the caller whether a label was open.
    if (!m_label)
        return false;
    finishLabel();
    return true;
}

// ---- animation

double CanvasModel::growProgress(double elapsed)
{
    // Starts fast and slows towards the end: halfway through, the result is 1 - 0.5 * 0.5 * 0.5 =
    // 0.875. A box whose staggered start is still ahead has a negative time and stays at 0.
    const double t = elapsed / drawInTime;
    if (t <= 0)
        return 0;
    const double rest = 1 - std::min(t, 1.0);
    return 1 - rest * rest * rest;
}

void CanvasModel::animate()
{
    if (m_ticking)
        return;
    // The flag is set before the callback, so a listener that reads it sees the new state. The
    // guard above limits the callback to real starts; stopTicker() does the same for stops.
    m_ticking = true;
    if (onTicker)
        onTicker();
}

void CanvasModel::stopTicker()
{
    if (!m_ticking)
        return;
    m_ticking = false;
    if (onTicker)
        onTicker();
}

bool CanvasModel::step()
{
    // One time for the whole step keeps all marks in pace.
    const double t = now();
    auto prune = [t](std::map<int, double>& table, int count) {
        for (auto it = table.begin(); it != table.end();) {
            // Drops entries that have finished or whose index is past the end of the list. Boxes
            // still waiting for their start have a negative elapsed time and stay.
            if (it->first < 0 || it->first >= count || t - it->second >= drawInTime)
                it = table.erase(it);
            else
                ++it;
        }
    };
    prune(m_growing, int(m_markup.boxes.size()));
    prune(m_drawingsGrowing, int(m_markup.drawings.size()));
    // Rebuilt from the start times at every step, so a finished mark has no entry left.
    m_markup.growth.clear();
    for (const auto& [index, start] : m_growing)
        m_markup.growth[index] = growProgress(t - start);
    m_markup.drawingGrowth.clear();
    for (const auto& [index, start] : m_drawingsGrowing)
        m_markup.drawingGrowth[index] = growProgress(t - start);
    if (!m_litRects.empty() && t - m_litStart > lightTime)
        m_litRects.clear();
    changed();
    // The ticker stops only when boxes, drawings and lit areas are all done. The last change has
    // been announced by then, so the final state gets painted.
    if (m_growing.empty() && m_drawingsGrowing.empty() && m_litRects.empty()) {
        stopTicker();
        return false;
    }
    return true;
}

void CanvasModel::light(const std::vector<QRectF>& rects)
{
    if (isStill() || rects.empty())
        return;
    // A new call replaces the earlier areas and restarts their time.
    m_litRects = rects;
    m_litStart = now();
    animate();
}

void CanvasModel::finishMotion()
{
    m_growing.clear();
    m_drawingsGrowing.clear();
    // With no growth entries left, the marks show at full size at once. The start times go too, or
    // the next step() would bring the growth back.
    m_markup.growth.clear();
    m_markup.drawingGrowth.clear();
    m_litRects.clear();
    stopTicker();
    changed();
}

} // namespace ombrel
