/*
 * Draws key caps and lists the editor's commands beside them. The grid asks EditorShortcut for
 * each label and title while it is being built and does not listen for later changes, so new keys
 * need a new grid. A badge leaves its text to a child label and paints only the ground beneath it.
 */
#include "settings/SettingsShortcutKeys.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"
#include "settings/EditorShortcut.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

namespace ombrel {

SettingsKeyBadge::SettingsKeyBadge(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_label(new QLabel(this))
{
    m_label->setText(text);
    m_label->setFont(OMType::mono(12));
    m_label->setAlignment(Qt::AlignCenter);
    kit::setTextColor(m_label, OM::text());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->addWidget(m_label);
    setFixedHeight(24);
    setMinimumWidth(28);
    setAccessibleName(QStringLiteral("Key ") + text);
    kit::repaintOnAppearanceChange(this);
}

QSize SettingsKeyBadge::sizeHint() const
{
    // The 16 is the constructor's left and right margin of 8 each, so the two must change
    // together. A label 30 wide gives 46; one 7 wide gives the minimum of 28.
    const int width = m_label->sizeHint().width() + 16;
    return {std::max(28, width), 24};
}

void SettingsKeyBadge::paintCap(QPainter& painter, const QRectF& rect, const QWidget* view)
{
    // The painter may belong to another view's painting, so its pen and hints are put back at the
    // end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath cap;
    // The half-pixel inset puts the one-pixel border on pixel centres, which keeps it sharp and
    // inside the rectangle.
    cap.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), OMRadius::tiny, OMRadius::tiny);
    painter.fillPath(cap, OM::fill().resolve(view));
    painter.setPen(QPen(OM::line2().resolve(view), 1));
    painter.drawPath(cap);
    painter.restore();
}

void SettingsKeyBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintCap(painter, rect(), this);
}

SettingsShortcutKeys::SettingsShortcutKeys(QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    // Caps are right-aligned in one column, so the titles start at the same place even when a cap
    // as long as "None" widens it.
    grid->setColumnMinimumWidth(0, 44);
    int row = 0;
    for (EditorShortcut::Value each : EditorShortcut::allCases) {
        const EditorShortcut command(each);
        auto* badge = new SettingsKeyBadge(command.keyLabel(), this);
        // With its default key, send reads "Press S in the editor to send to chat"; without a key,
        // "Send to Chat has no key".
        badge->setToolTip(command.key() ? QStringLiteral("Press ") + command.keyLabel()
                    + QStringLiteral(" in the editor to ") + command.title().toLower()
                                        : command.title() + QStringLiteral(" has no key"));
        auto* title = new QLabel(command.title(), this);
        title->setFont(OMType::body());
        kit::setTextColor(title, OM::text());
        grid->addWidget(badge, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(title, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    // The empty third column takes the spare width, keeping caps and titles together at the left.
    grid->setColumnStretch(2, 1);
    setAccessibleName(QStringLiteral("Editor keys"));
}

} // namespace ombrel
