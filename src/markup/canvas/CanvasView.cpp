/*
 * Puts a CanvasModel on screen. Qt events are mapped from view points to picture pixels with fit()
 * and passed to the model, whose callbacks come back as repaints, a moved overlay or an opened
 * label field. The note field, label field and drawing bar are child widgets placed through the
 * same mapping, so a change of zoom, insets or size has to be followed by overlaysMoved(). The
 * measured canvas size is kept in m_canvasSize, which layout() fills on demand and a paint or a
 * change outside a press drops.
 */
#include "markup/canvas/CanvasView.h"

#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "markup/Backdrop.h"
#include "markup/MarkStyle.h"
#include "markup/canvas/CanvasDrawingBar.h"
#include "markup/canvas/CanvasHitTest.h"
#include "markup/canvas/CanvasPlacement.h"
#include "markup/canvas/CanvasTextField.h"

#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <cmath>

namespace ombrel {

namespace {

// Multiplies the alpha the colour already has instead of replacing it, so a half-transparent
// colour at 0.5 ends at 0.25.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(color.alphaF() * alpha);
    return color;
}

} // namespace

CanvasView::CanvasView(Markup markup, QWidget* parent)
    : QWidget(parent)
    , m_model(std::move(markup))
    , m_noteField(new CanvasTextField(true, this))
{
    // Without tracking, move events arrive only while a button is down, and hovering would show
    // neither cursors nor element names.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::CrossCursor);
    // Qt does not erase the widget first, so paintEvent() must cover each pixel of the region it
    // is given.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);

    m_noteField->hide();
    m_noteField->setToolTip(QStringLiteral("Type your comment. Press Return for the next note."));
    m_noteField->setPlaceholderText(QStringLiteral("Type here"));

    // 16 ms is about 60 steps a second. The timer is started and stopped in tickerChanged(), not
    // here.
    m_ticker.setInterval(16);
    m_ticker.setTimerType(Qt::PreciseTimer);
    connect(&m_ticker, &QTimer::timeout, this, [this] { m_model.step(); });

    m_model.onChange = [this](std::optional<QRectF> area) { modelChanged(area); };
    // The public callback is looked up at call time, so the owner may set or replace it after
    // construction.
    m_model.onSelect = [this] {
        if (onSelect)
            onSelect();
    };
    m_model.onCrop = [this] {
        if (onCrop)
            onCrop();
    };
    m_model.onLabelOpened = [this] { openLabelField(); };
    m_model.onLabelClosed = [this] { closeLabelField(); };
    m_model.onTicker = [this] { tickerChanged(); };
}

CanvasView::~CanvasView()
{
    // The model's callbacks point back here; nothing may call them while members go.
    m_model.onChange = nullptr;
    m_model.onSelect = nullptr;
    m_model.onCrop = nullptr;
    m_model.onLabelOpened = nullptr;
    m_model.onLabelClosed = nullptr;
    m_model.onTicker = nullptr;
    delete m_labelField; // its signals reach the model, which goes before the children
}

// ---- state

void CanvasView::setEditingNote(std::optional<int> index)
{
    if (m_model.setEditingNote(index))
        layOutNoteField();
}

void CanvasView::setFillsScreen(bool on)
{
    // Changes the mapping as well as the look: layout() then shows the whole picture instead of
    // the kept part and leaves out the backdrop, so the overlays have to move too.
    m_fillsScreen = on;
    overlaysMoved();
    update();
}

void CanvasView::setPictureInsets(const CanvasInsets& insets)
{
    m_insets = insets;
    overlaysMoved();
    update();
}

void CanvasView::modelChanged(std::optional<QRectF> area)
{
    // The two extra pixels on each side take in soft edges that reach past the mapped area.
    // Outside a press an area is not used and the whole view is repainted.
    if (area && m_model.isPressed()) {
        // A drag repaints where the moving thing was and where it is now (the model's area
        // holds both), nothing else.
        update(fit().toView(*area).toAlignedRect().adjusted(-2, -2, 2, 2));
    } else {
        // The change may have altered the crop or the comment, and with them the canvas size, so
        // it is measured again at the next layout.
        m_canvasSize.reset();
        update();
    }
    placeDrawingBar();
    // The field is laid over its box's note and has to follow while the box is dragged.
    if (m_model.editingNote())
        layOutNoteField();
}

