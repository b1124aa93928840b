#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

namespace ombrel {

class ActionButton;

// The card's content: the picture on a sunken fill in a rounded card. A press and release
// without moving opens it again; moving more than 4 points drags the file into another program.
class QuickThumbView : public QWidget {
    Q_OBJECT
public:
    static inline const QString tip
        = QStringLiteral("Drag this picture into any app, or click to open it again.");
    static constexpr qreal dragDistance = 4;

    QuickThumbView(const QImage& image, const QString& file, QWidget* parent = nullptr);

    std::function<void()> onOpen;
    std::function<void()> onDone;
    std::function<void(bool inside)> onHover;
    // Starts the drag of the file and answers whether the drop was taken; replaceable so tests
    // need no real drop target.
    std::function<bool()> drag;

    const QImage& image() const { return m_image; }
    const QString& file() const { return m_file; }
    ActionButton* closeButton();

    // Where the picture is drawn in a view of `size`: fitted into the bounds inset by 4 points.
    static QRectF pictureRect(const QSizeF& size, const QSizeF& picture);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool dragFile();
    void placeCloseButton();

    QImage m_image;
    QString m_file;
    std::optional<QPointF> m_downAt;
    QPointer<ActionButton> m_close;
    QPointer<QWidget> m_closeChip;
};

// The small card of a finished picture that slides in at the bottom right of the screen after
// the editor copies it: drag it into any program, click to open it again, or put it away. It
// slides away by itself 6 seconds after it showed or after the pointer left it. At most one
// shows. Main thread only.
class QuickThumb : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal width = 220;
    static constexpr qreal lowest = 90;
    static constexpr qreal highest = 160;
    static constexpr qreal inset = 16; // from the free area's right and bottom edges
    static constexpr double stay = 6.0;
    static constexpr double slideInTime = 0.42;
    static constexpr double slideAwayTime = 0.28;

    // Shows the card of the picture in `file`, sliding any card showing away first; nothing
    // shows when the file is no picture. `onOpen` gets the file when the card is clicked.
    static void show(const QString& file, std::function<void(const QString&)> onOpen);
    // The card showing now, if any.
    static QuickThumb* current();

    // Slides the card off to the right while it fades, then hides and deletes it.
    void slideAway();
    // (Re)starts the 6 seconds after which the card slides away.
    void waitThenHide();
    bool isHidePending() const;

    QuickThumbView* view() const { return m_view; }

    // The card's height for a picture: 220 points wide, its height kept between 90 and 160.
    static qreal height(const QSizeF& picture);
    // The card's resting frame on a free area (screen space): 16 points in from the right and
    // bottom edges.
    static QRectF restingFrame(const QRectF& freeArea, qreal height);

private:
    QuickThumb(const QRectF& frame, const QImage& image, const QString& file);

    QuickThumbView* m_view;
    // Each wait gets a new token; a wait whose token is no longer current does nothing.
    std::shared_ptr<int> m_hideWork;
    bool m_leaving = false;
};

} // namespace ombrel
