/*
 * Builds a fixed-height box around one label and paints it from the value surface() returns. That
 * method is virtual and asked again at each paint, so a subclass changes the look by overriding it
 * and calling update(). The badge does this with its tone, which colours both the box and the
 * label.
 */
#include "kit/OMPill.h"

#include "kit/KitAccessibility.h"
#include "kit/OMLabel.h"
#include "kit/OMLanguage.h"
#include "kit/OMType.h"

#include <QHBoxLayout>
#include <QPainter>

namespace ombrel {

OMPill::OMPill(const QString& text, const QFont& font, qreal padding, qreal radius, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
{
    // A static initialiser, so the roles are registered once, when the first pill is made.
    static const bool roles = [] {
        kit::setAccessibleRole("ombrel::OMPill", QAccessible::StaticText);
        kit::setAccessibleRole("ombrel::OMBadge", QAccessible::StaticText);
        return true;
    }();
    Q_UNUSED(roles);

    m_label = new OMLabel(OMLanguage::digits(text), font, OM::text(), 1, std::nullopt, this);
    m_label->setWordWrap(false);
    m_label->setAlignment(Qt::AlignCenter);
    m_label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // The pill speaks for its text.
    m_label->setAccessibleName(QString());
    // Lets the pill itself receive the mouse over its text.
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(int(padding), 0, int(padding), 0);
    row->setSpacing(0);
    row->addWidget(m_label, 0, Qt::AlignVCenter);
    setFixedHeight(pillHeight);
    // A very short text, such as one digit, still gets a box at least as wide as it is high.
    setMinimumWidth(pillHeight);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    setAccessibleName(text);
    setToolTip(text);
    kit::repaintOnAppearanceChange(this);
}

QString OMPill::stringValue() const
{
    return m_label->text();
}

void OMPill::setStringValue(const QString& text)
{
    m_label->setText(text);
    setAccessibleName(text);
    // The width is fixed to the size hint, so the parent layout must be told that the hint may
    // have changed.
    updateGeometry();
}

KitSurface OMPill::surface() const
{
    KitSurface surface;
    surface.radius = m_radius;
    return surface;
}

void OMPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    surface().paint(painter, rect(), this);
}

OMBadge::OMBadge(const QString& text, OMTone tone, QWidget* parent)
    : OMPill(text, OMType::system(11, OMType::Weight::semibold), 7, 6, parent)
    , m_tone(tone)
{
    label()->setColor(m_tone.ink());
}

void OMBadge::setTone(OMTone tone)
{
    m_tone = tone;
    // The ink lives in the label and the wash in surface(), so a new tone has to refresh both.
    label()->setColor(m_tone.ink());
    update();
}

KitSurface OMBadge::surface() const
{
    // Starts from the base surface to keep the radius given to the constructor.
    KitSurface surface = OMPill::surface();
    surface.fill = m_tone.wash();
    return surface;
}

} // namespace ombrel
