/*
 * Builds a bar of two buttons that paint themselves and pass their clicks on to callbacks held by
 * the bar. The bar changes no drawing itself; it only reports which button was clicked. Each
 * callback is looked up at the moment of the click, so it can be set or replaced after
 * construction, and an empty one makes the click do nothing.
 */
#include "markup/canvas/CanvasDrawingBar.h"

#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMSymbol.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

namespace ombrel {

namespace {

// A borderless 28-point button showing a kit symbol, tinted while the pointer is over it.
class SymbolButton final : public QAbstractButton {
public:
    // The tint comes as a function, so the colour is asked for at each hovered paint instead of
    // being fixed when the button is made.
    SymbolButton(const QString& symbol, const QString& tip, std::function<QColor()> hoverTint,
        QWidget* parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
        , m_hoverTint(std::move(hoverTint))
    {
        setFixedSize(28, 28);
        setToolTip(tip);
        setAccessibleName(tip);
        setCursor(Qt::ArrowCursor);
        // A click here leaves the keyboard focus with the widget that has it.
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint the button when the pointer enters or leaves; paintEvent() picks tint
        // and background from underMouse() at that moment.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool hovered = underMouse();
        if (hovered || isDown()) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(isDown() ? OM::press() : OM::hover()));
            painter.drawRoundedRect(
                QRectF(rect()).adjusted(2, 2, -2, -2), OMRadius::tiny, OMRadius::tiny);
        }
        const QColor tint = hovered ? m_hoverTint() : QColor(OM::text2());
        if (const auto symbol = OMSymbol::image(m_symbol, 15)) {
            symbol->paint(painter, QRectF(rect()), tint);
        } else {
            // Without the icon theme, a plain glyph keeps the button usable.
            painter.setPen(tint);
            painter.drawText(rect(), Qt::AlignCenter,
                m_symbol == QLatin1String("trash") ? QStringLiteral("\u2715")
                                                   : QStringLiteral("\u270E"));
        }
    }

private:
    QString m_symbol;
    std::function<QColor()> m_hoverTint;
};

} // namespace

CanvasDrawingBar::CanvasDrawingBar(QWidget* parent)
    : GlassView(OMRadius::small, parent)
    , m_pencil(new SymbolButton(
          QStringLiteral("pencil"), QStringLiteral("Change its words (or double-click it)"),
          [] { return QColor(OM::text()); }, this))
    , m_trash(new SymbolButton(
          QStringLiteral("trash"),
          QStringLiteral("Delete it (or press Delete). Undo brings it back."),
          [] { return QColor(OM::danger()); }, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 2, 3, 2);
    layout->setSpacing(2);
    layout->addWidget(m_pencil);
    layout->addWidget(m_trash);
    // The layout needs 3 + 28 + 2 + 28 + 3 = 64 points across and 2 + 28 + 2 = 32 down.
    resize(sizeHint());
    connect(m_pencil, &QAbstractButton::clicked, this, [this] {
        if (onEditWords)
            onEditWords();
    });
    connect(m_trash, &QAbstractButton::clicked, this, [this] {
        if (onDelete)
            onDelete();
    });
}

} // namespace ombrel
