#pragma once

#include "kit/KitSurface.h"

#include <QWidget>

#include <optional>

namespace ombrel {

// A rounded block of one colour with an optional one-pixel border: the icon badge of empty
// states, status dots.
class OMTintedView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal cornerRadius READ radius CONSTANT)
public:
    explicit OMTintedView(const OMColor& color, qreal radius,
        std::optional<OMColor> border = std::nullopt, QWidget* parent = nullptr);

    OMColor color() const { return m_color; }
    // Repaints at once.
    void setColor(const OMColor& color);
    std::optional<OMColor> border() const { return m_border; }
    qreal radius() const { return m_radius; }

    KitSurface surface() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OMColor m_color;
    std::optional<OMColor> m_border;
    qreal m_radius;
};

} // namespace ombrel
