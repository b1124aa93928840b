/*
 * Shows a status as a marker and a label in one row. The constructor creates both possible
 * markers, the dot and the spinner, and ends by calling set(), so first and later statuses take
 * the same path. set() then switches which marker is visible.
 */
#include "kit/OMStatusLine.h"

#include "kit/KitAccessibility.h"
#include "kit/OMLabel.h"
#include "kit/OMLanguage.h"
#include "kit/OMOrbLoader.h"
#include "kit/OMTintedView.h"
#include "kit/OMType.h"

#include <QHBoxLayout>

namespace ombrel {

OMStatusLine::OMStatusLine(const QString& text, OMTone tone, QWidget* parent)
    : QWidget(parent)
{
    static const bool role = [] {
        kit::setAccessibleRole("ombrel::OMStatusLine", QAccessible::StaticText);
        return true;
    }();
    Q_UNUSED(role);

    // Radius 3.5 is half the 7 px side, which makes the block a circle.
    m_dot = new OMTintedView(OM::text3(), 3.5, std::nullopt, this);
    m_dot->setFixedSize(7, 7);
    m_spinner = new OMOrbLoader(16, OMOrbLoader::Mode::spin, this);
    m_label = new OMLabel(QString(), OMType::small(), OM::text2(), 2, std::nullopt, this);
    // A status cut after two lines loses its end, never its start.
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    row->addWidget(m_spinner, 0, Qt::AlignVCenter);
    row->addWidget(m_label, 1, Qt::AlignVCenter);
    set(text, tone);
}

void OMStatusLine::set(const QString& text, OMTone tone)
{
    m_tone = tone;
    m_label->setText(OMLanguage::digits(text));
    // The info tone stands for work under way.
    const bool working = tone == OMTone::info;
    // Exactly one marker shows at a time; the layout gives a hidden widget no room, so the text
    // follows the visible one directly.
    m_dot->setVisible(!working);
    m_spinner->setVisible(working);
    m_dot->setColor(tone.color());
    setAccessibleName(text);
    setToolTip(text);
}

} // namespace ombrel
