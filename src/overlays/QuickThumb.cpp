/*
 * Shows a finished picture as a card that slides in from the right, waits, and slides out again.
 * Showing a file first sends the current card away, then loads the picture, builds a panel and
 * wires the view's callbacks. A click opens the file, a drag offers it to other programs, and the
 * close button or an accepted drop puts the card away. Hovering cancels the wait and leaving
 * starts it afresh. These exits all meet in slideAway().
 */
#include "overlays/QuickThumb.h"

#include "kit/ActionButton.h"
#include "kit/KitSurface.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "overlays/FlyingShot.h"
#include "overlays/MomentWindows.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "room/OmbrelSpace.h"

#include <QDrag>
#include <QImageReader>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace ombrel {

namespace quickthumb_detail {

QPointer<QuickThumb>& showing()
{
    static QPointer<QuickThumb> thumb;
    return thumb;
}

// Pictures bigger than this are not worth a thumbnail's memory.
constexpr int largestPictureMegabytes = 256;

QImage loadPicture(const QString& file)
{
    QImageReader reader(file);
    // Applies the orientation stored in the file, so layout uses the width and height of the
    // upright picture. A file that cannot be read or exceeds the allocation limit gives a null
    // image, which show() turns away.
    reader.setAutoTransform(true);
    reader.setAllocationLimit(largestPictureMegabytes);
    return reader.read();
}

} // namespace quickthumb_detail

// ---- the view

QuickThumbView::QuickThumbView(const QImage& image, const QString& file, QWidget* parent)
    : QWidget(parent)
    , m_image(image)
    , m_file(file)
{
    setToolTip(tip);
    setAccessibleName(QStringLiteral("Your finished picture"));
    setAccessibleDescription(tip);
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::OpenHandCursor);
    OMMotion::makeLayerBacked(this);
    kit::repaintOnAppearanceChange(this);
    drag = [this] { return dragFile(); };
}

ActionButton* QuickThumbView::closeButton()
{
    if (!m_close) {
        QPointer<QuickThumbView> self(this);
        m_close = new ActionButton(QStringLiteral("xmark"), QStringLiteral("Put it away"), [self] {
            if (self && self->onDone)
                self->onDone();
        });
        m_closeChip = makeButtonChip(this, {m_close});
        placeCloseButton();
    }
    return m_close;
}

void QuickThumbView::placeCloseButton()
{
    if (!m_closeChip)
        return;
    const QSize chip = m_closeChip->sizeHint();
    const int x = layoutDirection() == Qt::RightToLeft ? 6 : width() - 6 - chip.width();
    m_closeChip->setGeometry(x, 6, chip.width(), chip.height());
}

QRectF QuickThumbView::pictureRect(const QSizeF& size, const QSizeF& picture)
{
    const QRectF inside = QRectF(QPointF(0, 0), size).adjusted(4, 4, -4, -4);
    return FlyingShot::fitted(picture, inside);
}

void QuickThumbView::paintEvent(QPaintEvent*)
{
    paintCard(this, OMRadius::card, [this](QPainter& painter) {
        painter.fillRect(rect(), OM::sunken().resolve(this));
        painter.drawImage(pictureRect(size(), m_image.deviceIndependentSize()), m_image);
    });
}

void QuickThumbView::resizeEvent(QResizeEvent*)
{
    placeCloseButton();
}

void QuickThumbView::enterEvent(QEnterEvent*)
{
    // Called for its side effect: it builds the chip that the next two lines rely on.
    closeButton();
    m_closeChip->show();
    m_closeChip->raise();
    OMMotion::lift(this, true);
    if (onHover)
        onHover(true);
}

void QuickThumbView::leaveEvent(QEvent*)
{
    if (m_closeChip)
        m_closeChip->hide();
    OMMotion::lift(this, false);
    if (onHover)
        onHover(false);
}

void QuickThumbView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_downAt = event->position();
}

void QuickThumbView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_downAt)
        return;
    const QPointF moved = event->position() - *m_downAt;
    if (std::hypot(moved.x(), moved.y()) <= dragDistance)
        return;
    // Cleared before the drag, which runs its own event loop: later moves must not start a second
    // drag, and a release must not count as a click. The view can be destroyed in that time, hence
    // the weak pointer.
    m_downAt.reset();
    QPointer<QuickThumbView> self(this);
    const bool taken = drag && drag();
    // A refused drop leaves the card where it is.
    if (self && taken && onDone)
        onDone();
}

void QuickThumbView::mouseReleaseEvent(QMouseEvent* event)
{
    // Read before the reset below. The press is still recorded only if no drag began, so this
    // release is a click.
    const bool clicked = m_downAt.has_value() && event->button() == Qt::LeftButton;
    m_downAt.reset();
    if (clicked && onOpen)
        onOpen();
}

