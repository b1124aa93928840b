/*
 * Builds three icon buttons from a symbol, a text and a closure, and lines them up in a fixed-size
 * row. Whether a closure was passed decides if its button is enabled.
 */
#include "editor/views/WindowLights.h"

#include "kit/OMIconButton.h"

#include <QHBoxLayout>

namespace ombrel {

namespace windowlights_detail {

OMIconButton* light(const QString& symbol, const QString& text, std::function<void()> action)
{
    // Read before the move below, after which the closure can no longer tell whether it was set.
    const bool enabled = bool(action);
    auto* button = new OMIconButton(symbol, text, 22, std::move(action));
    button->setEnabled(enabled);
    return button;
}

} // namespace windowlights_detail

WindowLights::WindowLights(std::function<void()> close, std::function<void()> minimise,
    std::function<void()> zoom, QWidget* parent)
    : QWidget(parent)
    , m_close(windowlights_detail::light(
          QStringLiteral("xmark"), QStringLiteral("Close"), std::move(close)))
    , m_minimise(windowlights_detail::light(QStringLiteral("minus"),
          QStringLiteral("Minimise to a small thumbnail"), std::move(minimise)))
    , m_zoom(windowlights_detail::light(QStringLiteral("arrow.up.left.and.arrow.down.right"),
          QStringLiteral("Fill the free space on the screen"), std::move(zoom)))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // The buttons are made without passing a parent; adding them to the row makes them children of
    // this widget.
    row->addWidget(m_close);
    row->addWidget(m_minimise);
    row->addWidget(m_zoom);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

} // namespace ombrel
