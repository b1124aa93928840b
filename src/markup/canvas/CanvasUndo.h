#pragma once

#include "markup/Markup.h"

#include <QRectF>

#include <optional>
#include <vector>

namespace ombrel {

// Unlimited undo and redo of a canvas. A step is a snapshot of the boxes, the crop and the
// drawings taken before a change; the comment, page links and colour are not part of it.
class CanvasUndo {
public:
    struct Snapshot {
        std::vector<Markup::Box> boxes;
        std::optional<QRectF> crop;
        std::vector<Markup::Drawing> drawings;
    };

    // Records the state before a change; any new step empties the redo stack.
    void remember(Snapshot before);
    // Each returns the snapshot to restore, after pushing `current` onto the other stack;
    // nullopt (and nothing changes) when there is nothing to undo or redo.
    std::optional<Snapshot> undo(Snapshot current);
    std::optional<Snapshot> redo(Snapshot current);

    bool canUndo() const { return !m_undo.empty(); }
    bool canRedo() const { return !m_redo.empty(); }
    int undoCount() const { return int(m_undo.size()); }

    // The boxes to restore: the snapshot's boxes, but a box whose rectangle is unchanged keeps
    // the note it has now, so notes typed since the step survive undo and redo.
    static std::vector<Markup::Box> boxesKeepingNotes(
        const std::vector<Markup::Box>& restored, const std::vector<Markup::Box>& current);

private:
    std::vector<Snapshot> m_undo;
    std::vector<Snapshot> m_redo;
};

} // namespace ombrel
