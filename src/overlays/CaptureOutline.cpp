/*
 * Draws an outline and a label around a window, or a part of it, and lets the user drag a box to
 * choose that part. CaptureOutline is the top-level window, larger than the framed window by a
 * margin; its child OutlineView holds the state, paints it and handles the mouse. State changes
 * that affect the silhouette go through changed(), which repaints and tells the window to update
 * its shape. A finished drag travels from release() through onPicked to the window, which lets
 * clicks through again before telling its own listener.
 */
#include "overlays/CaptureOutline.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QScreen>

namespace ombrel {

namespace captureoutline_detail {

// The curve is flattened to a polygon and rounded to whole coordinates, as QRegion holds only
// integers.
QRegion roundedRegion(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(rect, radius, radius);
    return QRegion(path.toFillPolygon().toPolygon());
}

constexpr qreal outlineGap = 2; // between the captured rectangle and the outline's centre line
constexpr qreal outlineWidth = 3;
constexpr qreal labelOffset = 12;
constexpr qreal labelPadX = 12;
constexpr qreal labelPadY = 6;

} // namespace captureoutline_detail

OutlineView::OutlineView(const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
{
    setObjectName(QStringLiteral("om.captureOutline.board"));
    setAccessibleName(name);
    kit::repaintOnAppearanceChange(this);
    kit::repaintOnCompositorChange(this);
}

// For changes that can alter opaqueShape(), including a new label text, since the pill is as wide
// as its text. A plain update() would leave the window's shape behind.
void OutlineView::changed()
{
    update();
    if (onShapeChanged)
        onShapeChanged();
}

// The part is relative to the framed window's top left corner, without the margin; target() adds
// the inset to get widget coordinates.
void OutlineView::setPart(std::optional<QRectF> part)
{
    m_part = part;
    changed();
}

void OutlineView::setChoosing(bool choosing)
{
    m_choosing = choosing;
    if (choosing)
        setCursor(Qt::CrossCursor);
    else
        unsetCursor();
    changed();
}

void OutlineView::setCapturing(bool capturing)
{
    m_capturing = capturing;
    changed();
}

// The picture has no influence on opaqueShape(), so a repaint is enough.
void OutlineView::setBackdrop(const QImage& backdrop)
{
    m_backdrop = backdrop;
    update();
}

QRectF OutlineView::windowRect() const
{
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

// A box being dragged wins over the stored part, which wins over the whole window. The drag box is
// already in widget coordinates and needs no shift.
QRectF OutlineView::target() const
{
    if (m_dragRect)
        return *m_dragRect;
    if (m_part)
        return m_part->translated(inset, inset);
    return windowRect();
}

QString OutlineView::labelText() const
{
    if (m_choosing && !m_dragRect)
        return QStringLiteral("Drag a box over the part to capture");
    if (m_capturing)
        return QStringLiteral("Capturing ") + m_name + QStringLiteral("…");
    if (!m_part)
        return m_name;
    return QStringLiteral("This part of ") + m_name;
}

// No value means no dimming. The veil is light, 0.25, while waiting for a drag and 0.45 once a box
// or part stands out from it.
std::optional<qreal> OutlineView::dimAlpha() const
{
    if (!m_choosing && !m_part && !m_dragRect)
        return std::nullopt;
    return m_choosing && !m_dragRect ? 0.25 : 0.45;
}

QRectF OutlineView::pillRect() const
{
    using namespace captureoutline_detail;
    const QFontMetricsF metrics(OMType::bodyStrong());
    const QRectF around = target();
    return QRectF(around.left() + labelOffset, around.top() + labelOffset,
        metrics.horizontalAdvance(labelText()) + 2 * labelPadX, metrics.height() + 2 * labelPadY);
}

// While choosing, the whole widget counts, margin included. Otherwise it is a ring plus the
// label's pill, leaving the rest of the framed window uncovered.
QRegion OutlineView::opaqueShape() const
{
    using namespace captureoutline_detail;
    if (m_choosing)
        return QRegion(rect());
    const QRectF around = target();
    const qreal half = outlineWidth / 2;
    const qreal radius = OMRadius::small;
    // The stroke's centre lies 2 outside the target and its half width is 1.5, so it spans 0.5 to
    // 3.5 outside. The ring's hole begins at 0.5 and its outer edge is at 4.5, one unit beyond the
    // stroke.
    QRegion shape
        = roundedRegion(around.adjusted(-outlineGap - half - 1, -outlineGap - half - 1,
                            outlineGap + half + 1, outlineGap + half + 1),
            radius + half + 1)
              .subtracted(roundedRegion(around.adjusted(-outlineGap + half, -outlineGap + half,
                                            outlineGap - half, outlineGap - half),
                  radius - half));
    shape += roundedRegion(pillRect(), pillRect().height() / 2);
    return shape;
}

// Only the start is recorded. A click without movement leaves no box, so release() reports no
// part, meaning the whole window.
void OutlineView::press(QPointF at)
{
    if (!m_choosing)
        return;
    m_dragStart = at;
    m_dragRect.reset();
}

void OutlineView::drag(QPointF at)
{
    if (!m_choosing || !m_dragStart)
        return;
    // normalized() allows dragging in any direction: (100, 80) to (40, 20) gives a 60 x 60 box at
    // (40, 20). Clipping to the window keeps the margin out of the part.
    const QRectF spanned = QRectF(*m_dragStart, at).normalized();
    m_dragRect = spanned.intersected(windowRect());
    changed();
}

void OutlineView::release()
{
    if (!m_choosing)
        return;
    // Copied first, because the drag state is cleared before the box is judged. Both sides must
    // exceed the minimum, otherwise any earlier part is dropped too.
    const std::optional<QRectF> box = m_dragRect;
    m_dragStart.reset();
    m_dragRect.reset();
    m_choosing = false;
    unsetCursor();
    if (box && box->width() > smallest && box->height() > smallest)
        m_part = box->translated(-inset, -inset);
    else
        m_part.reset();
    changed();
    // Called last, when choosing is over and the new part is already stored.
    if (onPicked)
        onPicked(m_part);
}

void OutlineView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        press(event->position());
}

void OutlineView::mouseMoveEvent(QMouseEvent* event)
{
    drag(event->position());
}

void OutlineView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        release();
}

void OutlineView::paintEvent(QPaintEvent*)
{
    using namespace captureoutline_detail;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool opaque = kit::paintsOpaque(this);
    const QRectF windowArea = windowRect();
    const QRectF around = target();

    if (opaque && m_choosing) {
        // Nothing can show through: a still picture of what lies beneath stands in for it.
        painter.fillRect(rect(), QColor(60, 60, 64));
        if (!m_backdrop.isNull())
            painter.drawImage(QRectF(rect()), m_backdrop);
    }
    // When the window paints opaque, a translucent veil works only over the still picture, so it
    // is skipped outside choosing.
    if (const auto alpha = dimAlpha(); alpha && (!opaque || m_choosing)) {
        QPainterPath dim;
        // Under the odd-even rule the inner rectangle, lying inside the window area, is counted
        // twice and stays clear.
        dim.setFillRule(Qt::OddEvenFill);
        dim.addRect(windowArea);
        if (m_part || m_dragRect)
            dim.addRect(around);
        painter.fillPath(dim, QColor(0, 0, 0, int(*alpha * 255)));
    }

    const QColor accent = OM::accent().resolve(this);
    QPen pen(accent, outlineWidth);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(around.adjusted(-outlineGap, -outlineGap, outlineGap, outlineGap),
        OMRadius::small, OMRadius::small);

    const QRectF pill = pillRect();
    painter.setPen(Qt::NoPen);
    painter.setBrush(accent);
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(OMType::bodyStrong());
    painter.setPen(OM::onAccent().resolve(this));
    painter.drawText(QRectF(pill.left() + labelPadX, pill.top() + labelPadY,
                         pill.width() - labelPadX, pill.height() - labelPadY),
        Qt::AlignLeft | Qt::AlignTop, labelText());
}

CaptureOutline::CaptureOutline(const QRectF& windowFrame, const QString& name)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_windowFrame(windowFrame)
    , m_board(new OutlineView(name, this))
{
    setObjectName(QStringLiteral("om.captureOutline"));
    setWindowTitle(name);
    setAccessibleName(name);
    setAttribute(Qt::WA_ShowWithoutActivating);
    WindowPolicy::apply(this, {WindowPolicy::floating, true, true, true});
    const qreal grow = OutlineView::inset;
    const QRectF outer = windowFrame.adjusted(-grow, -grow, grow, grow);
    // The window must be placed before the board copies its size from rect().
    ScreenSpace::current().place(this, outer);
    m_board->setGeometry(rect());
    // The callbacks hold QPointers, so a call after the board or window is gone does nothing or
    // yields an empty region.
    kit::makeGlassWindow(this, [board = QPointer<OutlineView>(m_board)] {
        return board ? board->opaqueShape() : QRegion();
    });

    QPointer<CaptureOutline> self(this);
    m_board->onShapeChanged = [self] {
        if (self)
            kit::updateGlassShape(self);
    };
    m_board->onPicked = [self](std::optional<QRectF> part) {
        if (!self)
            return;
        self->passClicks(true);
        if (self->onPicked)
            self->onPicked(part);
    };
}

CaptureOutline::~CaptureOutline() = default;

// The part's y runs down from the window's top, while the frame's y runs up, hence the flip. For a
// frame at (100, 200) sized 800 x 600 and a part at (10, 20) sized 300 x 150, the result starts at
// (110, 630), since 800 - 170 is 630.
QRectF CaptureOutline::captureFrame(const QRectF& windowFrame, const std::optional<QRectF>& part)
{
    if (!part)
        return windowFrame;
    return QRectF(windowFrame.left() + part->left(), windowFrame.bottom() - part->bottom(),
        part->width(), part->height());
}

// A box still being dragged does not count until release() stores it.
QRectF CaptureOutline::captureFrame() const
{
    return captureFrame(m_windowFrame, m_board->part());
}

// QWidget::show() is not virtual, so calling it through a QWidget pointer skips the raise.
void CaptureOutline::show()
{
    QWidget::show();
    WindowPolicy::raise(this);
    m_board->update();
}

void CaptureOutline::passClicks(bool through)
{
    WindowPolicy::setClickThrough(this, through);
}

void CaptureOutline::choosePart()
{
    if (kit::paintsOpaque(this)) {
        // What lies beneath, taken while only the outline and its label are on screen.
        if (QScreen* where = screen()) {
            // The grab takes coordinates relative to its screen: a window at x 2020 on a screen
            // starting at 1920 is grabbed from x 100. It has to come before setChoosing(), after
            // which the board covers the whole area.
            const QRect area = geometry().translated(-where->geometry().topLeft());
            m_board->setBackdrop(
                where->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage());
        }
    }
    // The board can only receive the drag once clicks stop passing through.
    passClicks(false);
    m_board->setChoosing(true);
    // X11 hands pointer events to the window under the pointer: it needs no focus for the drag.
    QWidget::show();
    WindowPolicy::raise(this);
}

// Sets the part from code and ends choosing without calling onPicked. Passing no part outlines the
// whole window.
void CaptureOutline::highlight(std::optional<QRectF> part)
{
    m_board->setPart(part);
    m_board->setChoosing(false);
    m_board->setBackdrop({});
    passClicks(true);
}

void CaptureOutline::startCapturing()
{
    m_board->setCapturing(true);
    // The still picture serves only while choosing, so it is released here.
    m_board->setBackdrop({});
    passClicks(true);
}

} // namespace ombrel
