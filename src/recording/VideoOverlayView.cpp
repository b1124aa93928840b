/*
 * Draws the pending edit over the video (crop shade, notes and the current caption) and turns
 * mouse drags and clicks into callbacks. The view keeps its own copy of the edit, the time and the
 * video's rectangle; setters replace them and ask for a repaint. It does not change that edit
 * itself: a gesture is reported by index or position, and the result shows once setEdit brings it
 * back. Positions are fractions of the video's rectangle, converted by unit and fromUnit. Painting
 * and hit testing share noteFrame and captionLayout, so what is seen is what can be pressed.
 */
#include "recording/VideoOverlayView.h"

#include "kit/OM.h"
#include "kit/OMType.h"
#include "recording/VideoWords.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace ombrel {

VideoOverlayView::VideoOverlayView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    // Move events then come only while a button is held, so mouseMoveEvent deals with drags alone.
    setMouseTracking(false);
}

void VideoOverlayView::setMode(Mode mode)
{
    m_mode = mode;
    setCursor(mode == Mode::play ? Qt::ArrowCursor : Qt::CrossCursor);
    update();
}

void VideoOverlayView::setEdit(const VideoEdit& edit)
{
    m_edit = edit;
    update();
}

void VideoOverlayView::setCurrentTime(double seconds)
{
    m_currentTime = seconds;
    update();
}

void VideoOverlayView::setVideoRect(const QRectF& rect)
{
    m_videoRect = rect;
    update();
}

void VideoOverlayView::setPaused(bool paused)
{
    m_paused = paused;
    update();
}

void VideoOverlayView::setEditingCaption(std::optional<int> index)
{
    m_editingCaption = index;
    update();
}

// From view coordinates to fractions of the video. With the video at left 100 and 400 wide, x =
// 300 gives 0.5, and x = 600 gives 1.25, held to 1. An empty rectangle gives the origin instead of
// a division by zero.
QPointF VideoOverlayView::unit(const QPointF& point) const
{
    if (!(m_videoRect.width() > 0 && m_videoRect.height() > 0))
        return {0, 0};
    return {std::clamp((point.x() - m_videoRect.left()) / m_videoRect.width(), 0.0, 1.0),
        std::clamp((point.y() - m_videoRect.top()) / m_videoRect.height(), 0.0, 1.0)};
}

// The reverse of unit, without the clamping: on that same video a left of 0.25 lands at 200.
QRectF VideoOverlayView::fromUnit(const QRectF& r) const
{
    return {m_videoRect.left() + r.left() * m_videoRect.width(),
        m_videoRect.top() + r.top() * m_videoRect.height(), r.width() * m_videoRect.width(),
        r.height() * m_videoRect.height()};
}

// Grows with the video: 960 wide gives 20. At 576 and below it stays at 12.
double VideoOverlayView::notePointSize(double width)
{
    return std::max(width / 48.0, 12.0);
}

// Finds or makes the measured words of a note, with room for their picture. The note's position is
// not part of the key, so dragging it reuses the same look, while a change of text, style, video
// width or view height makes a new one.
VideoOverlayView::NoteLook& VideoOverlayView::look(const VideoEdit::TextNote& note) const
{
    const double width = m_videoRect.width();
    const double viewHeight = height();
    for (auto it = m_looks.begin(); it != m_looks.end(); ++it) {
        if (it->videoWidth == width && it->viewHeight == viewHeight && it->style == note.style
            && it->text == note.text) {
            // splice relinks the entry without copying it, so references to it and its picture
            // stay good.
            m_looks.splice(m_looks.begin(), m_looks, it); // the latest first
            return m_looks.front();
        }
    }
    NoteLook made;
    made.text = note.text;
    made.style = note.style;
    made.videoWidth = width;
    made.viewHeight = viewHeight;
    const auto attributes = note.style.attributes(notePointSize(width));
    made.pad = attributes.font.pointSizeF() * 0.6;
    // Lines below the view's foot never show, wherever the note is moved.
    made.words = videowords::outline(
        note.text, attributes.font, width * 0.6, Qt::AlignLeft, std::max(0.0, viewHeight));
    m_looks.push_front(std::move(made));
    // The ninth different look pushes out the one unused for longest.
    constexpr size_t kept = 8;
    if (m_looks.size() > kept)
        m_looks.pop_back();
    return m_looks.front();
}