void CanvasView::overlaysMoved()
{
    layOutNoteField();
    placeDrawingBar();
}

// ---- zoom and mapping

CanvasMapping::Layout CanvasView::layout() const
{
    // Gathers what the mapping depends on. Filling the screen lays out the bare picture; otherwise
    // the canvas size is used, with the kept part of the picture as its base. The size is measured
    // only when m_canvasSize is empty, since pointer events come through here too.
    const Markup& markup = m_model.markup();
    CanvasMapping::Layout layout;
    layout.view = QSizeF(size());
    layout.insets = m_insets;
    if (!m_canvasSize)
        m_canvasSize = markup.canvasSize();
    layout.laidOut = m_fillsScreen ? markup.imageSize() : *m_canvasSize;
    layout.base = m_fillsScreen ? QRectF(QPointF(0, 0), markup.imageSize()) : markup.keptRect();
    // The backdrop setting is read at every layout, so a change shows at the next paint.
    layout.backdrop = !m_fillsScreen && Backdrop::isOn();
    return layout;
}

CanvasMapping CanvasView::fit() const
{
    // Painting, pointer handling and the overlays take their mapping from here, so a press lands
    // on what is drawn under it. It is computed afresh on each call and must not be held across a
    // change of zoom or size.
    return CanvasMapping::fit(layout(), m_zoom.zoom(), m_zoom.focus());
}

void CanvasView::setZoom(double zoom, std::optional<QPointF> around)
{
    // Without a point the zoom is around the middle of the view. The mapping passed along is the
    // one from before the change, as the argument is evaluated first. onZoom is not called here;
    // the wheel and pinch handlers do that after user input.
    m_zoom.setZoom(zoom, around.value_or(QRectF(rect()).center()), fit());
    update();
    overlaysMoved();
}

void CanvasView::wheelEvent(QWheelEvent* event)
{
    // Touchpads report pixels, which are used as they are; otherwise the angle is divided down.
    // One notch of 120 becomes 12, which zooms through wheelFactor() or, times 4 below, pans by 48
    // points.
    const bool precise = !event->pixelDelta().isNull();
    // Line-stepped wheels count one notch as 12, so a notch zooms by a whole step.
    QPointF delta = precise ? QPointF(event->pixelDelta()) : QPointF(event->angleDelta()) / 10.0;
    const bool zoomKey = event->modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // X11 delivers Alt with the wheel as a horizontal scroll.
    if (zoomKey && delta.y() == 0)
        delta = QPointF(0, delta.x());
    if (zoomKey && delta.y() != 0) {
        setZoom(zoom() * CanvasZoom::wheelFactor(delta.y(), precise), event->position());
        if (onZoom)
            onZoom();
        event->accept();
        return;
    }
    // Panning moves a notch of a line-stepped wheel by about three lines of text.
    const QPointF pan = precise ? delta : delta * 4;
    const CanvasMapping::Layout laid = layout();
    const CanvasMapping now = CanvasMapping::fit(laid, m_zoom.zoom(), m_zoom.focus());
    // A picture larger than the view at zoom 1 (a long page) scrolls from where it shows now.
    std::optional<QPointF> from;
    // The point at the middle of the available area, measured from the corner of the shown part.
    // It stays empty when the picture fits, so pan() can tell the two cases apart.
    if (now.overflows(laid))
        from = now.toPicture(CanvasMapping::available(laid).center()) - now.base.topLeft();
    if (m_zoom.pan(pan, now.scale, from)) {
        update();
        overlaysMoved();
        event->accept();
        return;
    }
    // An ignored wheel event goes on to the parent widget, so a surrounding scroll area can still
    // use it.
    event->ignore();
}

