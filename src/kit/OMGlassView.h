#pragma once

#include "kit/KitSurface.h"

#include <QWidget>

namespace ombrel {

// The rounded surface that floating panels are built on (popover panel, toast card, capture
// picker, tour card, tip panel): a solid raised fill with a one-pixel rim when it has corners.
// When it fills a window that cannot be translucent (no compositor), it paints that window's
// square corners in its own fill, so they never show black.
class OMGlassView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal cornerRadius READ radius CONSTANT)
public:
    // `inside` is accepted for the callers that pass it; it does not change the surface.
    explicit OMGlassView(qreal radius = 14, bool inside = false, QWidget* parent = nullptr);

    qreal radius() const { return m_radius; }

    // What the surface paints, as tokens: fill OM::raised, rim OM::line when radius > 0.
    KitSurface surface() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_radius;
};

} // namespace ombrel
