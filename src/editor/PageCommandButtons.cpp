/*
 * Makes the command buttons lazily and connects each to one callback of the Actions given at
 * construction. The public getters differ only in symbol, tip, danger colour and callback, and all
 * go through make(), which fills the button's slot once and afterwards returns what it holds.
 */
#include "editor/PageCommandButtons.h"

#include "kit/ActionButton.h"

namespace ombrel {

PageCommandButtons::PageCommandButtons(QWidget* home, Actions actions)
    : m_home(home)
    , m_actions(std::move(actions))
{
}

// The slot is a QPointer, so it turns null when its button is deleted and the next call makes a
// new one. While the button lives, the other arguments are ignored.
ActionButton* PageCommandButtons::make(QPointer<ActionButton>& slot, const QString& symbol,
    const QString& tip, bool danger, std::function<void()> Actions::*action)
{
    if (slot)
        return slot;
    slot = new ActionButton(
        symbol, tip, danger ? std::optional<OMColor>(OM::danger()) : std::nullopt, 28,
        [this, action] {
            // The callback is looked up through the member pointer at each press, and an empty one
            // makes the press do nothing. The handler holds `this`, so this object must stay in
            // place as long as its buttons can be pressed.
            if (m_actions.*action)
                (m_actions.*action)();
        },
        m_home);
    return slot;
}

ActionButton* PageCommandButtons::removePageButton()
{
    return make(m_remove, QStringLiteral("rectangle.stack.badge.minus"),
        QStringLiteral("Remove this screen from the set. Ctrl+Z brings it back."), true,
        &Actions::removeCurrentPage);
}

ActionButton* PageCommandButtons::undoButton()
{
    return make(m_undo, QStringLiteral("arrow.uturn.backward"),
        QStringLiteral(
            "Go back one step: a mark, a blur, a crop, tiles or a removed screen (Ctrl+Z)"),
        false, &Actions::undo);
}

ActionButton* PageCommandButtons::redoButton()
{
    return make(m_redo, QStringLiteral("arrow.uturn.forward"),
        QStringLiteral("Go forward again after Undo (Shift+Ctrl+Z)"), false, &Actions::redo);
}

ActionButton* PageCommandButtons::cropSelectionsButton()
{
    return make(m_crop, QStringLiteral("square.grid.2x2"),
        QStringLiteral(
            "Cuts out every mark and lays them out as tiles, each with its number and comment"),
        false, &Actions::cropSelections);
}

ActionButton* PageCommandButtons::organiseButton()
{
    return make(m_organise, QStringLiteral("list.number"),
        QStringLiteral("Puts your marks in reading order, renumbers them, and tidies the wording"),
        false, &Actions::organiseSteps);
}

ActionButton* PageCommandButtons::clearMarksButton()
{
    return make(m_clear, QStringLiteral("eraser"),
        QStringLiteral("Removes every mark and blur on this screen. Undo brings them back."), false,
        &Actions::clearMarks);
}

// Going through the getters creates both buttons if they don't exist yet.
void PageCommandButtons::refreshUndoButtons(bool canUndo, bool canRedo)
{
    undoButton()->setEnabled(canUndo);
    redoButton()->setEnabled(canRedo);
}

} // namespace ombrel
