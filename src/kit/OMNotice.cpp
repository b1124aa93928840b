/*
 * Builds a toned banner from kit widgets and removes it when it is closed. The constructor puts
 * icon, text column and optional buttons in one row and wires the buttons to acted() and closed().
 * Each paint asks surface() for a new description instead of keeping one. closed() calls the
 * owner's callback first and deletes the widget only after the fade has ended.
 */
#include "kit/OMNotice.h"

#include "kit/KitAccessibility.h"
#include "kit/OMButton.h"
#include "kit/OMIconButton.h"
#include "kit/OMLabel.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbolView.h"
#include "kit/OMType.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace ombrel {

OMNotice::OMNotice(const QString& message, OMTone tone, const QString& title, const QString& action,
    bool closable, QWidget* parent)
    : QWidget(parent)
    , m_tone(tone)
{
    // A function-local static runs its lambda once per process, so the first notice registers the
    // role and later ones skip it.
    static const bool role = [] {
        kit::setAccessibleRole("ombrel::OMNotice", QAccessible::Grouping);
        return true;
    }();
    Q_UNUSED(role);

    m_message = new OMLabel(message, OMType::body(), OM::text(), 0, std::nullopt, this);
    auto* icon = new OMSymbolView(
        tone.symbol(), 15, OMType::Weight::semibold, tone.color(), QSize(16, 16), this);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    column->setContentsMargins(0, 0, 0, 0);
    if (!title.isEmpty()) {
        m_title = new OMLabel(title, OMType::bodyStrong(), OM::text(), 0, std::nullopt, this);
        column->addWidget(m_title);
    }
    column->addWidget(m_message);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 10, 10);
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addLayout(column, 1);
    if (!action.isEmpty()) {
        m_actionButton = new OMButton(
            action, OMButton::Kind::secondary, OMButton::Size::small, QString(),
            [this] { acted(); }, this);
        row->addWidget(m_actionButton, 0, Qt::AlignVCenter);
    }
    if (closable) {
        m_closeButton = new OMIconButton(
            QStringLiteral("xmark"), QCoreApplication::translate("family", "Close this notice"), 24,
            [this] { closed(); }, this);
        row->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    }

    // Title "Saved" and message "Done" read as "Saved. Done"; the name is set once, here.
    setAccessibleName(title.isEmpty() ? message : title + QStringLiteral(". ") + message);
    kit::repaintOnAppearanceChange(this);
}

KitSurface OMNotice::surface() const
{
    KitSurface surface;
    surface.fill = m_tone.wash();
    surface.border = OM::line();
    surface.borderWidth = 1;
    surface.radius = 10;
    return surface;
}

void OMNotice::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    surface().paint(painter, rect(), this);
}

void OMNotice::acted()
{
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (onAction)
        onAction();
}

void OMNotice::closed()
{
    if (onClose)
        onClose();
    QPointer<OMNotice> self(this);
    OMMotion::fade(this, 0, 0.18, [self] {
        // Never inside the fade's own completion.
        QTimer::singleShot(0, [self] {
            // Null if the notice was destroyed during the fade or before this timer fired.
            // Detaching takes it out of the parent at once, while deletion waits for the event
            // loop.
            if (self) {
                self->hide();
                self->setParent(nullptr);
                self->deleteLater();
            }
        });
    });
}

} // namespace ombrel