bool CanvasView::event(QEvent* event)
{
    // Native gestures have no handler of their own in QWidget and are caught here. The rest must
    // go on to QWidget::event(), which calls the mouse, wheel, key and paint handlers below.
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the change since the last event, so 0.1 makes the picture a
            // tenth larger than it is now.
            setZoom(zoom() * (1 + gesture->value()), gesture->position());
            if (onZoom)
                onZoom();
            return true;
        }
    }
    return QWidget::event(event);
}

void CanvasView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    overlaysMoved();
}

// ---- pointer

void CanvasView::showCursor(CanvasModel::Cursor cursor)
{
    // There is no default case, so a compiler can warn when Cursor gains a value that has no shape
    // here.
    switch (cursor) {
    case CanvasModel::Cursor::crosshair:
        setCursor(Qt::CrossCursor);
        break;
    case CanvasModel::Cursor::openHand:
        setCursor(Qt::OpenHandCursor);
        break;
    case CanvasModel::Cursor::closedHand:
        setCursor(Qt::ClosedHandCursor);
        break;
    case CanvasModel::Cursor::resizeLeftRight:
        setCursor(Qt::SizeHorCursor);
        break;
    case CanvasModel::Cursor::resizeUpDown:
        setCursor(Qt::SizeVerCursor);
        break;
    }
}

void CanvasView::mousePressEvent(QMouseEvent* event)
{
    // Returning without ignore() leaves the event accepted, so the press does not travel on to the
    // parent.
    if (event->button() == Qt::RightButton)
        return; // the context menu answers it
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const CanvasMapping mapping = fit();
    m_model.press(mapping.imagePoint(event->position()), mapping.scale, 1);
    // Shown at once when the press took hold of a drawing. A box counts as held only after it has
    // moved, so for it the hand comes with the drag.
    if (m_model.isHolding())
        showCursor(CanvasModel::Cursor::closedHand);
}

void CanvasView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const CanvasMapping mapping = fit();
    // Qt sends this event in place of the second press, so it is passed on as a press with a click
    // count of 2; the normal release event follows it.
    m_model.press(mapping.imagePoint(event->position()), mapping.scale, 2);
}

void CanvasView::mouseMoveEvent(QMouseEvent* event)
{
    const CanvasMapping mapping = fit();
    const QPointF p = mapping.imagePoint(event->position());
    // While the left button is down the move belongs to the press and no hover is computed. The
    // cursor then stays as it was unless something is held.
    if (event->buttons() & Qt::LeftButton) {
        m_model.drag(p, mapping.scale);
        if (m_model.isHolding())
            showCursor(CanvasModel::Cursor::closedHand);
        return;
    }
    showCursor(m_model.pointerMoved(p, mapping.scale));
}

void CanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    const CanvasMapping mapping = fit();
    // What lies under the pointer may have changed through the release, so the model names the
    // cursor to go on with.
    showCursor(m_model.release(mapping.imagePoint(event->position()), mapping.scale));
}

void CanvasView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    m_model.pointerExited();
}

std::unique_ptr<QMenu> CanvasView::drawingMenu(QPointF viewPoint)
{
    // Asking the model also selects the drawing under the point, and the actions below work on
    // that selection. Null means there is no drawing there and no menu.
    const CanvasMapping mapping = fit();
    if (!m_model.drawingForMenu(mapping.imagePoint(viewPoint), mapping.scale))
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    // The menu runs its own event loop while open, in which the view can be destroyed or the marks
    // can change. Hence the guarded pointer, and an index looked up when the action fires instead
    // of one captured now.
    QPointer<CanvasView> self(this);
    menu->addAction(QStringLiteral("Edit Words\u2026"), this, [self] {
        if (self) {
            if (const auto d = self->m_model.validSelectedDrawing())
                self->editWords(*d);
        }
    });
    menu->addAction(QStringLiteral("Delete"), this, [self] {
        if (self)
            self->removeSelectedDrawing();
    });
    return menu;
}

