/*
 * Stacks an overline title, an optional help text and a card, and fills the card with setting
 * rows. The constructor passes its rows through add, so rows given at the start and rows added
 * later get the same dividers.
 */
#include "kit/OMSettingsSection.h"

#include "kit/KitAccessibility.h"
#include "kit/OMCard.h"
#include "kit/OMDivider.h"
#include "kit/OMLabel.h"
#include "kit/OMSectionHeader.h"
#include "kit/OMSettingRow.h"
#include "kit/OMType.h"

#include <QVBoxLayout>

namespace ombrel {

OMSettingsSection::OMSettingsSection(const QString& title, const QString& help,
    const std::vector<OMSettingRow*>& rows, QWidget* parent)
    : QWidget(parent)
{
    // A function-local static runs its initialiser once, so the role is registered with the first
    // section and not again.
    static const bool role = [] {
        kit::setAccessibleRole("ombrel::OMSettingsSection", QAccessible::Grouping);
        return true;
    }();
    Q_UNUSED(role);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // 6 px between the labels, 8 px below the last of them.
    column->setSpacing(0);
    column->addWidget(overlineLabel(title, this));
    if (!help.isEmpty()) {
        column->addSpacing(6);
        column->addWidget(new OMLabel(help, OMType::small(), OM::text2(), 0, std::nullopt, this));
    }
    column->addSpacing(8);

    m_card = new OMCard(10, this);
    m_rows = new QVBoxLayout(m_card);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_card);

    for (OMSettingRow* row : rows)
        add(row);
    setAccessibleName(title);
}

void OMSettingsSection::add(OMSettingRow* row)
{
    // The divider goes before each row except the first: three rows make five layout items, while
    // m_rowCount is 3.
    if (m_rows->count() > 0)
        m_rows->addWidget(new OMDivider(false, m_card));
    row->setParent(m_card);
    m_rows->addWidget(row);
    ++m_rowCount;
}

} // namespace ombrel
