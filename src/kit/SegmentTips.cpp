/*
 * Walks a control's widget tree, gathers its buttons and pairs them with the given texts by
 * position.
 */
#include "kit/SegmentTips.h"

#include <QAbstractButton>
#include <QWidget>

namespace ombrel {

namespace {

// Order follows children(), which raising or lowering a widget changes. Hidden buttons are
// gathered too and use up a text.
void collectButtons(QWidget* view, QList<QAbstractButton*>& buttons)
{
    for (QObject* child : view->children()) {
        if (!child->isWidgetType())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(child))
            buttons.append(button);
        else
            collectButtons(static_cast<QWidget*>(child), buttons);
    }
}

} // namespace

void tipSegments(QWidget* control, const QStringList& texts)
{
    if (!control)
        return;
    QList<QAbstractButton*> buttons;
    collectButtons(control, buttons);
    for (int i = 0; i < buttons.size() && i < texts.size(); ++i) {
        buttons[i]->setToolTip(texts[i]);
        buttons[i]->setAccessibleName(texts[i]);
    }
}

} // namespace ombrel
