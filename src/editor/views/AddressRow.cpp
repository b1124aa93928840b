/*
 * Lays out one address as a row of tick box, globe and wrapping text, and reports the user's ticks
 * through the callback. The row stores no state of its own beyond the box, so the owner learns of
 * a change from onTick or by asking tickBox().
 */
#include "editor/views/AddressRow.h"

#include "kit/KitSurface.h"
#include "kit/LabelWrapping.h"
#include "kit/OMSymbol.h"
#include "kit/OMType.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

namespace ombrel {

AddressRow::AddressRow(
    const QString& address, bool included, std::function<void(bool)> onTick, QWidget* parent)
    : QWidget(parent)
    , m_tick(new QCheckBox(this))
    , m_label(new QLabel(address, this))
{
    m_tick->setChecked(included);
    m_tick->setToolTip(tickTip);
    // The box has no text of its own, so assistive tools need this name to tell what it does.
    m_tick->setAccessibleName(tickTip);
    // Only the user's click counts: setting the state from code runs nothing.
    connect(m_tick, &QCheckBox::clicked, this, [onTick = std::move(onTick)](bool ticked) {
        if (onTick)
            onTick(ticked);
    });

    auto* globe = new QLabel(this);
    globe->setAccessibleName(QStringLiteral("Web address"));
    // A pixmap holds fixed colours, so the globe is painted by a closure that resolves the text
    // colour anew at each run. It runs once now and again when the appearance changes.
    const auto paintGlobe = [globe] {
        if (const auto symbol = OMSymbol::image(QStringLiteral("globe"), 13)) {
            const qreal dpr = globe->devicePixelRatioF();
            QPixmap pixmap = QPixmap::fromImage(symbol->image(OM::text2().resolve(globe), dpr));
            pixmap.setDevicePixelRatio(dpr);
            globe->setPixmap(pixmap);
        }
    };
    paintGlobe();
    kit::repaintOnAppearanceChange(globe, paintGlobe);

    m_label->setFont(OMType::label());
    kit::setTextColor(m_label, OM::text());
    wrapsWords(m_label, 0, true);
    m_label->setToolTip(address);
    // Ignored keeps a long address from asking for its full width and widening the row. The label
    // takes what the box and globe leave over, through its stretch of 1.
    m_label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 0, 10, 0);
    row->setSpacing(8);
    row->addWidget(m_tick, 0, Qt::AlignVCenter);
    row->addWidget(globe, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    setMinimumHeight(28);
}

} // namespace ombrel
