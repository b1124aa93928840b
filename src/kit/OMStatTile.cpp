/*
 * Builds a card of two labels, the number above its caption, and rewrites the number and the
 * accessible name when the value changes. The constructor fixes fonts, colours and layout once.
 * Later changes go through set(), which leaves the caption alone and hands the number's label to
 * OMMotion.
 */
#include "kit/OMStatTile.h"

#include "kit/KitAccessibility.h"
#include "kit/OMLabel.h"
#include "kit/OMLanguage.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbolView.h"
#include "kit/OMType.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ombrel {

OMStatTile::OMStatTile(const QString& value, const QString& caption, const QString& symbol,
    OMTone tone, QWidget* parent)
    : OMCard(10, parent)
    , m_tone(tone)
{
    // A function-local static runs its initialiser once, so the role is registered with the first
    // tile and not again for later ones.
    static const bool role = [] {
        kit::setAccessibleRole("ombrel::OMStatTile", QAccessible::StaticText);
        return true;
    }();
    Q_UNUSED(role);

    m_value = new OMLabel(OMLanguage::digits(value), OMType::number(22),
        tone == OMTone::neutral ? OM::text() : tone.ink(), 1, std::nullopt, this);
    m_caption = new OMLabel(
        OMLanguage::digits(caption), OMType::label(), OM::text2(), 2, std::nullopt, this);

    auto* captionRow = new QHBoxLayout;
    captionRow->setContentsMargins(0, 0, 0, 0);
    captionRow->setSpacing(5);
    if (!symbol.isEmpty())
        captionRow->addWidget(new OMSymbolView(symbol, 12, OMType::Weight::semibold, tone.color(),
                                  QSize(12, 12), this),
            0, Qt::AlignVCenter);
    captionRow->addWidget(m_caption, 1, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(2);
    column->addWidget(m_value, 0, Qt::AlignLeft);
    column->addLayout(captionRow);

    setAccessibleName(value + QLatin1Char(' ') + caption);
}

void OMStatTile::set(double value, std::function<QString(double)> format)
{
    // Must come before countUp(), since `format` is moved from there and could no longer be relied
    // on to write the name.
    setAccessibleName(format(value) + QLatin1Char(' ') + m_caption->text());
    OMMotion::countUp(m_value, value, std::move(format), 0.7);
}

} // namespace ombrel
