#pragma once

#include <QPointer>

#include <functional>

class QWidget;

namespace ombrel {

class ActionButton;

// The buttons of the page and mark commands: remove the shown page, undo, redo, crop the marks
// into tiles, organise them, clear them. Each is made on first use and does nothing once its
// editor is gone.
class PageCommandButtons {
public:
    struct Actions {
        std::function<void()> removeCurrentPage;
        std::function<void()> undo;
        std::function<void()> redo;
        std::function<void()> cropSelections;
        std::function<void()> organiseSteps;
        std::function<void()> clearMarks;
    };

    PageCommandButtons(QWidget* home, Actions actions);

    ActionButton* removePageButton();
    ActionButton* undoButton();
    ActionButton* redoButton();
    ActionButton* cropSelectionsButton();
    ActionButton* organiseButton();
    ActionButton* clearMarksButton();

    void refreshUndoButtons(bool canUndo, bool canRedo);

private:
    ActionButton* make(QPointer<ActionButton>& slot, const QString& symbol, const QString& tip,
        bool danger, std::function<void()> Actions::*action);

    QPointer<QWidget> m_home;
    Actions m_actions;
    QPointer<ActionButton> m_remove, m_undo, m_redo, m_crop, m_organise, m_clear;
};

} // namespace ombrel