// The note's x and y give the top left corner, and the padding is added on both sides. The frame
// is not held inside the video, so a long note near the edge reaches beyond it.
QRectF VideoOverlayView::noteFrame(const VideoEdit::TextNote& note) const
{
    const NoteLook& drawn = look(note);
    return QRectF {m_videoRect.left() + note.x * m_videoRect.width(),
        m_videoRect.top() + note.y * m_videoRect.height(), drawn.words.size.width() + 2 * drawn.pad,
        drawn.words.size.height() + 2 * drawn.pad};
}

// Draws the note into a picture once and then just copies it on later repaints.
void VideoOverlayView::paintNote(QPainter& painter, const VideoEdit::TextNote& note)
{
    const QRectF box = noteFrame(note);
    NoteLook& drawn = look(note);
    const double ratio = devicePixelRatioF();
    // The picture is no taller than the view, so a very long note does not take a huge image.
    const QSizeF shown(box.width(), std::min(box.height(), drawn.viewHeight));
    // The pixel ratio can change when the window moves to another screen; the picture is then
    // drawn again at the new sharpness.
    if (drawn.picture.isNull() || drawn.picture.devicePixelRatio() != ratio) {
        // At a ratio of 2, a box of 100 by 40 becomes 200 by 80 pixels, still painted in the box's
        // own units. At least one pixel is kept, as an image of no size is null and cannot be
        // painted on.
        QImage picture(
            (shown * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        QPainter on(&picture);
        on.setRenderHint(QPainter::Antialiasing);
        on.setRenderHint(QPainter::TextAntialiasing);
        const auto attributes = note.style.attributes(notePointSize(drawn.videoWidth));
        if (const auto fill = note.style.backgroundColor()) {
            on.setPen(Qt::NoPen);
            on.setBrush(*fill);
            // Uses the full box, not the cut height, so a note cut at the foot shows no rounded
            // corners there.
            on.drawRoundedRect(QRectF(QPointF(), box.size()), drawn.pad, drawn.pad);
        }
        videowords::draw(on, drawn.words, QPointF(drawn.pad, drawn.pad), attributes);
        drawn.picture = picture;
    }
    painter.drawImage(box.topLeft(), drawn.picture);
}

// Captions are laid out inside the saved crop, not the one being dragged. `index` must be valid,
// as `at` throws otherwise.
CaptionPainter::Layout VideoOverlayView::captionLayout(int index) const
{
    const QRectF area = m_edit.crop ? fromUnit(*m_edit.crop) : m_videoRect;
    return CaptionPainter::layout(m_edit.captions.at(index).text, m_edit.captionStyle, area);
}

void VideoOverlayView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);

    // The crop being dragged takes the place of the saved one until the button is released.
    if (const auto crop = m_liveCrop ? m_liveCrop : m_edit.crop) {
        const QRectF c = fromUnit(*crop);
        QPainterPath shade;
        // Points inside both rectangles count twice and stay clear, so only the part outside the
        // crop is darkened.
        shade.setFillRule(Qt::OddEvenFill);
        shade.addRect(m_videoRect);
        shade.addRect(c);
        painter.fillPath(shade, QColor(0, 0, 0, int(std::lround(0.55 * 255))));
        painter.setPen(QPen(OM::accent().resolve(this), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(c);
    }

    for (int i = 0; i < int(m_edit.notes.size()); ++i) {
        const auto& note = m_edit.notes[size_t(i)];
        // The note being typed is left out, because the typing field shows it.
        if (note.visible(m_currentTime) && m_typingNote != i)
            paintNote(painter, note);
    }

    const auto shown = m_edit.captionIndex(m_currentTime);
    if (!shown || m_editingCaption == shown || !(m_videoRect.width() > 0))
        return;
    const auto layout = captionLayout(*shown);
    CaptionPainter::paint(painter, layout, m_edit.captionStyle);
    // The hint appears only in play mode, the one mode in which pressing the caption opens it.
    if (!m_paused || m_mode != Mode::play)
        return;
    const QFont font = OMType::label();
    const QFontMetricsF metrics(font);
    const double w = metrics.horizontalAdvance(clickHint), h = metrics.height();
    const double x = layout.box.center().x() - w / 2 - 9;
    // Sits above the caption, but no higher than 4 below the video's top: with the box at 20, a
    // text height of 16 and the video at 0, -8 becomes 4.
    const double y = std::max(layout.box.top() - h - 12, m_videoRect.top() + 4);
    const QRectF pill(x, y, w + 18, h + 7);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, int(std::lround(0.72 * 255))));
    painter.drawRoundedRect(pill, pill.height() / 2, pill.height() / 2);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRectF(x + 9, y + 3.5, w, h), Qt::AlignLeft | Qt::AlignTop, clickHint);
}