void CanvasView::contextMenuEvent(QContextMenuEvent* event)
{
    // The local position finds the drawing, the global one places the menu.
    if (auto menu = drawingMenu(event->pos())) {
        menu->exec(event->globalPos());
        return;
    }
    QWidget::contextMenuEvent(event);
}

void CanvasView::keyPressEvent(QKeyEvent* event)
{
    // Reached when the canvas has the focus while a label is open; the field reports its own
    // Escape through escapePressed. With no label open the key goes to the base class and so on to
    // the parent.
    if (event->key() == Qt::Key_Escape && m_model.leaveLabel())
        return;
    QWidget::keyPressEvent(event);
}

// ---- text fields and the drawing bar

CanvasTextField* CanvasView::labelField() const
{
    return m_labelField;
}

void CanvasView::layOutNoteField()
{
    const Markup& markup = m_model.markup();
    const auto index = m_model.editingNote();
    std::optional<QRectF> typing;
    // The model's index may be out of range for the current boxes, so it is checked before use; a
    // box without a typing area hides the field as well.
    if (index && *index >= 0 && *index < int(markup.boxes.size()))
        typing = markup.noteTypingRect(*index);
    if (!typing) {
        m_noteField->hide();
        return;
    }
    const CanvasMapping mapping = fit();
    m_noteField->setGeometry(mapping.toView(*typing).toAlignedRect());
    QFont font = markup.noteFontForEditing();
    // pointSizeF() is -1 for a font whose size was set in pixels, and then the pixel size is
    // taken.
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    // The text follows the zoom but stays readable: size 14 gives 28 at scale 2, and at scale 0.5
    // gives 11 instead of 7.
    font.setPixelSize(std::max(11, int(std::lround(size * mapping.scale))));
    m_noteField->setFont(font);
    m_noteField->setInk(markup.noteInk(*index));
    m_noteField->show();
}

// Builds a new field from the model's open label. The order matters: the text is set before the
// signals are connected, so filling the field does not come back as typing, and m_labelField is
// set before the bar is placed, as that is what hides the bar.
void CanvasView::openLabelField()
{
    const auto& label = m_model.label();
    if (!label)
        return;
    const Markup& markup = m_model.markup();
    const CanvasMapping mapping = fit();
    auto* field = new CanvasTextField(false, this);
    field->setGround(markup.color, OMRadius::tiny);
    field->setInk(HighlightPalette::numberColor(markup.color));
    QFont font = this->font();
    font.setWeight(QFont::DemiBold);
    // The words are shown at the size they will have in the picture, though not below 13 pixels;
    // the height follows as one and a half times that, so 20 gives 30.
    const double size = std::max(13.0, markup.labelFontSize() * mapping.scale);
    font.setPixelSize(int(std::lround(size)));
    field->setFont(font);
    const int height = int(std::lround(1.5 * size));
    // Half the view within limits: a view 500 wide gives 250, one 900 wide gives 320.
    const int width = std::clamp(this->width() / 2, 160, 320);
    // Wholly inside the view, so what is typed shows also for words that start near an edge.
    QRect place(mapping.toView(label->spot).toPoint(), QSize(width, height));
    // The inner max keeps the upper limit from going below the lower one, which std::clamp
    // requires. In a view narrower than the field the left edge stays at 0.
    place.moveLeft(std::clamp(place.left(), 0, std::max(0, this->width() - width)));
    place.moveTop(std::clamp(place.top(), 0, std::max(0, this->height() - height)));
    field->setGeometry(place);

    const auto editing = label->editingWords;
    // editingWords is set for an arrow just drawn as well as for words being changed, so the kind
    // of drawing, not only the index, chooses the hints.
    const bool arrow = editing && *editing < int(markup.drawings.size())
        && markup.drawings[*editing].kind == Markup::Drawing::Kind::arrow;
    field->setPlaceholderText(
        arrow ? QStringLiteral("What does it point at?") : QStringLiteral("Type a label"));
    if (!editing)
        field->setToolTip(QStringLiteral("Type your label, then press Return."));
    else if (arrow)
        field->setToolTip(QStringLiteral("Say what the arrow points at, then press Return. "
                                         "Return with nothing keeps just the arrow."));
    else
        field->setToolTip(QStringLiteral(
            "Change the words, then press Return. Empty it to take the label away."));
    field->setText(label->text);
    // Selected as a whole, so typing replaces the old words and an arrow key keeps them.
    if (editing)
        field->selectAll();

    QPointer<CanvasView> self(this);
    // The raw field pointer is good here because the connection ends with the field that sends the
    // signal.
    connect(field, &QPlainTextEdit::textChanged, this, [self, field] {
        if (self)
            self->m_model.setLabelText(field->text());
    });
    connect(field, &CanvasTextField::returnPressed, this, [self] {
        if (self)
            self->m_model.finishLabel();
    });
    connect(field, &CanvasTextField::escapePressed, this, [self] {
        if (self)
            self->m_model.leaveLabel();
    });
    m_labelField = field;
    placeDrawingBar();
    field->show();
    field->setFocus();
}

