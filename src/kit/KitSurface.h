#pragma once

#include "kit/OM.h"
#include "kit/OMType.h"

#include <QObject>
#include <QRectF>
#include <QRegion>

#include <functional>
#include <memory>

class QPainter;
class QVariantAnimation;
class QWidget;

namespace ombrel {

// What a kit view paints under its content: a rounded fill and a hairline border, both kept as
// colour tokens and resolved only while painting, so a change of appearance needs no more than
// a repaint. A token whose colours are invalid means "clear" (no fill, no border).
struct KitSurface {
    OMColor fill;
    OMColor border;
    qreal borderWidth = 0;
    qreal radius = 0;

    bool operator==(const KitSurface&) const = default;

    // Draws the surface into `rect`, resolving the tokens under `appearanceOf`'s appearance.
    void paint(QPainter& painter, const QRectF& rect, const QWidget* appearanceOf) const;
    // The same, cross-faded: `t` 0 shows `from`, 1 shows this surface.
    void paint(QPainter& painter, const QRectF& rect, const QWidget* appearanceOf,
        const KitSurface& from, qreal t) const;
};

namespace kit {

// Mixes two resolved colours; an invalid colour counts as a transparent one of the other.
QColor mix(const QColor& from, const QColor& to, qreal t);

// Whether a token means "no colour".
inline bool isClear(const OMColor& color)
{
    return !color.light().isValid() && !color.dark().isValid();
}

// Gives a label (or any widget drawing with its palette's text colour) the colour of `token`,
// resolved again on every change of appearance.
void setTextColor(QWidget* widget, const OMColor& token);

// Repaints `view` on every change of the application's appearance for as long as it lives.
void repaintOnAppearanceChange(QWidget* view, std::function<void()> repaint = {});

// A 0..1 value that follows a hover state, either at once or over a short animation, asking
// its view to repaint at every step. Views paint their rest and hover looks mixed by it.
class HoverMix : public QObject {
public:
    explicit HoverMix(QWidget* view);
    // Moves towards 1 (on) or 0 (off); a duration of 0 (or reduce motion) jumps.
    void go(bool on, double seconds);
    qreal value() const { return m_value; }

private:
    QWidget* m_view;
    qreal m_value = 0;
    QVariantAnimation* m_animation = nullptr;
};

// Whether `view` paints on a window that cannot be see-through (no compositing manager runs, see
// platform/Compositor.h): it must then leave no pixel of its window unpainted or clear.
bool paintsOpaque(const QWidget* view);

// Whether `view` should paint the square corners of its window opaque: the view fills its
// window and that window could not be made translucent.
bool fillsWindowCorners(const QWidget* view);

// When a glass window is cut to its shape: only while it is opaque (a translucent window simply
// leaves the rest clear, soft edges and shadows included), or always, for a window that paints
// a few thin parts of a large area: a compositing manager then blends only those parts each
// time it draws the screen, and a recording composes only those parts away.
enum class GlassShape { whileOpaque, always };

// Makes a frameless top-level window translucent while a compositing manager runs and opaque
// otherwise, now and on every change while the window lives: the native window is then made
// again in the other mode, keeping its place and whether it shows, and repainted. An opaque
// window's rounded content paints the corners in its own fill colour; `opaqueShape`, when given,
// instead cuts the opaque window to that region (a panel larger than the card it shows), and
// with `GlassShape::always` the translucent window too.
void makeGlassWindow(QWidget* window, std::function<QRegion()> opaqueShape = {},
    GlassShape cut = GlassShape::whileOpaque);

// Cuts a glass window to its shape again (when it is cut), after what the shape covers has
// changed.
void updateGlassShape(QWidget* window);

// Repaints `view` whenever a compositing manager starts or stops, for as long as it lives.
void repaintOnCompositorChange(QWidget* view);

// The size a symbol of `name` takes at `pointSize`: a square of that size, or empty when the
// name is unknown.
QSizeF symbolSize(const QString& name, qreal pointSize);
// Draws the symbol `name` tinted in `color`, centred in `rect`. Unknown names draw nothing.
void drawSymbol(QPainter& painter, const QRectF& rect, const QString& name, qreal pointSize,
    OMType::Weight weight, const QColor& color);

} // namespace kit

} // namespace ombrel
