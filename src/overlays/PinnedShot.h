#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace ombrel {

class ActionButton;

// The picture of a pinned panel, drawn over its whole bounds in a rounded card. It turns the
// pointer's scroll, pinch and double-click into the panel's resize and close, and shows its copy
// and close buttons while the pointer is over it.
class PinnedView : public QWidget {
    Q_OBJECT
public:
    explicit PinnedView(const QImage& image, QWidget* parent = nullptr);

    std::function<void()> onClose;
    std::function<void(qreal factor)> onResize;
    // A drag that began on the edges `edges`, moved by `moved` points from the press, of a
    // window whose frame was `start` (Qt's coordinates) when it began.
    std::function<void(Qt::Edges edges, const QRect& start, QPointF moved)> onEdgeDrag;

    // The edges within reach of a point of the view, where a drag resizes instead of moving.
    Qt::Edges edgesAt(QPointF point) const;

    const QImage& image() const { return m_image; }
    ActionButton* closeButton();
    ActionButton* copyButton();
    QWidget* buttons();

    // Puts the picture on the clipboard as PNG and says so; false when it cannot be converted.
    bool copyPicture();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void placeButtons();

    QImage m_image;
    QPointer<ActionButton> m_close;
    QPointer<ActionButton> m_copy;
    QPointer<QWidget> m_buttons;
    // Moving or resizing the panel: where the press was (global), the panel's frame then and
    // the edges the press took.
    std::optional<QPointF> m_pressAt;
    QRect m_startFrame;
    Qt::Edges m_edges;
};

// A finished picture floating above ordinary windows as a reference: moved by dragging it,
// resized by scrolling or pinching over it (keeping its aspect ratio), copied with its copy
// button, put away with its close button or a double-click. It never takes the keyboard from
// the program in front. Several can be pinned; each new one sits a little further in from the
// top right corner. A panel holds its picture only while it shows: closing it deletes it.
// Main thread only.
class PinnedShot : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal widest = 460; // points
    static constexpr qreal narrowest = 120; // points
    static constexpr qreal margin = 40; // from the free area's top right corner
    static constexpr qreal cascade = 28; // each further picture, down and left
    static constexpr double fadeTime = 0.18;

    static inline const QString pinnedText
        = QStringLiteral("Pinned. It stays on top. Double-click it to put it away.");
    static inline const QString copiedText = QStringLiteral("Copied. Paste it anywhere.");

    // Pins the picture above other windows, flying in from `from` (screen space) when given and
    // motion is not reduced, and says how to put it away. A picture without width is not
    // pinned (null).
    static PinnedShot* pin(const QImage& picture, std::optional<QRectF> from = std::nullopt);
    static int count();
    static QList<PinnedShot*> pinned();

    // Fades the panel out, then removes and deletes it.
    void unpin();
    // Resizes by `factor` about the centre, keeping the aspect ratio, at least 120 points wide
    // and at most 90 % of the width of its screen (1800 points when it is on none).
    void resizeBy(qreal factor);

    qreal aspect() const { return m_aspect; }
    PinnedView* view() const { return m_view; }

    // The pinned size of a picture (points) on a free area: at most 0.4 of the area's width, the
    // picture's own width and 460 points wide.
    static QSizeF pinnedSize(const QSizeF& picture, const QRectF& freeArea);
    // The frame of the next pinned picture when `alreadyPinned` are pinned (screen space): 40
    // points in from the area's top right corner, moved down and left 28 points for each of
    // the others, starting over at the seventh.
    static QRectF pinnedFrame(const QSizeF& picture, const QRectF& freeArea, int alreadyPinned);
    // A frame resized by `factor` about its centre (screen space); `screenWidth` none: the
    // panel is on no screen.
    static QRectF resized(
        const QRectF& frame, qreal aspect, qreal factor, std::optional<qreal> screenWidth);
    // A frame (Qt's coordinates) resized from `edges` by a drag of `moved`, keeping the aspect
    // ratio and the opposite edges in place, between 120 points and `widest` wide.
    static QRect edgeResized(
        const QRect& start, Qt::Edges edges, QPointF moved, qreal aspect, qreal widest);
    // The factor one scroll step of `dy` points gives: none for 0, else between 0.9 and 1.1.
    static std::optional<qreal> scrollFactor(qreal dy);
    // A wheel step in the points the scroll rule counts: a touchpad's pixels as they are, a
    // mouse wheel's notch as 20 points (a 10 % step).
    static qreal scrollPoints(const QWheelEvent& event);

private:
    PinnedShot(const QRectF& frame, const QImage& picture);

    qreal m_aspect;
    PinnedView* m_view;
    bool m_closing = false;
};

} // namespace ombrel