void CanvasView::closeLabelField()
{
    if (m_labelField) {
        m_labelField->hide();
        // The call may come from inside one of the field's own signals, such as returnPressed, so
        // it must not be deleted on the spot.
        m_labelField->deleteLater();
        // Cleared before the bar is placed, which stays hidden as long as this is set.
        m_labelField = nullptr;
    }
    // Gives the keys back to the canvas, as the field that had them is going.
    setFocus();
    placeDrawingBar();
}

void CanvasView::placeDrawingBar()
{
    const auto index = m_model.validSelectedDrawing();
    // The bar gives way to the label field, since both would lie over the same drawing.
    if (!index || m_labelField) {
        if (m_drawingBar)
            m_drawingBar->hide();
        return;
    }
    // Created at the first selected drawing and then reused. Its callbacks look up the selection
    // when clicked, so they act on the drawing selected at that time.
    if (!m_drawingBar) {
        m_drawingBar = new CanvasDrawingBar(this);
        QPointer<CanvasView> self(this);
        m_drawingBar->onEditWords = [self] {
            if (self) {
                if (const auto d = self->m_model.validSelectedDrawing())
                    self->editWords(*d);
            }
        };
        m_drawingBar->onDelete = [self] {
            if (self)
                self->removeSelectedDrawing();
        };
    }
    const Markup& markup = m_model.markup();
    const auto& drawing = markup.drawings[*index];
    const QRectF line = CanvasHitTest::lineRect(drawing);
    const auto words = markup.wordsRect(drawing);
    QRectF target;
    // A text label is framed by its words alone, an arrow by its line and words together.
    // paintFeedback() chooses the same rectangle for the dashed frame, so a change belongs in
    // both.
    if (drawing.kind == Markup::Drawing::Kind::text)
        target = words.value_or(line);
    else
        target = words ? line.united(*words) : line;

    const CanvasMapping mapping = fit();
    const QSize bar = m_drawingBar->size();
    // The bar's right edge lines up with the target's, with the bar 8 points above it.
    double x
        = mapping.origin.x() + (target.right() - mapping.base.left()) * mapping.scale - bar.width();
    double y = mapping.origin.y() + (target.top() - mapping.base.top()) * mapping.scale
        - bar.height() - 8;
    // Without room above, the bar goes below. A bar 32 high over a target from 30 to 80 would
    // start at -10, so it starts at 88.
    if (y < 4)
        y = mapping.origin.y() + (target.bottom() - mapping.base.top()) * mapping.scale + 8;
    // The right limit is applied last and wins in a view too narrow for both.
    x = std::max(x, 4.0);
    x = std::min(x, double(width() - bar.width() - 4));
    m_drawingBar->move(int(std::lround(x)), int(std::lround(y)));
    m_drawingBar->show();
    m_drawingBar->raise();
}

