#pragma once

#include <QPointF>
#include <QRect>
#include <QSize>
#include <QWidget>

#include <functional>

class QScreen;

namespace ombrel {

class OMGlassView;

// A clear floating panel whose whole content is a rounded glass surface; it pops into view at a
// given place, kept inside the free part of its screen. It can take the keyboard (fields inside
// it work) but showing it never activates it. Subclasses put their content on `surface()`.
class OMPopoverPanel : public QWidget {
    Q_OBJECT
public:
    explicit OMPopoverPanel(const QSize& size, QWidget* parent = nullptr);

    OMGlassView* surface() const { return m_surface; }

    // Places the panel at `frame` (global coordinates), moved inside the free area of the first
    // screen it meets (else the primary screen) with an 8 px margin, brings it to the front and
    // pops the surface in from `from`, a unit point of the surface in Qt's y-down space (the
    // default is its top centre).
    virtual void show(const QRect& frame, QPointF from = {0.5, 0.0});
    using QWidget::show;

    // The screen for a frame: the first that meets it, else the primary screen.
    static QScreen* screenFor(const QRect& frame);
    // Moves `frame` (global coordinates) inside the free area of its screen (screenFor) with an
    // 8 px margin, never resizing (the screen room's clamp). When it does not fit, its top
    // edge, and its right edge, are kept inside the area.
    static QRect keptInRoom(const QRect& frame);

private:
    OMGlassView* m_surface;
};

} // namespace ombrel
