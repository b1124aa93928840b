/*
 * Arranges a title, an optional detail text and an optional control in one row, and offers a
 * factory for a labelled switch to use as that control.
 */
#include "kit/OMSettingRow.h"

#include "kit/OMLabel.h"
#include "kit/OMSwitch.h"
#include "kit/OMType.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ombrel {

OMSettingRow::OMSettingRow(
    const QString& title, const QString& detail, QWidget* control, QWidget* parent)
    : QWidget(parent)
    , m_control(control)
{
    m_title = new OMLabel(title, OMType::body(), OM::text(), 0, std::nullopt, this);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(m_title);
    if (!detail.isEmpty()) {
        m_detail = new OMLabel(detail, OMType::small(), OM::text2(), 0, std::nullopt, this);
        column->addWidget(m_detail);
    }

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(16);
    // The stretch gives spare width to the texts, while the fixed horizontal policy below keeps
    // the control at its size hint.
    row->addLayout(column, 1);
    if (control) {
        control->setParent(this);
        control->setSizePolicy(QSizePolicy::Fixed, control->sizePolicy().verticalPolicy());
        row->addWidget(control, 0, Qt::AlignVCenter | Qt::AlignRight);
        if (control->accessibleName().isEmpty())
            control->setAccessibleName(title);
    }
    setMinimumHeight(minimumRowHeight);
}

OMSwitch* OMSettingRow::toggle(bool on, const QString& label, std::function<void(bool)> changed)
{
    // Created without a parent: the caller owns the switch until it is handed to a row, which
    // takes it over.
    auto* toggle = new OMSwitch(on);
    toggle->setAccessibleName(label);
    toggle->setToolTip(label);
    // The switch is also the context object, so the connection ends with it.
    if (changed)
        QObject::connect(toggle, &OMSwitch::toggled, toggle, std::move(changed));
    return toggle;
}

} // namespace ombrel
