/*
 * Registers a widget for appearance changes and forwards each to the owner's callback, doing
 * nothing once the view is gone.
 */
#include "editor/views/RepaintingView.h"

#include "kit/KitSurface.h"

#include <QPointer>

namespace ombrel {

RepaintingView::RepaintingView(QWidget* parent)
    : QWidget(parent)
{
    const QPointer<RepaintingView> self(this);
    kit::repaintOnAppearanceChange(this, [self] {
        if (self && self->onAppearance)
            self->onAppearance();
    });
}

} // namespace ombrel
