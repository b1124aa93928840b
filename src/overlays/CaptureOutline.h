#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ombrel {

// What the capture outline paints and how it takes a dragged box: the window rectangle inset
// 6 points inside the view, the chosen part relative to the captured window's top-left corner.
// Coordinates run down from the view's top-left corner.
class OutlineView : public QWidget {
    Q_OBJECT
public:
    // The margin between the view's edge and the captured window.
    static constexpr qreal inset = 6;
    // A box must be wider and taller than this to become the part.
    static constexpr qreal smallest = 120;

    explicit OutlineView(const QString& name, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    std::optional<QRectF> part() const { return m_part; }
    void setPart(std::optional<QRectF> part);
    bool choosing() const { return m_choosing; }
    void setChoosing(bool choosing);
    bool capturing() const { return m_capturing; }
    void setCapturing(bool capturing);
    std::optional<QRectF> dragRect() const { return m_dragRect; }

    // The chosen part, or nothing when no usable box was drawn.
    std::function<void(std::optional<QRectF>)> onPicked;
    // Runs whenever what is drawn changes its shape (for a window that cannot be see-through).
    std::function<void()> onShapeChanged;

    // Where the captured window lies in the view, and what is outlined now.
    QRectF windowRect() const;
    QRectF target() const;
    QString labelText() const;
    // The dimming's alpha, or nothing when nothing is dimmed.
    std::optional<qreal> dimAlpha() const;
    // The label's pill.
    QRectF pillRect() const;
    // The pixels the view paints when it cannot be see-through: the outline and the label,
    // and the whole view while choosing.
    QRegion opaqueShape() const;
    // While choosing without a compositing manager: what lies under the view, shown dimmed.
    void setBackdrop(const QImage& backdrop);

    // The drag, in view coordinates; the mouse handlers call these.
    void press(QPointF at);
    void drag(QPointF at);
    void release();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void changed();

    QString m_name;
    std::optional<QRectF> m_part;
    bool m_choosing = false;
    bool m_capturing = false;
    std::optional<QPointF> m_dragStart;
    std::optional<QRectF> m_dragRect;
    QImage m_backdrop;
};

// The mark around the window that a long-page capture scrolls: a borderless, click-through
// window over the captured window plus a 6-point margin, floating above other windows, with
// an accent outline and a label with the window's name. While the user chooses a part it takes
// the mouse, shows a crosshair, dims the window and lets a box be dragged. Without a
// compositing manager it is cut to its outline and label, and while choosing it shows a still
// picture of what lies beneath, dimmed.
class CaptureOutline : public QWidget {
    Q_OBJECT
public:
    // `windowFrame` in screen space (y up from the bottom of the first screen).
    CaptureOutline(const QRectF& windowFrame, const QString& name);
    ~CaptureOutline() override;

    QRectF windowFrame() const { return m_windowFrame; }
    OutlineView* board() const { return m_board; }
    // The captured rectangle in screen space: the window, or the chosen part of it.
    QRectF captureFrame() const;
    // The same rule for any window frame and part (points, relative to the window's top-left).
    static QRectF captureFrame(const QRectF& windowFrame, const std::optional<QRectF>& part);

    // The chosen part, or nothing when no usable box was drawn.
    std::function<void(std::optional<QRectF>)> onPicked;

    // Orders it to the front without activating the application.
    void show();
    // Takes the mouse and lets the user drag a box.
    void choosePart();
    // Shows this part (nothing: the whole window), leaves choosing and lets clicks through.
    void highlight(std::optional<QRectF> part);
    // "Capturing" + name, and clicks pass through.
    void startCapturing();

private:
    void passClicks(bool through);

    QRectF m_windowFrame;
    OutlineView* m_board;
};

} // namespace ombrel
