/*
 * Keeps a table from class name to accessible role and answers Qt's accessibility queries from it,
 * so a widget class needs no interface class of its own.
 */
#include "kit/KitAccessibility.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QWidget>

namespace ombrel::kit {

namespace {

QHash<QString, QAccessible::Role>& roles()
{
    static QHash<QString, QAccessible::Role> table;
    return table;
}

QAccessibleInterface* accessibleFor(const QString& key, QObject* object)
{
    const auto found = roles().constFind(key);
    // Null leaves the object to Qt's other lookups; the type check guards the cast below.
    if (found == roles().constEnd() || !object->isWidgetType())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), *found);
}

} // namespace

void setAccessibleRole(const char* className, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    Q_UNUSED(installed);
    roles().insert(QString::fromLatin1(className), role);
}

} // namespace ombrel::kit
