#pragma once

#include <QRectF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include <optional>

class QTimer;

namespace ombrel {

// Draws the record-coloured border around the recorded area, with its tag "Recording " + name
// near the top-left corner. Coordinates run down from the view's top-left corner.
class RecordingBorderView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal lineWidth = 4;

    explicit RecordingBorderView(const QString& name = {}, QWidget* parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString& name);
    QString tagText() const;

    // The tag's box for a view of `size` whose tag text measures `text`: 10 points from the left
    // (pushed left only when it would not fit), its top 10 points below the view's top.
    static QRectF tagRect(QSizeF size, QSizeF text);
    QRectF tagRect() const;
    // The pixels the frame paints: the border ring and the tag.
    QRegion paintedShape() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
};

// The frame shown around what is being recorded: a borderless window exactly over the recorded
// area that lets every click through to what lies below, on every desktop, above ordinary
// windows. It follows a recorded window as it moves. The recording itself never contains it:
// the recorder leaves this program's windows out.
class RecordingFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int followMs = 250;

    explicit RecordingFrame(const QString& name);
    ~RecordingFrame() override;

    RecordingBorderView* border() const { return m_border; }

    // `area` in global points with the origin at the top left of the primary display; with a
    // window's id, the frame follows that window until dismissed.
    void show(const QRectF& area, std::optional<quint32> followingWindow = std::nullopt);
    // Moves the frame onto `area` (same coordinates); nothing when it is already there.
    void place(const QRectF& area);
    // Stops following and hides the window.
    void dismiss();
    bool isFollowing() const { return m_followTimer != nullptr; }

    // The placement rule: (x, main screen height - max y, width, height).
    static QRectF cocoaFrame(const QRectF& quartz, double mainScreenHeight);

private:
    void follow(quint32 window);

    RecordingBorderView* m_border;
    QTimer* m_followTimer = nullptr;
};

} // namespace ombrel
