/*
 * Turns the main flag into the kit button's kind, and keeps a copy of the label that setLabel
 * changes together with the title.
 */
#include "kit/GlassButton.h"

namespace ombrel {

GlassButton::GlassButton(
    const QString& label, bool isMain, std::function<void()> action, QWidget* parent)
    : OMButton(
        label, isMain ? Kind::primary : Kind::secondary, Size::large, {}, std::move(action), parent)
    , m_label(label)
{
}

void GlassButton::setLabel(const QString& label)
{
    m_label = label;
    setTitle(label);
}

void GlassButton::setMain(bool isMain)
{
    setKind(isMain ? Kind::primary : Kind::secondary);
}

} // namespace ombrel
