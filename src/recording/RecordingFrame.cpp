/*
 * Marks the recorded area on screen with a ring and a name tag, painted by a child view in a
 * frameless window spanning that area. The window turns an area with a top-left origin into its
 * own frame, sizes the view to it and is cut to the region the view reports, so painting and
 * region have to match. For a recorded window, a timer looks it up again at each tick and moves
 * the frame after it until dismissal.
 */
#include "recording/RecordingFrame.h"

#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMType.h"
#include "platform/ScreenSource.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace ombrel {

RecordingBorderView::RecordingBorderView(const QString& name, QWidget* parent)
    : QWidget(parent)
    , m_name(name)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    kit::repaintOnCompositorChange(this);
}

void RecordingBorderView::setName(const QString& name)
{
    m_name = name;
    update();
}

QString RecordingBorderView::tagText() const
{
    return QStringLiteral("Recording ") + m_name;
}

QRectF RecordingBorderView::tagRect(QSizeF size, QSizeF text)
{
    // Sits 10 in from the left while there is room, else ends 4 short of the right edge. With text
    // 100 wide, a view of 200 gives x = 10, one of 120 gives 0, and one of 100 gives -20, which
    // cuts off the start of the text.
    const qreal x = std::min<qreal>(10, size.width() - text.width() - 20);
    return QRectF(x, 10, text.width() + 16, text.height() + 6);
}

QRectF RecordingBorderView::tagRect() const
{
    const QFontMetricsF metrics(OMType::label());
    return tagRect(size(), QSizeF(metrics.horizontalAdvance(tagText()), metrics.height()));
}

QRegion RecordingBorderView::paintedShape() const
{
    const QRect all = rect();
    const int w = int(lineWidth);
    // When the view is no larger than two line widths in either direction, the inner rectangle is
    // empty and the whole view stays.
    QRegion shape = QRegion(all).subtracted(QRegion(all.adjusted(w, w, -w, -w)));
    // Rounded outward so that a part-covered pixel at the tag's edge is kept; the opaque branch of
    // paintEvent fills the same rectangle.
    return shape.united(tagRect().toAlignedRect().intersected(all));
}

void RecordingBorderView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor record = OM::record().resolve(this);
    const QRectF all = rect();
    // The ring is filled edge by edge so that it covers whole pixels exactly.
    const qreal w = lineWidth;
    painter.fillRect(QRectF(0, 0, all.width(), w), record);
    painter.fillRect(QRectF(0, all.height() - w, all.width(), w), record);
    painter.fillRect(QRectF(0, 0, w, all.height()), record);
    painter.fillRect(QRectF(all.width() - w, 0, w, all.height()), record);

    const QRectF tag = tagRect();
    if (kit::paintsOpaque(this)) {
        // The window is cut to whole pixels: round corners would leave some unpainted.
        painter.fillRect(tag.toAlignedRect(), record);
    } else {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(tag, OMRadius::tiny, OMRadius::tiny);
        painter.fillPath(box, record);
    }
    painter.setFont(OMType::label());
    painter.setPen(OM::onAccent().resolve(this));
    painter.drawText(QRectF(tag.left() + 8, tag.top() + 3, tag.width() - 8, tag.height() - 3),
        Qt::AlignLeft | Qt::AlignTop, tagText());
}

RecordingFrame::RecordingFrame(const QString& name)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_border(new RecordingBorderView(name, this))
{
    setObjectName(QStringLiteral("om.recordingFrame"));
    setWindowTitle(QStringLiteral("Recording ") + name);
    setAccessibleName(QStringLiteral("Recording ") + name);
    setAttribute(Qt::WA_ShowWithoutActivating);
    WindowPolicy::apply(this, {WindowPolicy::floating, true, true, true});
    // The view is a child and dies with the window; a callback running after that yields an empty
    // region.
    QPointer<RecordingBorderView> border(m_border);
    // Cut to the ring and tag even when see-through: the window spans the recorded area, and
    // the clear rest of it would have the compositing manager blend the whole screen again at
    // every change of what lies below, and a recording compose all of it away.
    kit::makeGlassWindow(
        this, [border] { return border ? border->paintedShape() : QRegion(); },
        kit::GlassShape::always);
}

RecordingFrame::~RecordingFrame() = default;

QRectF RecordingFrame::cocoaFrame(const QRectF& quartz, double mainScreenHeight)
{
    return ScreenSpace::flipped(quartz, mainScreenHeight);
}

void RecordingFrame::place(const QRectF& area)
{
    const ScreenSpace space = ScreenSpace::current();
    const double primary = space.screens().empty() ? area.bottom() : space.firstScreenHeight();
    const QRectF frame = cocoaFrame(area, primary);
    // The follow timer gets here whenever it finds its window, so one that has not moved costs no
    // recut or repaint. A hidden frame is laid out regardless.
    if (space.frameOf(this) == frame && isVisible())
        return;
    space.place(this, frame);
    // Order matters: the view takes the window's new size, then the shape is computed from the
    // view's.
    m_border->setGeometry(rect());
    kit::updateGlassShape(this);
    m_border->update();
}

void RecordingFrame::show(const QRectF& area, std::optional<quint32> followingWindow)
{
    place(area);
    QWidget::show();
    WindowPolicy::raise(this);
    if (followingWindow)
        follow(*followingWindow);
}

void RecordingFrame::follow(quint32 window)
{
    // The handler keeps the window it was made for, so following another needs a new timer; two at
    // once would pull the frame back and forth.
    delete m_followTimer;
    m_followTimer = new QTimer(this);
    m_followTimer->setInterval(followMs);
    QPointer<RecordingFrame> self(this);
    connect(m_followTimer, &QTimer::timeout, this, [self, window] {
        if (!self)
            return;
        // A window that is gone leaves the frame where it last was.
        for (const ScreenSource::Window& seen : ScreenSource::current().windows()) {
            if (seen.windowID != window || !seen.frame.isValid())
                continue;
            const QScreen* primary = QGuiApplication::primaryScreen();
            const double ratio = primary ? primary->devicePixelRatio() : 1.0;
            // With a ratio of 2, a window at 200, 100 sized 1600 by 1200 becomes 100, 50 and 800
            // by 600.
            const QRectF points(
                QPointF(seen.frame.topLeft()) / ratio, QSizeF(seen.frame.size()) / ratio);
            self->place(points);
            return;
        }
    });
    m_followTimer->start();
}

void RecordingFrame::dismiss()
{
    delete m_followTimer;
    // Cleared because a later follow deletes this pointer again.
    m_followTimer = nullptr;
    hide();
}

} // namespace ombrel
