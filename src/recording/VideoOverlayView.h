#pragma once
#include "recording/CaptionPainter.h"
#include "recording/VideoEdit.h"
#include "recording/VideoWords.h"

#include <QImage>
#include <QWidget>
#include <functional>
#include <list>
#include <optional>

namespace ombrel {

// Lies exactly over the playing video and draws what the pending edit will change (the crop,
// the notes on screen now, the current caption) with the same word and caption painters the
// renderer burns into the movie. Presses and drags become requests to the editor window: crop
// to this rectangle, put text here, move this note, edit this caption. It changes no edit
// itself. Top-left origin, y down.
class VideoOverlayView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { play, crop, addText };

    explicit VideoOverlayView(QWidget* parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    const VideoEdit& edit() const { return m_edit; }
    void setEdit(const VideoEdit& edit);
    double currentTime() const { return m_currentTime; }
    void setCurrentTime(double seconds);
    QRectF videoRect() const { return m_videoRect; }
    void setVideoRect(const QRectF& rect);
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused);
    std::optional<int> editingCaption() const { return m_editingCaption; }
    void setEditingCaption(std::optional<int> index);
    std::optional<int> typingNote() const { return m_typingNote; }
    void setTypingNote(std::optional<int> index) { m_typingNote = index; }

    std::function<void(const QRectF&)> onCrop; // fractions of the video
    std::function<void(const QPointF&)> onPlaceText; // fractions of the video
    std::function<void(int, const QPointF&)> onMoveNote; // the box's new top-left corner
    std::function<void(int)> onEditCaption;

    // A point of the view in fractions of the video, clamped to it; (0, 0) without a video.
    QPointF unit(const QPointF& point) const;
    // A rectangle in fractions of the video, in the view's points.
    QRectF fromUnit(const QRectF& rect) const;
    // The box a note is drawn in.
    QRectF noteFrame(const VideoEdit::TextNote& note) const;
    // The base point size of notes over a video shown `width` points wide.
    static double notePointSize(double width);
    // The layout of a caption (a valid index): in the crop when there is one, so it sits where
    // it will sit in the saved movie.
    CaptionPainter::Layout captionLayout(int index) const;
    // The crop being drawn, if any.
    std::optional<QRectF> liveCrop() const { return m_liveCrop; }

    static inline const QString clickHint = QStringLiteral("Click to change");

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // A note as the view draws it, made once for its words, look and the video's width: laying
    // out and outlining thousands of characters takes far longer than a repaint may.
    struct NoteLook {
        QString text;
        VideoTextStyle style;
        double videoWidth = 0;
        double viewHeight = 0;
        videowords::Outline words; // only the lines that can show in the view
        double pad = 0;
        QImage picture; // the box as drawn, cut to the view's height; made on first paint
    };
    NoteLook& look(const VideoEdit::TextNote& note) const;
    void paintNote(QPainter& painter, const VideoEdit::TextNote& note);

    // The looks of the notes shown lately; a few, so moving between notes costs nothing.
    mutable std::list<NoteLook> m_looks;

    Mode m_mode = Mode::play;
    VideoEdit m_edit;
    double m_currentTime = 0;
    QRectF m_videoRect;
    bool m_paused = false;
    std::optional<int> m_editingCaption;
    std::optional<int> m_typingNote;
    std::optional<int> m_pressedCaption;
    std::optional<QPointF> m_dragStart;
    std::optional<QRectF> m_liveCrop;
    std::optional<int> m_movingNote;
};

} // namespace ombrel
