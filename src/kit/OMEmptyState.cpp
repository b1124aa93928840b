#include "kit/OMEmptyState.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMButton.h"
#include "kit/OMLabel.h"
#include "kit/OMTintedView.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"

#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace ombrel {

namespace {

// The badge's symbol, tinted from the token at every paint.
class BadgeSymbol : public QWidget {
public:
    BadgeSymbol(const QString& symbol, QWidget* parent)
        : QWidget(parent)
        , m_symbol(symbol)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        kit::repaintOnAppearanceChange(this);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        OM::DrawingScope scope(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // 20 px centred in the badge; an unknown symbol leaves it empty.
        if (const auto image = OMSymbol::image(m_symbol, 20))
            image->paint(p, QRectF(rect()), OM::text2().resolve(this));
    }

private:
    QString m_symbol;
};

} // namespace

OMEmptyState::OMEmptyState(const QString& symbol, const QString& title, const QString& message,
    OMButton* action, QWidget* parent)
    : QWidget(parent)
    , m_action(action)
{
    m_heading = new OMLabel(title, OMType::heading(), OM::text(), 0, maxWidth, this);
    m_body = new OMLabel(message, OMType::body(), OM::text2(), 0, maxWidth, this);
    for (OMLabel* label : {m_heading, m_body}) {
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setMaximumWidth(int(maxWidth));
    }

    m_badge = new OMTintedView(OM::hover(), 12, std::nullopt, this);
    m_badge->setFixedSize(44, 44);
    auto* glyph = new BadgeSymbol(symbol, m_badge);
    glyph->setGeometry(0, 0, 44, 44);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The block keeps its own height and stays in the middle of whatever room it is given.
    column->addStretch(1);
    column->addWidget(m_badge, 0, Qt::AlignHCenter);
    column->addSpacing(14);
    column->addWidget(m_heading, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(m_body, 0, Qt::AlignHCenter);
    if (m_action) {
        m_action->setParent(this);
        column->addSpacing(16);
        column->addWidget(m_action, 0, Qt::AlignHCenter);
    }
    column->addStretch(1);
}

void OMEmptyState::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const qreal w = std::min<qreal>(width(), maxWidth);
    if (w <= 0)
        return;
    bool changed = false;
    for (OMLabel* label : {m_heading, m_body}) {
        const std::optional<qreal> now = label->preferredMaxLayoutWidth();
        if (!now || std::abs(*now - w) > 0.5) {
            label->setPreferredMaxLayoutWidth(w);
            changed = true;
        }
    }
    // Lay out again so wrapped text gets its real height in this same pass.
    if (changed && layout()) {
        layout()->invalidate();
        layout()->activate();
    }
}

} // namespace ombrel
