/*
 * Keeps pictures on screen as small frameless windows that can be moved, resized, copied and
 * dismissed. Pinning derives a frame from how many panels already exist, adds the new panel to a
 * shared list of weak pointers, then shows it at once or through a flight animation. The view
 * handles the pointer: it moves its window itself, but hands resizing and closing to the panel
 * through callbacks set in the panel's constructor. The static size functions only calculate and
 * touch no window.
 */
#include "overlays/PinnedShot.h"

#include "kit/ActionButton.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/Toast.h"
#include "library/Clipboard.h"
#include "markup/PNGFile.h"
#include "overlays/FlyingShot.h"
#include "overlays/MomentWindows.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "room/OmbrelSpace.h"

#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QScreen>
#include <QWheelEvent>

#include <algorithm>
#include <vector>

namespace ombrel {

namespace pinnedshot_detail {

// The pointers are weak, so a panel destroyed by other means leaves a null entry rather than a
// dangling one; pinned() skips such entries and forget() sweeps them out.
std::vector<QPointer<PinnedShot>>& pinnedList()
{
    static std::vector<QPointer<PinnedShot>> list;
    return list;
}

void forget(PinnedShot* panel)
{
    auto& list = pinnedList();
    list.erase(std::remove_if(list.begin(), list.end(),
                   [panel](const QPointer<PinnedShot>& p) { return !p || p == panel; }),
        list.end());
}

} // namespace pinnedshot_detail

// ---- the view

PinnedView::PinnedView(const QImage& image, QWidget* parent)
    : QWidget(parent)
    , m_image(image)
{
    const QString tip = QStringLiteral(
        "Pinned on top. Drag to move, pinch or scroll to resize, double-click to put it away.");
    setToolTip(tip);
    setAccessibleName(QStringLiteral("Pinned picture"));
    setAccessibleDescription(tip);
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    kit::repaintOnAppearanceChange(this);
}

QWidget* PinnedView::buttons()
{
    if (!m_buttons) {
        m_buttons = makeButtonChip(this, {copyButton(), closeButton()});
        placeButtons();
    }
    return m_buttons;
}

ActionButton* PinnedView::closeButton()
{
    if (!m_close) {
        QPointer<PinnedView> self(this);
        m_close = new ActionButton(QStringLiteral("xmark"), QStringLiteral("Unpin"), [self] {
            if (self && self->onClose)
                self->onClose();
        });
    }
    return m_close;
}

ActionButton* PinnedView::copyButton()
{
    if (!m_copy) {
        QPointer<PinnedView> self(this);
        m_copy = new ActionButton(
            QStringLiteral("doc.on.doc"), QStringLiteral("Copy this picture"), [self] {
                if (self)
                    self->copyPicture();
            });
    }
    return m_copy;
}

// Copies the picture at its full size, however small the panel is. The toast comes last, so a
// failed conversion or clipboard write never claims a copy.
bool PinnedView::copyPicture()
{
    const std::optional<QByteArray> png = PNGFile::data(m_image);
    if (!png)
        return false;
    if (!Clipboard::put(*png))
        return false;
    Toast::show(PinnedShot::copiedText);
    return true;
}

void PinnedView::placeButtons()
{
    if (!m_buttons)
        return;
    const QSize size = m_buttons->sizeHint();
    // The chip sits 6 points in from the top and from the trailing side, which is the left in
    // right-to-left layouts. In a view 460 wide, a chip 60 wide gets x = 394. The gap equals the
    // reach in edgesAt(), so the chip leaves the resize band uncovered.
    const int x = layoutDirection() == Qt::RightToLeft ? 6 : width() - 6 - size.width();
    m_buttons->setGeometry(x, 6, size.width(), size.height());
}

void PinnedView::resizeEvent(QResizeEvent*)
{
    placeButtons();
}

void PinnedView::paintEvent(QPaintEvent*)
{
    // Stretched over the whole view: the panel keeps the picture's aspect ratio.
    paintCard(this, OMRadius::small,
        [this](QPainter& painter) { painter.drawImage(QRectF(rect()), m_image); });
}

void PinnedView::enterEvent(QEnterEvent*)
{
    buttons()->show();
    buttons()->raise();
}

void PinnedView::leaveEvent(QEvent*)
{
    if (m_buttons)
        m_buttons->hide();
}

void PinnedView::wheelEvent(QWheelEvent* event)
{
    event->accept();
    if (const std::optional<qreal> factor
        = PinnedShot::scrollFactor(PinnedShot::scrollPoints(*event));
        factor && onResize)
        onResize(*factor);
}

bool PinnedView::event(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // value() is the change in scale since the previous gesture event, so 0.05 becomes a
            // factor of 1.05 on the panel's current size.
            if (onResize)
                onResize(1 + gesture->value());
            return true;
        }
    }
    return QWidget::event(event);
}

