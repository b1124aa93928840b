#pragma once

#include <QObject>

#include <functional>

class QAction;

namespace ombrel {

// Lets a closure serve as the target of a menu item or control. Whoever installs it keeps it
// alive as long as the item: attach() parents it to the QAction, or an owner keeps it.
class MenuAction : public QObject {
    Q_OBJECT
public:
    explicit MenuAction(std::function<void()> action, QObject* parent = nullptr);

    // Makes a MenuAction owned by `item` that runs `action` whenever the item is triggered.
    static MenuAction* attach(QAction* item, std::function<void()> action);

    const std::function<void()>& action() const { return m_action; }

public slots:
    // Runs the closure.
    void run();

private:
    const std::function<void()> m_action;
};

} // namespace ombrel