void VideoOverlayView::mousePressEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    m_dragStart = p;
    m_movingNote.reset();
    // In crop mode notes are passed over, so a crop can be drawn starting on top of one.
    if (m_mode != Mode::crop) {
        for (int i = 0; i < int(m_edit.notes.size()); ++i) {
            const auto& note = m_edit.notes[size_t(i)];
            if (note.visible(m_currentTime) && noteFrame(note).contains(p)) {
                m_movingNote = i;
                break;
            }
        }
    }
    m_pressedCaption.reset();
    // A note lying over the caption wins the press.
    if (m_mode == Mode::play && !m_movingNote) {
        if (const auto index = m_edit.captionIndex(m_currentTime);
            index && captionLayout(*index).box.contains(p))
            m_pressedCaption = index;
    }
    event->accept(); // a press here never moves the window
}

void VideoOverlayView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragStart)
        return;
    const QPointF q = event->position();
    if (m_movingNote) {
        if (onMoveNote)
            onMoveNote(*m_movingNote, unit(q));
        return;
    }
    if (m_mode == Mode::crop) {
        const QPointF a = unit(*m_dragStart), b = unit(q);
        // Smaller corner and absolute size let the drag go any way: from (0.8, 0.7) to (0.2, 0.1)
        // gives a corner at (0.2, 0.1) and sides of 0.6.
        m_liveCrop = QRectF(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::abs(b.x() - a.x()),
            std::abs(b.y() - a.y()));
        update();
    }
    event->accept();
}

// What the press took hold of decides the outcome, notes first. So in text mode, pressing an
// existing note moves it and places no new one.
void VideoOverlayView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_movingNote) {
        // the moves went out while dragging
    } else if (m_pressedCaption) {
        const int index = *std::exchange(m_pressedCaption, std::nullopt);
        if (onEditCaption)
            onEditCaption(index);
    } else if (m_mode == Mode::crop) {
        // Under 3 percent of the video either way counts as a slip, so a plain click sets no crop.
        if (m_liveCrop && m_liveCrop->width() > 0.03 && m_liveCrop->height() > 0.03 && onCrop)
            onCrop(*m_liveCrop);
    } else if (m_mode == Mode::addText && m_dragStart) {
        if (onPlaceText)
            onPlaceText(unit(*m_dragStart));
    }
    m_dragStart.reset();
    // Cleared after onCrop, which is handed the value held here.
    m_liveCrop.reset();
    m_movingNote.reset();
    update();
    event->accept();
}

} // namespace ombrel
