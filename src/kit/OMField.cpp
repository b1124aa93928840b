/*
 * Draws the kit's text box under a frameless QLineEdit, which keeps doing the text, cursor and
 * selection. The cell made in the constructor supplies the inset for the text margins and the
 * width hint, and its type records whether the field is secure. Focus events flip m_editing,
 * surface() turns that into a border, and each paint resolves the colour tokens again before the
 * box and then the text are drawn.
 */
#include "kit/OMField.h"

#include "kit/OMType.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

#include <algorithm>

namespace ombrel {

// With the default inset, bounds of 200 x 32 at the origin and text 16 high give an inner
// rectangle 180 wide from x 10, and a result 16 high whose top is (32 - 16) / 2 = 8.
QRectF OMInsetCell::titleRect(const QRectF& bounds, qreal naturalHeight) const
{
    const QRectF inner
        = bounds.adjusted(m_inset.width(), m_inset.height(), -m_inset.width(), -m_inset.height());
    if (naturalHeight >= inner.height())
        return inner;
    const qreal top = inner.top() + std::max<qreal>(0, (inner.height() - naturalHeight) / 2);
    return QRectF(inner.left(), top, inner.width(), std::min(inner.height(), naturalHeight));
}

QSizeF OMInsetCell::cellSize(const QSizeF& natural) const
{
    return QSizeF(natural.width() + 2 * m_inset.width(), natural.height());
}

OMField::OMField(const QString& placeholder, const QString& text, bool secure, QWidget* parent)
    : QLineEdit(text, parent)
{
    // The cell has to exist before the margins are set below, since they are read from it.
    if (secure)
        m_cell = std::make_unique<OMSecureInsetCell>();
    else
        m_cell = std::make_unique<OMInsetCell>();
    setEchoMode(secure ? QLineEdit::Password : QLineEdit::Normal);
    setFrame(false);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    setFont(OMType::body());
    // The text sits inside the cell's inset; QLineEdit centres it vertically.
    const QSizeF inset = m_cell->inset();
    setTextMargins(
        int(inset.width()), int(inset.height()), int(inset.width()), int(inset.height()));
    setFixedHeight(fieldHeight);
    setPlaceholderText(placeholder);
    setAccessibleDescription(placeholder);
    kit::repaintOnAppearanceChange(this);
    paint();
}

OMField::~OMField() = default;

bool OMField::isSecure() const
{
    // Goes by the cell chosen at construction, so changing the echo mode later does not alter the
    // answer.
    return dynamic_cast<const OMSecureInsetCell*>(m_cell.get()) != nullptr;
}

void OMField::setPlaceholderText(const QString& text)
{
    QLineEdit::setPlaceholderText(text);
    // The placeholder doubles as the accessible name while that is empty or still equals the
    // description, which the constructor fills with its own placeholder. Any other name is kept.
    if (accessibleName().isEmpty() || accessibleName() == accessibleDescription())
        setAccessibleName(text);
    update();
}

KitSurface OMField::surface() const
{
    KitSurface surface;
    surface.fill = OM::sunken();
    surface.border = m_editing ? OM::accent() : OM::line2();
    surface.borderWidth = m_editing ? 1.5 : 1;
    surface.radius = 8;
    return surface;
}

QSize OMField::sizeHint() const
{
    const QSize natural = QLineEdit::sizeHint();
    // QLineEdit's hint already contains the text margins, so both insets come off before the cell
    // adds its own. From a hint of 160 the plain cell gets 140 and returns 160, while the secure
    // cell leaves it at 140.
    const QSizeF size
        = m_cell->cellSize(QSizeF(natural.width() - 2 * m_cell->inset().width(), natural.height()));
    return QSize(int(size.width()), fieldHeight);
}

void OMField::paint()
{
    // Colours follow the appearance in effect now; paintEvent resolves them again.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, OM::text().resolve(this));
    palette.setColor(QPalette::PlaceholderText, OM::text3().resolve(this));
    // A transparent base keeps QLineEdit from covering the box painted beneath it.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Highlight, OM::accent().resolve(this));
    palette.setColor(QPalette::HighlightedText, OM::onAccent().resolve(this));
    // Setting a palette asks for another paint and this runs inside paintEvent, so an unchanged
    // one must not be set again.
    if (palette != this->palette())
        setPalette(palette);
}

void OMField::paintEvent(QPaintEvent* event)
{
    paint();
    {
        // The inner scope ends this painter before QLineEdit opens its own on the same widget. The
        // opacity therefore dims the box, not the text.
        QPainter painter(this);
        painter.setOpacity(paintedOpacity());
        surface().paint(painter, rect(), this);
    }
    QLineEdit::paintEvent(event);
}

void OMField::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    m_editing = true;
    update();
}

void OMField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    m_editing = false;
    update();
}

void OMField::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ParentChange)
        update();
}

} // namespace ombrel
