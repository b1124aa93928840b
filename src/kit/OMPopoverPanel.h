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
    // The free part of a screen for this application: its available area less the columns
    // the maker's other applications keep. Replaceable; until the screen room is available it
    // is the screen's available geometry.
    static std::function<QRect(QScreen*)> freeArea;
    // Moves `frame` inside `free` with an 8 px margin, never resizing. When it does not fit,
    // its top-left edge is kept inside the area.
    static QRect clamp(const QRect& frame, const QRect& free);

private:
    OMGlassView* m_surface;
};

} // namespace ombrel
