#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace ombrel {

// What stands for the minimised editor: the current page as a round picture near the floating
// buttons; clicking it brings the editor back on that page.
class MinimizedThumbView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal restingDiameter = 76;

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QList<QImage> m_images;
    int m_current;
    bool m_onRight;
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
