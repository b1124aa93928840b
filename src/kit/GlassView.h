#pragma once

#include "kit/KitSurface.h"

#include <QWidget>

#include <functional>

namespace ombrel {

// The rounded surface every glass panel, popover and prompt of the application is built on,
// and the backdrop of several windows. `raised` fills with OM::raised, `window` with
// OM::background; a positive radius adds a one-pixel OM::line rim. Like OMGlassView it paints
// its window's corners opaque when the window cannot be translucent.
class GlassView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal cornerRadius READ radius CONSTANT)
public:
    enum class Tone { raised, window };

    explicit GlassView(qreal radius, QWidget* parent = nullptr);

    // Told true when the pointer enters the view and false when it leaves.
    std::function<void(bool)> onInside;

    Tone tone() const { return m_tone; }
    // Repaints at once, also when the value does not change.
    void setTone(Tone tone);
    qreal radius() const { return m_radius; }

    KitSurface surface() const;
    // How many times the surface was asked to repaint (state or appearance changes).
    int paintRequests() const { return m_paintRequests; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void paint();

    Tone m_tone = Tone::raised;
    qreal m_radius;
    int m_paintRequests = 0;
};

} // namespace ombrel
