/*
 * Wraps a closure in an object that a signal can reach; once attached, the item owns that object,
 * and an empty closure simply does nothing.
 */
#include "kit/MenuAction.h"

#include <QAction>

namespace ombrel {

MenuAction::MenuAction(std::function<void()> action, QObject* parent)
    : QObject(parent)
    , m_action(std::move(action))
{
}

MenuAction* MenuAction::attach(QAction* item, std::function<void()> action)
{
    if (!item)
        return nullptr;
    auto* target = new MenuAction(std::move(action), item);
    QObject::connect(item, &QAction::triggered, target, &MenuAction::run);
    return target;
}

void MenuAction::run()
{
    if (m_action)
        m_action();
}

} // namespace ombrel
