#pragma once

#include "kit/KitSurface.h"
#include "kit/OM.h"

#include <QAbstractButton>

#include <functional>

namespace ombrel {

// A square, symbol-only kit button with rounded corners: a tint at rest, a hover fill and a lit
// (on) state that shows in the accent colours whatever the pointer does. Its label is its
// tooltip and accessible name; the lit state is its accessible checked state.
class OMIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit OMIconButton(const QString& symbol, const QString& label, qreal diameter = 28,
        std::function<void()> action = {}, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QString label() const { return m_label; }
    qreal diameter() const { return m_diameter; }
    // The symbol's point size: 0.54 of the diameter, rounded half away from zero.
    qreal symbolPointSize() const;
    // 7 below a diameter of 32, else 9.
    qreal cornerRadius() const;

    bool hovering() const { return m_hovering; }
    void setHovering(bool hovering);

    OMColor tint() const { return m_tint; }
    void setTint(const OMColor& tint);

    bool isLit() const { return m_lit; }
    void setLit(bool lit);

    // The symbol colour and fill for the current state (a clear token for no fill).
    OMColor ink() const;
    OMColor fill() const;
    qreal paintedOpacity() const { return isEnabled() ? 1.0 : 0.4; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    // Clicking never flips the lit state; only its owner does.
    void nextCheckState() override { }

private:
    void paint();

    QString m_symbol;
    QString m_label;
    qreal m_diameter;
    bool m_hovering = false;
    OMColor m_tint = OM::text2();
    bool m_lit = false;
};

} // namespace ombrel
