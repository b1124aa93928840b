#pragma once

#include "kit/OM.h"

#include <QAbstractButton>
#include <QString>

#include <functional>
#include <optional>

namespace ombrel {

// The borderless symbol button shared by the library panel, its tiles and day headers and
// many other panels: a square with one symbol, a tooltip, a hover tint over a soft fill, an
// optional lit (on) state in the accent colour, 0.4 opacity when disabled, and a small press.
class ActionButton : public QAbstractButton {
    Q_OBJECT
public:
    // `hoverTint` defaults to the text colour. The symbol is 13 px below a size of 28 and 15 px
    // from 28 up.
    ActionButton(const QString& symbol, const QString& tip, const std::optional<OMColor>& hoverTint,
        qreal size, std::function<void()> handler, QWidget* parent = nullptr);
    ActionButton(const QString& symbol, const QString& tip, std::function<void()> handler,
        QWidget* parent = nullptr);

    // What the button looks like now, for painting and for tests.
    struct Look {
        OMColor tint;
        OMColor fill;
        qreal opacity;
        bool operator==(const Look&) const = default;
    };
    Look look() const;

    QString symbol() const { return m_symbol; }
    qreal symbolSize() const { return m_symbolSize; }
    OMColor hoverTint() const { return m_hoverTint; }
    bool isHovering() const { return m_hovering; }
    bool isLit() const { return m_lit; }
    void setLit(bool lit);
    OMColor restTint() const { return m_restTint; }
    void setRestTint(const OMColor& tint);
    // Lets owners such as a play button swap the symbol.
    void setSymbol(const QString& symbol);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    std::function<void()> m_handler;
    OMColor m_hoverTint;
    QString m_symbol;
    qreal m_size;
    qreal m_symbolSize;
    bool m_hovering = false;
    bool m_lit = false;
    OMColor m_restTint;
};

} // namespace ombrel