// ---- animation

void CanvasView::tickerChanged()
{
    // A running timer is left alone, because starting it again would restart its interval and
    // delay the next step.
    if (m_model.tickerRunning() && !m_ticker.isActive())
        m_ticker.start();
    else if (!m_model.tickerRunning())
        m_ticker.stop();
}

void CanvasView::scanning(bool on)
{
    m_scanning = on;
    if (on)
        OMMotion::working(this);
    else
        OMMotion::stopWorking(this);
}

// ---- painting

bool CanvasView::pictureIsOpaque() const
{
    const QImage& image = m_model.markup().image();
    // The answer is kept for as long as the image has the same cache key, which changes with its
    // pixels, so the scan below is not repeated at each paint.
    if (image.cacheKey() == m_opaqueKey)
        return m_opaque;
    m_opaqueKey = image.cacheKey();
    m_opaque = !image.isNull() && !image.hasAlphaChannel();
    // Only the two formats with 32-bit pixels and the alpha in the top byte can be read as quint32
    // below; other formats with alpha count as not opaque.
    if (!m_opaque
        && (image.format() == QImage::Format_ARGB32_Premultiplied
            || image.format() == QImage::Format_ARGB32)) {
        // A screen grab comes with an alpha channel, all of it opaque. The pixels of a row are
        // ANDed together and the row's alpha looked at once: a loop without an exit per pixel
        // runs as vector instructions, and a whole screen is read in a fraction of the time.
        m_opaque = true;
        for (int y = 0; y < image.height() && m_opaque; ++y) {
            const auto* line = reinterpret_cast<const quint32*>(image.constScanLine(y));
            quint32 all = 0xffffffffu;
            for (int x = 0; x < image.width(); ++x)
                all &= line[x];
            // One pixel below 255 clears a bit of the combined alpha: 255 and 254 give 254. The
            // outer loop then stops at that row.
            m_opaque = qAlpha(all) == 255;
        }
    }
    return m_opaque;
}

