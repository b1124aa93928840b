#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;

namespace ombrel {

class ActionButton;
class EditorChrome;
class EditorRows;
class EditorStatus;
class InspectorPanel;
class PriorityRow;
class SendTarget;
class WindowLights;

// The docked editor: a toolbar across the top, the picture on the left and the inspector on
// the right (its width 0.3 of the window's, within 300 to 380). Built once from the rows,
// whose controls it takes out and arranges again; later changes only show, hide or refill the
// rows' own stacks.
class DockedLayout : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> close;
        std::function<void()> minimise;
        std::function<void()> fillScreen;
        std::function<void()> showShortcuts;
    };

    DockedLayout(EditorRows& rows, EditorChrome& chrome, EditorStatus& status,
        SendTarget& sendTarget, Actions actions, QWidget* parent = nullptr);

    QWidget* toolbarBar() const { return m_bar; }
    PriorityRow* toolbar() const { return m_toolbar; }
    WindowLights* lights() const { return m_lights; }
    ActionButton* keyboardButton() const { return m_keyboard; }
    InspectorPanel* inspector() const { return m_inspector; }
    QLabel* targetIcon() const { return m_targetIcon; }
    // The views whose height is not picture: the toolbar bar.
    QList<QWidget*> bottomChrome() const { return {m_bar}; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QWidget* m_bar = nullptr;
    PriorityRow* m_toolbar = nullptr;
    WindowLights* m_lights = nullptr;
    ActionButton* m_keyboard = nullptr;
    QWidget* m_picture = nullptr;
    InspectorPanel* m_inspector = nullptr;
    QLabel* m_targetIcon = nullptr;
};

} // namespace ombrel