Qt::Edges PinnedView::edgesAt(QPointF point) const
{
    constexpr qreal reach = 6;
    Qt::Edges edges;
    // A point near a corner yields two edges. In a view 460 wide, x = 457 is beyond 454 and gives
    // the right edge.
    if (point.x() < reach)
        edges |= Qt::LeftEdge;
    if (point.x() > width() - reach)
        edges |= Qt::RightEdge;
    if (point.y() < reach)
        edges |= Qt::TopEdge;
    if (point.y() > height() - reach)
        edges |= Qt::BottomEdge;
    return edges;
}

namespace pinnedshot_detail {

Qt::CursorShape cursorFor(Qt::Edges edges)
{
    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    if (horizontal && vertical) {
        const bool falling = (edges & Qt::LeftEdge) == bool(edges & Qt::TopEdge);
        return falling ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
    }
    if (horizontal)
        return Qt::SizeHorCursor;
    if (vertical)
        return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

} // namespace pinnedshot_detail

void PinnedView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // The position is global because the window moves under the pointer, which would shift local
    // coordinates. Each move is worked out from this point and the starting frame, so rounding and
    // size limits do not add up from event to event.
    m_pressAt = event->globalPosition();
    m_startFrame = window()->geometry();
    m_edges = edgesAt(event->position());
}

void PinnedView::mouseMoveEvent(QMouseEvent* event)
{
    // Mouse tracking also delivers moves with no button held; those only update the cursor.
    if (!m_pressAt || !(event->buttons() & Qt::LeftButton)) {
        setCursor(pinnedshot_detail::cursorFor(edgesAt(event->position())));
        return;
    }
    const QPointF moved = event->globalPosition() - *m_pressAt;
    if (m_edges) {
        if (onEdgeDrag)
            onEdgeDrag(m_edges, m_startFrame, moved);
        return;
    }
    window()->move(m_startFrame.topLeft() + moved.toPoint());
}

void PinnedView::mouseReleaseEvent(QMouseEvent*)
{
    m_pressAt.reset();
}

void PinnedView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressAt.reset();
    if (onClose)
        onClose();
}

// ---- the panel

PinnedShot::PinnedShot(const QRectF& frame, const QImage& picture)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , m_aspect(qreal(picture.height()) / picture.width())
    , m_view(new PinnedView(picture, this))
{
    setObjectName(QStringLiteral("om.pinnedShot"));
    setAccessibleName(QStringLiteral("Pinned picture"));
    // A very flat picture would round to a height of zero: at an aspect of 0.0025, 120 points of
    // width give 0.3, which max() lifts to 1.
    setMinimumSize(int(narrowest), std::max(1, int(std::lround(narrowest * m_aspect))));
    // Without a compositor the corners would show black: the window is cut to its card.
    makeMomentWindow(this, m_view, {WindowPolicy::floating, true, true, false}, OMRadius::small);
    ScreenSpace::current().place(this, frame);

    QPointer<PinnedShot> self(this);
    m_view->onClose = [self] {
        if (self)
            self->unpin();
    };
    m_view->onResize = [self](qreal factor) {
        if (self)
            self->resizeBy(factor);
    };
    m_view->onEdgeDrag = [self](Qt::Edges edges, const QRect& start, QPointF moved) {
        if (!self)
            return;
        const QScreen* on = self->screen();
        const qreal widest = on ? 0.9 * on->geometry().width() : 1800;
        self->setGeometry(edgeResized(start, edges, moved, self->m_aspect, widest));
    };
}

QSizeF PinnedShot::pinnedSize(const QSizeF& picture, const QRectF& freeArea)
{
    // The smallest limit wins: on an area 1440 wide, a picture of 1920 by 1080 is offered 576,
    // 1920 and 460, so it is pinned at 460 by 258.75. The picture must have width, as the next
    // line divides by it.
    const qreal w = std::min({0.4 * freeArea.width(), picture.width(), widest});
    return {w, picture.height() * w / picture.width()};
}

QRectF PinnedShot::pinnedFrame(const QSizeF& picture, const QRectF& freeArea, int alreadyPinned)
{
    const QSizeF size = pinnedSize(picture, freeArea);
    // With 2 already pinned the offset is 56 points, and with 6 it is back to 0.
    const qreal d = (alreadyPinned % 6) * cascade;
    return {freeArea.right() - size.width() - margin - d,
        freeArea.bottom() - size.height() - margin - d, size.width(), size.height()};
}

QRectF PinnedShot::resized(
    const QRectF& frame, qreal aspect, qreal factor, std::optional<qreal> screenWidth)
{
    // A frame 400 wide with aspect 0.5 and factor 1.1 becomes 440 by 220, its left side moving out
    // by 20 points.
    qreal w = std::max(frame.width() * factor, narrowest);
    w = std::min(w, screenWidth ? 0.9 * *screenWidth : 1800.0);
    const qreal h = aspect * w;
    const QPointF centre = frame.center();
    return {centre.x() - w / 2, centre.y() - h / 2, w, h};
}

