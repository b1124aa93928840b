/*
 * Paints the card, its number badge and its picture close-up from their stored state and the
 * current colours. setActive affects only the card's border, through its colour and borderWidth,
 * while the pointer's coming and going is passed on through onHover. The badge and the close-up
 * have fixed sizes and draw within them.
 */
#include "editor/views/NoteCard.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMType.h"
#include "markup/MarkStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace ombrel {

NoteCard::NoteCard(bool docked, QWidget* parent)
    : RepaintingView(parent)
    , m_docked(docked)
{
    setAttribute(Qt::WA_Hover);
}

void NoteCard::setActive(bool active)
{
    // An unchanged state asks for no repaint.
    if (m_active == active)
        return;
    m_active = active;
    update();
}

void NoteCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    KitSurface surface;
    surface.fill = m_docked ? OM::raised() : OM::fill();
    surface.border = m_active ? OM::accent() : OM::line();
    surface.borderWidth = borderWidth();
    surface.radius = radius;
    surface.paint(painter, QRectF(rect()), this);
}

void NoteCard::enterEvent(QEnterEvent* event)
{
    // The base class handles the event first; onHover may be left empty.
    RepaintingView::enterEvent(event);
    if (onHover)
        onHover(true);
}

void NoteCard::leaveEvent(QEvent* event)
{
    RepaintingView::leaveEvent(event);
    if (onHover)
        onHover(false);
}

NumberBadge::NumberBadge(int number, QWidget* parent)
    : QWidget(parent)
    , m_number(number)
{
    setObjectName(badgeID);
    setFixedSize(side, side);
    setAccessibleName(QString::number(number));
    kit::repaintOnAppearanceChange(this);
}

void NumberBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    OM::DrawingScope scope(this);
    // Every badge takes the current highlight colour, even for a box with its own tint.
    const QColor fill = HighlightPalette::current();
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(HighlightPalette::numberColor(fill));
    painter.setFont(OMType::number(11, OMType::Weight::bold));
    painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
}

CloseUpView::CloseUpView(QImage image, QWidget* parent)
    : QWidget(parent)
    , m_image(std::move(image))
{
    setFixedSize(size);
    setAccessibleName(QStringLiteral("The marked part of the picture"));
    kit::repaintOnAppearanceChange(this);
}

void CloseUpView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset puts the 1 px outline, which is centred on its path, on whole pixels:
    // 64 x 44 leaves 63 x 43.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(bounds, 6, 6);
    painter.fillPath(outline, OM::sunken().resolve(this));
    if (!m_image.isNull()) {
        // The whole image is fitted, enlarged if it is small: 200 x 100 becomes 63 x 31.5, and the
        // bands above and below keep the sunken colour.
        QSizeF fitted = QSizeF(m_image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), fitted);
        target.moveCenter(bounds.center());
        painter.save();
        // The clip cuts the image to the rounded corners and is lifted by restore(), so the
        // outline drawn last keeps its full width.
        painter.setClipPath(outline);
        painter.drawImage(target, m_image);
        painter.restore();
    }
    painter.setPen(QPen(OM::line().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(outline);
}

} // namespace ombrel