void CanvasView::paintEvent(QPaintEvent* event)
{
    // The comment strip's height is laid out text: measured once a paint and kept for the
    // pointer events until the next paint or change.
    m_canvasSize.reset();
    QPainter painter(this);
    // Only what lies in the repainted area is painted: the marks leave out what lies outside it.
    painter.setClipRect(event->rect());
    // fit() goes through layout(), which fills m_canvasSize again after the reset above. Reading
    // the size before this line would find it empty.
    const CanvasMapping mapping = fit();
    const Markup& markup = m_model.markup();
    const QSizeF canvasSize = *m_canvasSize;
    const QRectF bounds(rect());

    bool backdrop = false;
    if (!m_fillsScreen && Backdrop::isOn() && CanvasMapping::backdropPad(bounds.size()) > 0)
        backdrop = true;

    // The view is filled only where an opaque picture will not cover it: a full-screen fill
    // under a full-screen picture doubles the first paint's work.
    QRegion background = event->region();
    if (!backdrop && pictureIsOpaque()) {
        // Limited to the shown part, as a crop leaves the rest of the picture unpainted. The -1
        // below is there because a QRect includes its last pixel: a picture from 10.4 to 99.6
        // covers pixels 11 to 98 in full.
        const QRectF picture
            = mapping.toView(QRectF(QPointF(0, 0), markup.imageSize()).intersected(mapping.base));
        // Whole pixels only: an edge pixel the picture covers in part keeps the fill beneath.
        const QRect covered(QPoint(int(std::ceil(picture.left())), int(std::ceil(picture.top()))),
            QPoint(int(std::floor(picture.right())) - 1, int(std::floor(picture.bottom())) - 1));
        // A picture narrower than a whole pixel gives an invalid rectangle, and then the fill
        // stays complete.
        if (covered.isValid())
            background -= covered;
    }
    const QColor fill = m_fillsScreen ? QColor(Qt::black) : QColor(OM::sunken());
    for (const QRect& area : background)
        painter.fillRect(area, fill);

    if (backdrop) {
        const QRectF picture(mapping.origin, canvasSize * mapping.scale);
        painter.save();
        Backdrop::paintPreview(painter, bounds, picture);
        painter.restore();
    }

    const QRectF& shown = mapping.base;
    painter.save();
    // From here on coordinates are picture pixels, with the shown part's corner at the origin.
    // With origin (20, 10), scale 0.5 and corner (100, 0), picture point (300, 40) lands at (120,
    // 30).
    painter.translate(mapping.origin);
    painter.scale(mapping.scale, mapping.scale);
    painter.translate(-shown.topLeft());
    const QRectF clip(shown.topLeft(), m_fillsScreen ? markup.imageSize() : canvasSize);
    if (backdrop) {
        // Divided by the scale, so the corners stay 10 points round at any zoom. Both clips
        // intersect with the event's region set above; replacing it would paint outside the area
        // Qt asked for.
        const double radius = 10 / mapping.scale;
        QPainterPath path;
        path.addRoundedRect(clip, radius, radius);
        painter.setClipPath(path, Qt::IntersectClip);
    } else {
        painter.setClipRect(clip, Qt::IntersectClip);
    }
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);

    // The live box or arrow is painted by the same routine as the marks it becomes.
    const Markup live = m_model.shownMarkup();
    live.paint(painter, m_model.selected(), m_fillsScreen, m_model.editingNote());

    // Drawn inside the picture's transform and clip, after the marks, so it lies on top of them.
    paintFeedback(painter, mapping, backdrop);
    painter.restore();

    if (m_fillsScreen) {
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(OM::accent()), 3));
        painter.setBrush(Qt::NoBrush);
        // Back in view coordinates. The inset of 1.5 is half the pen, which keeps the whole
        // 3-point line inside the widget.
        painter.drawRect(bounds.adjusted(1.5, 1.5, -1.5, -1.5));
    }
}

