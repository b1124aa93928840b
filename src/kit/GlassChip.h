#pragma once

#include "kit/KitSurface.h"

#include <QAbstractButton>

#include <functional>

namespace ombrel {

// A small 72 x 28 pill with a symbol and a word that turns accent-coloured under the pointer
// and runs its action on click (the library thumbnails' edit and view chips). The whole pill
// takes the click; a press that ends outside still acts.
class GlassChip : public QAbstractButton {
    Q_OBJECT
public:
    GlassChip(const QString& title, const QString& symbol, const QString& tip,
        std::function<void()> action, QWidget* parent = nullptr);

    QString title() const { return m_title; }
    QString symbol() const { return m_symbol; }
    bool hovering() const { return m_hovering; }

    // The surface and ink for the current state.
    KitSurface surface() const { return surface(m_hovering); }
    OMColor ink() const { return ink(m_hovering); }

    QSize sizeHint() const override { return {72, 28}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    KitSurface surface(bool hovering) const;
    OMColor ink(bool hovering) const;

    QString m_title;
    QString m_symbol;
    std::function<void()> m_action;
    bool m_hovering = false;
    bool m_pressed = false;
    kit::HoverMix* m_mix;
};

} // namespace ombrel
