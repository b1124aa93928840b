#pragma once

#include "kit/KitSurface.h"

#include <QWidget>

#include <functional>

class QPainter;

namespace ombrel {

// A view whose look is given by a closure. The closure styles the view's layer: a surface (fill,
// border, corners) and, when it wants more, a drawing step. It runs with the view's appearance
// as the current drawing appearance when the view is made, whenever the closure is replaced and
// after every change of appearance, so colours it resolves follow light and dark.
class OMPaintedView : public QWidget {
    Q_OBJECT
public:
    struct Layer {
        KitSurface surface;
        // Extra drawing over the surface, in the view's coordinates.
        std::function<void(QPainter&, const QRectF&)> draw;
    };
    using Paint = std::function<void(Layer&)>;

    explicit OMPaintedView(Paint paint, QWidget* parent = nullptr);

    const Paint& paint() const { return m_paint; }
    void setPaint(Paint paint);
    // Runs the closure again under the view's appearance and repaints.
    void repaint();

    const Layer& layer() const { return m_layer; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Paint m_paint;
    Layer m_layer;
};

} // namespace ombrel