void CanvasView::paintFeedback(QPainter& painter, const CanvasMapping& mapping, bool) const
{
    const Markup& markup = m_model.markup();
    // The painter works in picture pixels here, and pt() turns a size meant for the screen into
    // them: at scale 0.5, pt(9) is 18 pixels and shows as 9 points. The lower limit keeps the
    // division away from zero.
    const double k = std::max(0.001, mapping.scale);
    auto pt = [k](double points) { return points / k; };
    const QColor accent = OM::accent();
    const auto tool = m_model.tool();
    const auto& liveBox = m_model.liveBox();

    // Handles of the selected highlight box.
    if (const auto s = m_model.validSelected(); s && !liveBox && !markup.boxes[*s].hides) {
        const QRectF r = markup.boxes[*s].rect;
        const double h = pt(9);
        painter.setPen(QPen(accent, pt(1.5)));
        painter.setBrush(Qt::white);
        for (double x : {r.left(), r.center().x(), r.right()}) {
            for (double y : {r.top(), r.center().y(), r.bottom()}) {
                // Three by three positions without the middle leave eight handles, at the corners
                // and the edge centres.
                if (QPointF(x, y) == r.center())
                    continue;
                painter.drawRoundedRect(QRectF(x - h / 2, y - h / 2, h, h), pt(2), pt(2));
            }
        }
    }

    // The crop being drawn.
    if (liveBox && tool == CanvasModel::Tool::crop) {
        // This width is in picture pixels and follows the picture, not the zoom: 1600 wide gives
        // the least width of 3, 4000 gives 5. Dashes are counted in pen widths, so 5 makes them 20
        // long with gaps of 15.
        const double w = std::max(markup.imageSize().width() / 800, 3.0);
        QPen pen(accent, w);
        pen.setDashPattern({4, 3});
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(*liveBox);
    }

    // The screen element under the pointer, with its name.
    if (const auto& element = m_model.hoveredElement(); element && !liveBox) {
        const QRectF e = element->rect;
        painter.setPen(QPen(accent, pt(2)));
        painter.setBrush(withAlpha(accent, 0.16));
        painter.drawRoundedRect(e, pt(4), pt(4));

        // The name is set in view points, so it reads the same at every zoom.
        const double p = pt(6);
        QFont font = this->font();
        font.setWeight(QFont::Medium);
        font.setPixelSize(12);
        const double pictureWidth = markup.imageSize().width();
        // The 12 leaves room for a margin of 6 on both sides. A picture 400 wide at scale 0.5
        // allows 188 points, a wide one stops at 320, and longer names wrap.
        const double limit = std::min(pictureWidth * k - 12, 320.0); // view points
        const QRectF measured = QFontMetricsF(font).boundingRect(
            QRectF(0, 0, std::max(1.0, limit), 1e6), Qt::TextWordWrap, element->hoverName());
        // Measured in view points and rounded up there, then turned into picture pixels, the unit
        // hoverLabel() works in.
        const double w = std::ceil(measured.width()) / k;
        const double h = std::ceil(measured.height()) / k;
        const QRectF band
            = CanvasPlacement::hoverLabel(e, mapping.base, pictureWidth, QSizeF(w, h), p);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawRoundedRect(band, pt(OMRadius::tiny), pt(OMRadius::tiny));
        painter.save();
        // The font size is in view points and would be scaled a second time under the picture's
        // transform, so the band is mapped with toView() instead. Taking off p at the sides and p
        // / 2 above and below leaves just the measured text size.
        painter.resetTransform(); // the clip stays, in view coordinates
        painter.setFont(font);
        painter.setPen(QColor(OM::onAccent()));
        painter.drawText(mapping.toView(band.adjusted(p, p / 2, -p, -p / 2)), Qt::TextWordWrap,
            element->hoverName());
        painter.restore();
    }

    // Found places fading out.
    if (const auto& lit = m_model.litRects(); !lit.empty()) {
        // Falls evenly from 1 to 0: after 0.7 seconds it is 0.5 and the fill's alpha 0.14. The 1.4
        // equals CanvasModel::lightTime, and the two have to change together.
        const double f = 1 - std::min((m_model.now() - m_model.litStart()) / 1.4, 1.0);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withAlpha(accent, 0.28 * f));
        for (const auto& r : lit)
            painter.drawRoundedRect(r, pt(4), pt(4));
    }

    // The halo of the box whose note row is pointed at.
    if (const auto halo = m_model.haloBox();
        halo && *halo >= 0 && *halo < int(markup.boxes.size()) && !markup.boxes[*halo].hides) {
        const auto& box = markup.boxes[*halo];
        painter.setPen(QPen(withAlpha(markup.ink(box.tint), 0.55), pt(3)));
        painter.setBrush(Qt::NoBrush);
        // Kept 6 points off the box on screen, so the halo does not cover the box's own outline.
        const double g = pt(6);
        painter.drawRoundedRect(box.rect.adjusted(-g, -g, g, g), pt(6), pt(6));
    }

    // The selected arrow or label.
    if (const auto d = m_model.validSelectedDrawing(); d && !m_labelField) {
        const auto& drawing = markup.drawings[*d];
        const QRectF line = CanvasHitTest::lineRect(drawing);
        const auto words = markup.wordsRect(drawing);
        QRectF r = line;
        if (words)
            r = drawing.kind == Markup::Drawing::Kind::text ? *words : line.united(*words);
        // The frame reaches 6 points out, and the drawing bar keeps 8 from the same rectangle, so
        // the two do not touch.
        const double g = pt(6);
        QPen pen(accent, pt(1.5));
        // The pattern counts in pen widths, so dividing by the pen's 1.5 gives dashes of 5 points
        // and gaps of 4.
        pen.setDashPattern({5 / 1.5, 4 / 1.5});
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(r.adjusted(-g, -g, g, g), pt(6), pt(6));
    }
}

} // namespace ombrel
