/*
 * Fades a button's background in and out by watching its events, so the button needs no subclass.
 * The filter is a named child of the button, and that name is how a later lookup finds it.
 */
#include "kit/ButtonLife.h"

#include "kit/Motion.h"
#include "kit/OMMetrics.h"

#include <QAbstractButton>
#include <QEvent>

namespace ombrel {

namespace {
const char* const kLifeName = "om.buttonLife";
} // namespace

ButtonLife::ButtonLife(QAbstractButton* button)
    : QObject(button)
    , m_button(button)
{
    setObjectName(QString::fromLatin1(kLifeName));
}

ButtonLife* ButtonLife::of(const QAbstractButton* button)
{
    if (!button)
        return nullptr;
    return button->findChild<ButtonLife*>(
        QString::fromLatin1(kLifeName), Qt::FindDirectChildrenOnly);
}

void ButtonLife::attach(QAbstractButton* button)
{
    // A second filter would start every fade twice, so a button that already has one is left
    // alone.
    if (!button || of(button))
        return;
    auto* life = new ButtonLife(button);
    button->setProperty("cornerRadius", OMRadius::control - 1);
    button->setAttribute(Qt::WA_Hover, true);
    button->installEventFilter(life);
}

bool ButtonLife::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_button) {
        if (event->type() == QEvent::Enter) {
            if (m_button->isEnabled())
                Motion::fade(m_button, OM::hover(), OMMotion::fast);
        } else if (event->type() == QEvent::Leave) {
            // Not tied to isEnabled(): a button disabled under the pointer still loses its tint.
            Motion::fade(m_button, std::nullopt, OMMotion::fast);
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace ombrel
