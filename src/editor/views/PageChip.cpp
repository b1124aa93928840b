/*
 * Draws a page's thumbnail as a clickable chip and drives the preview from pointer events. Its
 * state is set at construction and has no setters, so another number or state takes a new chip.
 * Entering hands the preview the chip's screen rectangle, leaving or clicking hides it, and a left
 * release inside the chip runs the callback through click().
 */
#include "editor/views/PageChip.h"

#include "editor/views/ChipPreview.h"
#include "kit/KitAccessibility.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"
#include "platform/WindowPolicy.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace ombrel {

PageChip::PageChip(const QPixmap& thumbnail, const QImage& preview, int number, bool isCurrent,
    bool isIncluded, std::function<void()> onClick, QWidget* parent)
    : QWidget(parent)
    , m_thumbnail(thumbnail)
    , m_preview(preview)
    , m_number(number)
    , m_isCurrent(isCurrent)
    , m_isIncluded(isIncluded)
    , m_onClick(std::move(onClick))
{
    setFixedSize(chipWidth, chipHeight);
    setToolTip(tip(number, isIncluded));
    setAccessibleName(toolTip());
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    kit::setAccessibleRole("ombrel::PageChip", QAccessible::Button);
}

QString PageChip::tip(int number, bool isIncluded)
{
    QString text = QStringLiteral("Screen %1").arg(number);
    if (!isIncluded)
        text
            += QStringLiteral(". Its selections are on the tile sheet, so this one won't be sent.");
    return text;
}

qreal PageChip::pictureOpacity() const
{
    // Being left out is tested first, so even the page on show fades to 0.25 when it is not sent.
    if (!m_isIncluded)
        return 0.25;
    return m_isCurrent ? 1.0 : 0.55;
}

QPixmap PageChip::thumbnail(const QImage& picture, qreal devicePixelRatio)
{
    if (picture.isNull())
        return {};
    // The size is in device pixels: at a ratio of 1.5 the 58 x 36 chip needs 87 x 54.
    const QSize pixels = (QSizeF(chipWidth, chipHeight) * devicePixelRatio).toSize();
    QPixmap scaled = QPixmap::fromImage(
        picture.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    scaled.setDevicePixelRatio(devicePixelRatio);
    return scaled;
}

void PageChip::click()
{
    // Hidden first, so the preview is already dismissed when the callback runs.
    ChipPreview::hide();
    if (m_onClick)
        m_onClick();
}

void PageChip::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The 2 px outline of the current page straddles this edge; the inset of 1 keeps it inside the
    // widget.
    const QRectF bounds = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath shape;
    shape.addRoundedRect(bounds, OMRadius::tiny, OMRadius::tiny);
    painter.save();
    painter.setClipPath(shape);
    painter.setOpacity(pictureOpacity());
    painter.drawPixmap(rect(), m_thumbnail);
    // Ends the clip and the fading, which must not reach the outline and the badge.
    painter.restore();
    const QColor accent = OM::accent().resolve(this);
    painter.setPen(m_isCurrent ? QPen(accent, 2) : QPen(OM::line2().resolve(this), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(shape);

    const QString text = QString::number(m_number);
    const QFont font = OMType::number(10, OMType::Weight::bold);
    painter.setFont(font);
    // A digit 6 wide gives 12, raised to 14 for a round badge; a text 12 wide gives 18.
    const qreal textWidth = QFontMetricsF(font).horizontalAdvance(text);
    // The badge sits 3 up from the chip's bottom edge, 4 in from its left.
    const QRectF badge(4, height() - 3 - 14, std::max(textWidth + 6, 14.0), 14);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_isCurrent ? accent : QColor(0, 0, 0, 140));
    painter.drawRoundedRect(badge, 7, 7);
    painter.setPen(OM::onAccent().resolve(this));
    painter.drawText(badge, Qt::AlignCenter, text);
}

void PageChip::enterEvent(QEnterEvent*)
{
    if (QWidget* top = window(); top && top->isVisible()) {
        ChipPreview::show(
            m_preview, QRect(mapToGlobal(QPoint(0, 0)), size()), WindowPolicy::options(top).level);
    }
}

void PageChip::leaveEvent(QEvent*)
{
    ChipPreview::hide();
}

void PageChip::mousePressEvent(QMouseEvent* event)
{
    // Taken here so a press on a chip never moves the window.
    event->accept();
}

void PageChip::mouseReleaseEvent(QMouseEvent* event)
{
    // The press makes the chip the mouse grabber, so a release outside still arrives here and must
    // not count as a click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        click();
}

} // namespace ombrel
