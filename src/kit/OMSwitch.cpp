/*
 * Paints a checkable button as a track, a knob and, with focus, a ring, while QAbstractButton
 * supplies the clicks, keys and checked state.
 */
#include "kit/OMSwitch.h"

#include "kit/KitAccessibility.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"

#include <QPainter>

namespace ombrel {

OMSwitch::OMSwitch(bool on, QWidget* parent)
    : QAbstractButton(parent)
{
    static const bool role = [] {
        kit::setAccessibleRole("ombrel::OMSwitch", QAccessible::CheckBox);
        return true;
    }();
    Q_UNUSED(role);
    setCheckable(true);
    setChecked(on);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    kit::repaintOnAppearanceChange(this);
}

void OMSwitch::paintEvent(QPaintEvent*)
{
    OM::DrawingScope scope(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(isEnabled() ? 1.0 : 0.4);
    // Half a pixel in on each side keeps the 1 px outline inside the widget: 32 x 18 gives a 31 x
    // 17 track with radius 8.5.
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal r = track.height() / 2;
    p.setPen(isChecked() ? Qt::NoPen : QPen(OM::line2().resolve(this), 1));
    p.setBrush(isChecked() ? OM::accent().resolve(this) : OM::press().resolve(this));
    p.drawRoundedRect(track, r, r);
    const qreal d = track.height() - 4;
    // A 2 px gap surrounds the knob: for 32 x 18 it is 13 px wide and starts at 2.5 when off, 16.5
    // when on.
    const qreal x = isChecked() ? track.right() - 2 - d : track.left() + 2;
    p.setPen(Qt::NoPen);
    p.setBrush(OM::onAccent().resolve(this));
    p.drawEllipse(QRectF(x, track.top() + 2, d, d));
    if (hasFocus()) {
        // Without clearing the brush the ring would be filled and cover the knob.
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(OM::accent().resolve(this), 1.5));
        p.drawRoundedRect(track.adjusted(-0.5, -0.5, 0.5, 0.5), r, r);
    }
}

} // namespace ombrel
