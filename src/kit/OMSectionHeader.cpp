/*
 * Builds a heading row from an overline-styled label and an optional trailing widget, with a
 * stretch that keeps the label at the leading end.
 */
#include "kit/OMSectionHeader.h"

#include "kit/OMLabel.h"
#include "kit/OMType.h"

#include <QHBoxLayout>

namespace ombrel {

QLabel* overlineLabel(const QString& title, QWidget* parent)
{
    const OMType::OverlineText overline = OMType::overlineText(title, OM::text3());
    auto* label
        = new OMLabel(overline.text, overline.font, overline.color, 1, std::nullopt, parent);
    label->setWordWrap(false);
    // The styled text can differ from the title, so the title as given is what gets read out.
    label->setAccessibleName(title);
    return label;
}

OMSectionHeader::OMSectionHeader(const QString& title, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_trailing(trailing)
{
    // Parented here at once; the layout below then only has to position it.
    m_title = overlineLabel(title, this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    if (trailing) {
        // The spare width goes between the title and the trailing view.
        row->addStretch(1);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    } else {
        row->addStretch(1);
    }
    setAccessibleName(title);
}

} // namespace ombrel
