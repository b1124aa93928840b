#pragma once

#include <QDateTime>
#include <QImage>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace ombrel {

class GlassChip;

// The picture part of a library tile: the file's thumbnail (or a video's first frame with a
// play badge) cut to a rounded rectangle. Pointing at it darkens it and shows "Edit" and
// "View"; a click opens the file for editing; dragging hands the file to another app.
class ThumbnailView : public QWidget {
    Q_OBJECT
public:
    explicit ThumbnailView(const QString& path, qreal height = 112, QWidget* parent = nullptr);

    QString path() const { return m_path; }
    bool hasImage() const { return m_image.has_value(); }
    std::optional<QImage> image() const { return m_image; }
    bool isHovering() const { return m_hovering; }
    bool isVideo() const { return m_video; }
    bool showsChoices() const;
    bool showsPlayBadge() const { return m_video && !m_hovering; }

    // Opens the file: a video in the video editor, a picture through the panel's hook.
    void open();

    // "Screenshot from 14:07", "Recording from 5 Mar, 14:07".
    static QString spokenName(const QString& path, const QDateTime& now);
    // Where a picture of `imageSize` is drawn in `bounds`: scaled to cover, centred across and
    // hung from the top edge.
    static QRectF imageRect(QSizeF imageSize, const QRectF& bounds);

    // How far the pointer may move from the press before it becomes a drag.
    static constexpr qreal dragDistance = 4;
    // Starts the file drag; replaceable so tests need no drag-and-drop session.
    std::function<void()> startDrag;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setHovering(bool hovering);
    void dragFile();

    QString m_path;
    bool m_video;
    std::optional<QImage> m_image;
    std::optional<QPointF> m_pressedAt;
    bool m_hovering = false;
    QWidget* m_choices;
};

} // namespace ombrel