bool QuickThumbView::dragFile()
{
    auto* drag = new QDrag(this);
    auto* data = new QMimeData();
    // Offers the file itself by its URL; the scaled picture below is only what the pointer
    // carries.
    data->setUrls({QUrl::fromLocalFile(m_file)});
    drag->setMimeData(data);
    QPixmap picture
        = QPixmap::fromImage(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    drag->setPixmap(picture);
    drag->setHotSpot(QPoint(picture.width() / 2, picture.height() / 2));
    return drag->exec(Qt::CopyAction) != Qt::IgnoreAction;
}

// ---- the panel

QuickThumb::QuickThumb(const QRectF& frame, const QImage& image, const QString& file)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint)
    , m_view(new QuickThumbView(image, file, this))
{
    setObjectName(QStringLiteral("om.quickThumb"));
    setAccessibleName(QStringLiteral("Your finished picture"));
    // Without a compositor the corners would show black: the window is cut to its card.
    makeMomentWindow(this, m_view, {WindowPolicy::floating, true, true, false}, OMRadius::card);
    ScreenSpace::current().place(this, frame);
}

qreal QuickThumb::height(const QSizeF& picture)
{
    // The division needs a picture with width, which show() checks beforehand. Very wide or very
    // tall pictures stop at the limits.
    return std::clamp(width * picture.height() / picture.width(), lowest, highest);
}

QRectF QuickThumb::restingFrame(const QRectF& freeArea, qreal height)
{
    return {freeArea.right() - width - inset, freeArea.y() + inset, width, height};
}

QuickThumb* QuickThumb::current()
{
    return quickthumb_detail::showing();
}

void QuickThumb::show(const QString& file, std::function<void(const QString&)> onOpen)
{
    // The old card leaves before the file is read, so it goes even when the new picture fails to
    // load.
    if (QuickThumb* old = current())
        old->slideAway();
    const QImage image = quickthumb_detail::loadPicture(file);
    if (image.isNull() || image.width() <= 0)
        return;
    const QRectF free = OmbrelSpace::free();
    const QRectF resting = restingFrame(free, height(image.deviceIndependentSize()));
    const bool still = OMMotion::isStill();
    // Starts 8 points beyond the free area's right side: with that side at 1440 and a resting x of
    // 1200, the shift is 248 and the card starts at 1448.
    const QRectF start = still ? resting : resting.translated(free.right() + 8 - resting.x(), 0);

    auto* panel = new QuickThumb(start, image, file);
    QPointer<QuickThumb> weak(panel);
    panel->m_view->onOpen = [weak, file, onOpen] {
        if (!weak)
            return;
        weak->slideAway();
        if (onOpen)
            onOpen(file);
    };
    panel->m_view->onDone = [weak] {
        if (weak)
            weak->slideAway();
    };
    panel->m_view->onHover = [weak](bool inside) {
        if (!weak)
            return;
        if (inside)
            weak->m_hideWork.reset();
        else
            weak->waitThenHide();
    };
    quickthumb_detail::showing() = panel;
    // Qualified because this class's own show() hides the one from QWidget.
    panel->QWidget::show();
    WindowPolicy::raise(panel);
    if (!still) {
        glideWindow(panel, start, resting, slideInTime, OMTiming::bezier(0.3, 1.3, 0.5, 1.0));
    }
    // The wait starts now, so the time spent sliding in counts towards it.
    panel->waitThenHide();
    if (still) {
        OMMotion::success(panel->m_view, 48);
        return;
    }
    OMMotion::clock().after(0.38, panel, [weak] {
        if (weak)
            OMMotion::success(weak->m_view, 48);
    });
}

void QuickThumb::waitThenHide()
{
    // m_hideWork is the token's lasting owner, while the timer holds it weakly. Resetting the
    // member or storing a new token therefore cancels earlier waits without touching their timers:
    // after leave, enter, leave, the first timer finds its token expired and only the second can
    // hide the card.
    auto token = std::make_shared<int>(0);
    m_hideWork = token;
    QPointer<QuickThumb> weak(this);
    std::weak_ptr<int> pending(token);
    OMMotion::clock().after(stay, this, [weak, pending] {
        // A cancelled or restarted wait has let go of its token.
        if (weak && !pending.expired())
            weak->slideAway();
    });
}

bool QuickThumb::isHidePending() const
{
    return m_hideWork != nullptr;
}

void QuickThumb::slideAway()
{
    m_hideWork.reset();
    // A card already sliding out can be told to leave again after a newer one has been registered,
    // and must not clear that entry.
    if (quickthumb_detail::showing() == this)
        quickthumb_detail::showing() = nullptr;
    if (m_leaving)
        return;
    m_leaving = true;
    const ScreenSpace space = ScreenSpace::current();
    const QRectF frame = space.frameOf(this);
    qreal edge = frame.right();
    if (const std::optional<int> on = space.screenIntersecting(frame))
        edge = space.frame(*on).right();
    // The card ends 8 points past its screen's right side, or past its own right side when it is
    // on no screen.
    const QRectF target = frame.translated(edge + 8 - frame.x(), 0);
    QPointer<QuickThumb> weak(this);
    glideWindow(
        this, frame, target, OMMotion::isStill() ? 0 : slideAwayTime, OMTiming::easeIn(),
        [weak] {
            if (!weak)
                return;
            weak->hide();
            // Deletion is deferred because slideAway() can be running inside one of the view's own
            // event handlers.
            weak->deleteLater();
        },
        [weak](qreal progress) {
            if (weak)
                weak->setWindowOpacity(std::clamp(1 - progress, 0.0, 1.0));
        });
}

} // namespace ombrel
