/*
 * Keeps two stacks of whole snapshots and moves states between them; the caller passes in its
 * current state and applies the one it gets back.
 */
#include "markup/canvas/CanvasUndo.h"

#include <map>
#include <tuple>

namespace ombrel {

void CanvasUndo::remember(Snapshot before)
{
    m_undo.push_back(std::move(before));
    // The undone states do not follow from the change now being made.
    m_redo.clear();
}

std::optional<CanvasUndo::Snapshot> CanvasUndo::undo(Snapshot current)
{
    if (m_undo.empty())
        return std::nullopt;
    Snapshot taken = std::move(m_undo.back());
    m_undo.pop_back();
    m_redo.push_back(std::move(current));
    return taken;
}

std::optional<CanvasUndo::Snapshot> CanvasUndo::redo(Snapshot current)
{
    if (m_redo.empty())
        return std::nullopt;
    Snapshot taken = std::move(m_redo.back());
    m_redo.pop_back();
    m_undo.push_back(std::move(current));
    return taken;
}

// Matches by exact rectangle. A snapshot box with no box now at the same place and size, because
// it was moved or removed, comes back with the snapshot's own note.
std::vector<Markup::Box> CanvasUndo::boxesKeepingNotes(
    const std::vector<Markup::Box>& restored, const std::vector<Markup::Box>& current)
{
    using Key = std::tuple<double, double, double, double>;
    auto key = [](const QRectF& r) { return Key {r.x(), r.y(), r.width(), r.height()}; };
    std::map<Key, QString> notes;
    for (const auto& box : current)
        notes.emplace(key(box.rect), box.note); // emplace keeps the first of equal rectangles
    std::vector<Markup::Box> result = restored;
    for (auto& box : result) {
        if (auto found = notes.find(key(box.rect)); found != notes.end())
            box.note = found->second;
    }
    return result;
}

} // namespace ombrel
