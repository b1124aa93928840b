#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

class QTimer;

namespace ombrel {

// What stands for the minimised editor: the current page as a round picture near the floating
// buttons. Pointing at it grows it and fans the other pages out on an arc, turning away from
// the screen's edge; clicking the picture or a fanned page brings the editor back on that page.
class MinimizedThumbView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal restingDiameter = 76;
    static constexpr qreal grownDiameter = 128;
    static constexpr qreal fanRadius = 136;
    static constexpr qreal fannedDiameter = 66;
    static constexpr int mostFanned = 6;

    MinimizedThumbView(
        const QList<QImage>& images, int current, bool onRight, QWidget* parent = nullptr);

    std::function<void(int page)> onChoose;

    const QList<QImage>& images() const { return m_images; }
    int current() const { return m_current; }
    bool onRight() const { return m_onRight; }
    // The centre of the current page's circle, in the view (top-left origin).
    QPointF mainCentre() const;
    // The page a click at the point chooses, if any.
    std::optional<int> choice(QPointF point) const;
    // The pages fanned out: every page but the current one, in order, at most six.
    QList<int> others() const;
    // The centres of `count` fanned pages around a point of the view (y down), at `spread`
    // (0 to 1) of the fan's full reach: from just past straight up to nearly level, away from
    // the screen's edge; a single page sits at 45 degrees.
    static QList<QPointF> fanCenters(int count, QPointF around, bool onRight, qreal spread);
    // The round shapes drawn now, for cutting the window without a compositor.
    QRegion drawnShape() const;
    // The count badge on the current page's circle (shown from two pages on).
    QRectF badgeRect() const;

    // 0 at rest, 1 fully grown; moves towards whether the pointer is over the thumbnail.
    qreal growth() const { return m_growth; }
    bool isHovering() const { return m_hovering; }
    // The pointer at a point of the view (none: it left); starts the growth moving.
    void pointerAt(std::optional<QPointF> point);
    // One frame of the growth animation: 22% of the way to its target.
    void step();
    // Runs the animation to its end at once.
    void finishGrowing();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    qreal currentDiameter() const
    {
        return restingDiameter + (grownDiameter - restingDiameter) * m_growth;
    }

    QList<QImage> m_images;
    int m_current;
    bool m_onRight;
    bool m_hovering = false;
    qreal m_growth = 0;
    QTimer* m_tick = nullptr;
};

// The small floating panel of the minimised editor. Its placement is worked out in screen space
// (y up from the bottom of the first screen), as the floating buttons' frame and the work area
// are given.
class MinimizedThumb : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal canvas = 340;

    // `beside`: the floating button panel's frame; `in`: the usable area of its screen; both in
    // screen space.
    MinimizedThumb(const QList<QImage>& images, int current, const QRectF& beside, const QRectF& in,
        std::function<void(int page)> onChoose);

    MinimizedThumbView* view() const { return m_view; }

    // Whether the anchor's middle lies right of the area's middle: the thumbnail then opens to
    // the anchor's left.
    static bool isOnRight(const QRectF& beside, const QRectF& in);
    // The panel's origin (its bottom-left corner in screen space) for a view of the given width:
    // the current page's circle 48 points outside the anchor, towards the middle of the screen,
    // kept inside the area (the area's right and top edges win where it is too small).
    static QPointF origin(qreal viewWidth, const QRectF& beside, const QRectF& in);

private:
    MinimizedThumbView* m_view;
};

} // namespace ombrel
