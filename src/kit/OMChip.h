#pragma once

#include "kit/KitSurface.h"

#include <QAbstractButton>

#include <functional>

namespace ombrel {

// The kit's small toggle chip: a 26 px pill with an optional leading symbol. It does not toggle
// itself: its owner sets isOn() in its action. Its on state is its accessible checked state.
class OMChip : public QAbstractButton {
    Q_OBJECT
public:
    explicit OMChip(const QString& title, const QString& symbol = {},
        std::function<void()> action = {}, QWidget* parent = nullptr);

    bool isOn() const { return m_on; }
    void setOn(bool on);
    bool hovering() const { return m_hovering; }
    // Whether the chip shows a symbol (an unknown name shows none).
    bool hasSymbol() const { return !m_symbol.isEmpty(); }

    OMColor ink() const;
    OMColor fill() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void nextCheckState() override { }

private:
    QString m_symbol;
    bool m_on = false;
    bool m_hovering = false;
};

} // namespace ombrel