QRect PinnedShot::edgeResized(
    const QRect& start, Qt::Edges edges, QPointF moved, qreal aspect, qreal widest)
{
    qreal w = start.width();
    // Only one edge drives the width, sides before top and bottom, so a corner drag follows the
    // horizontal movement alone. Top and bottom drags become width through the aspect: at 0.5,
    // pulling the bottom edge down 30 points adds 60 to the width.
    if (edges & Qt::LeftEdge)
        w -= moved.x();
    else if (edges & Qt::RightEdge)
        w += moved.x();
    else if (edges & Qt::TopEdge)
        w -= moved.y() / aspect;
    else if (edges & Qt::BottomEdge)
        w += moved.y() / aspect;
    // std::clamp needs a lower bound no greater than the upper one, so a limit under 120 is raised
    // to 120 first.
    w = std::clamp(w, narrowest, std::max(narrowest, widest));
    const int width = int(std::lround(w));
    const int height = int(std::lround(w * aspect));
    // The edges across from the dragged ones stay where they were.
    const int x = (edges & Qt::LeftEdge) ? start.x() + start.width() - width : start.x();
    const int y = (edges & Qt::TopEdge) ? start.y() + start.height() - height : start.y();
    return {x, y, width, height};
}

std::optional<qreal> PinnedShot::scrollFactor(qreal dy)
{
    if (dy == 0)
        return std::nullopt;
    if (dy > 20)
        return 1.1;
    // Both branches meet at 20, where 1 + 20 / 200 is 1.1. A step of 10 gives 1.05, and anything
    // from -20 down gives 0.9.
    return 1 + std::max<qreal>(dy, -20) / 200;
}

qreal PinnedShot::scrollPoints(const QWheelEvent& event)
{
    if (!event.pixelDelta().isNull())
        return event.pixelDelta().y();
    // A notch is 120 eighths of a degree.
    return event.angleDelta().y() / 120.0 * 20;
}

PinnedShot* PinnedShot::pin(const QImage& picture, std::optional<QRectF> from)
{
    if (picture.isNull() || picture.width() <= 0)
        return nullptr;
    // count() is read before the new panel joins the list, so the first picture gets no offset.
    const QRectF frame = pinnedFrame(picture.deviceIndependentSize(), OmbrelSpace::free(), count());
    auto* panel = new PinnedShot(frame, picture);
    pinnedshot_detail::pinnedList().emplace_back(panel);

    if (!from || OMMotion::isStill()) {
        panel->show();
        WindowPolicy::raise(panel);
    } else {
        QPointer<PinnedShot> guard(panel);
        // Window opacity only shows through a compositor: without one the panel waits for the
        // landing instead.
        const bool composited = panel->testAttribute(Qt::WA_TranslucentBackground);
        if (composited) {
            panel->setWindowOpacity(0);
            panel->show();
            WindowPolicy::raise(panel);
        }
        FlyingShot::fly(picture, *from, frame, FlyingShot::defaultDuration, false, [guard] {
            // The panel may have been destroyed or unpinned during the flight; making it opaque
            // then would undo the fade that unpin() started.
            if (!guard || guard->m_closing)
                return;
            guard->setWindowOpacity(1);
            if (!guard->isVisible())
                guard->show();
            WindowPolicy::raise(guard);
        });
    }
    Toast::show(pinnedText, QStringLiteral("pin.fill"));
    return panel;
}

int PinnedShot::count()
{
    return int(pinned().size());
}

QList<PinnedShot*> PinnedShot::pinned()
{
    QList<PinnedShot*> result;
    for (const auto& panel : pinnedshot_detail::pinnedList())
        if (panel)
            result << panel.data();
    return result;
}

void PinnedShot::unpin()
{
    // A repeated call must not start another fade. Until the first one ends, the panel stays in
    // the list and still counts as pinned.
    if (m_closing)
        return;
    m_closing = true;
    QPointer<PinnedShot> self(this);
    OMMotion::fade(this, 0, fadeTime, [self] {
        OMMotion::clock().after(0, nullptr, [self] {
            if (!self)
                return;
            // Dropped from the list before deleteLater(), which destroys the panel only later, so
            // pinned() does not hand out a panel about to go.
            pinnedshot_detail::forget(self);
            self->hide();
            self->deleteLater();
        });
    });
}

void PinnedShot::resizeBy(qreal factor)
{
    const ScreenSpace space = ScreenSpace::current();
    const QRectF frame = space.frameOf(this);
    std::optional<qreal> screenWidth;
    if (const std::optional<int> on = space.screenIntersecting(frame))
        screenWidth = space.frame(*on).width();
    space.place(this, resized(frame, m_aspect, factor, screenWidth));
}

} // namespace ombrel
