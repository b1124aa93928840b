/*
 * Paints one tile whose thumbnail may arrive after the widget is built, and turns pointer and key
 * input into opening or dragging the file. The constructor asks Thumbnails for the image, whose
 * completion fills m_image and repaints; until then paintEvent shows the plain background. Press,
 * move and release share m_pressedAt: a press sets it, a long enough move clears it and starts a
 * drag, and a release opens the file only if it is still set.
 */
#include "library/ThumbnailView.h"

#include "kit/GlassChip.h"
#include "kit/OM.h"
#include "kit/OMMetrics.h"
#include "kit/OMMotion.h"
#include "kit/OMSymbol.h"
#include "library/CaptureStore.h"
#include "library/RecentPanel.h"
#include "library/Thumbnails.h"

#include <QApplication>
#include <QDrag>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>

namespace ombrel {

ThumbnailView::ThumbnailView(const QString& path, qreal height, QWidget* parent)
    : QWidget(parent)
    , m_path(path)
    , m_video(CaptureStore::isVideo(path))
    , m_choices(new QWidget(this))
{
    startDrag = [this] { dragFile(); };
    if (!m_video) {
        // Only the memory cache here: the panel opens with many tiles, and reading each from
        // the disk cache would hold the main thread for the lot.
        m_image = Thumbnails::inMemory(path);
        if (!m_image) {
            // The tile may be deleted before the queued completion runs; the QPointer then reads
            // null and the image is dropped.
            QPointer<ThumbnailView> self(this);
            Thumbnails::load(path, [self](const std::optional<QImage>& image) {
                if (!self)
                    return;
                self->m_image = image;
                self->update();
            });
        }
    } else {
        QPointer<ThumbnailView> self(this);
        Thumbnails::makeVideoFrame(path, [self](const std::optional<QImage>& image) {
            // A movie without a readable frame keeps its plain tile.
            if (!self || !image)
                return;
            self->m_image = image;
            self->update();
        });
    }
    setToolTip(QStringLiteral("Point for Edit and View, click to edit, or drag into another app"));
    setFixedHeight(int(height));
    setMinimumWidth(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_Hover);
    // Tab reaches the tile, but a click does not move the focus to it.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(spokenName(path, QDateTime::currentDateTime()));
    setAccessibleDescription(
        QStringLiteral("Opens it to edit. You can also drag it into another app."));

    QPointer<ThumbnailView> self(this);
    auto* edit = new GlassChip(QStringLiteral("Edit"), QStringLiteral("pencil"),
        QStringLiteral("Edit in Ombrel Capture"), [self] {
            if (self)
                self->open();
        });
    // The chip's action holds its own copy of the path, so it does not depend on the tile still
    // existing.
    const QString file = path;
    auto* view = new GlassChip(QStringLiteral("View"), QStringLiteral("eye"),
        QStringLiteral("View in your desktop's own viewer"), [file] {
            if (RecentPanel::onViewFile)
                RecentPanel::onViewFile(file);
        });
    auto* row = new QHBoxLayout(m_choices);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(edit);
    row->addWidget(view);
    auto* centre = new QHBoxLayout(this);
    centre->setContentsMargins(0, 0, 0, 0);
    centre->addWidget(m_choices, 0, Qt::AlignCenter);
    m_choices->hide();
    connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this,
        qOverload<>(&QWidget::update));
}

bool ThumbnailView::showsChoices() const
{
    // Asks for the explicit hidden flag, not isVisible, which would also be false while a parent
    // is not on screen.
    return !m_choices->isHidden();
}

QString ThumbnailView::spokenName(const QString& path, const QDateTime& now)
{
    QDateTime modified = CaptureStore::modified(path);
    // A file whose time reads as distantPast is described as if modified now, so it gets a clock
    // time without a date.
    if (modified == CaptureStore::distantPast())
        modified = now;
    const QDateTime local = modified.toLocalTime();
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    // Compares local calendar days, not elapsed time: at 00:05, a file from 23:59 the evening
    // before already gets its day and month.
    const bool today = local.date() == now.toLocalTime().date();
    const QString when
        = british.toString(local, today ? QStringLiteral("HH:mm") : QStringLiteral("d MMM, HH:mm"));
    return (CaptureStore::isVideo(path) ? QStringLiteral("Recording")
                                        : QStringLiteral("Screenshot"))
        + QStringLiteral(" from ") + when;
}

QRectF ThumbnailView::imageRect(QSizeF imageSize, const QRectF& bounds)
{
    // An empty size would divide by zero below; the empty rectangle means nothing to draw.
    if (imageSize.width() <= 0 || imageSize.height() <= 0)
        return {};
    // The larger ratio covers both directions. A 480 x 240 image in a 200 x 112 tile gives
    // max(0.417, 0.467), so it is drawn 224 x 112 at x = -12, and the clip in paintEvent cuts the
    // overhang.
    const qreal scale
        = std::max(bounds.width() / imageSize.width(), bounds.height() / imageSize.height());
    const QSizeF drawn = imageSize * scale;
    return {bounds.x() + (bounds.width() - drawn.width()) / 2, bounds.y(), drawn.width(),
        drawn.height()};
}

void ThumbnailView::open()
{
    if (m_video) {
        if (RecentPanel::onOpenVideo)
            RecentPanel::onOpenVideo(m_path);
        return;
    }
    if (RecentPanel::onOpenPicture)
        RecentPanel::onOpenPicture(m_path);
}

void ThumbnailView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds = rect();
    QPainterPath clip;
    clip.addRoundedRect(bounds, OMRadius::control, OMRadius::control);
    painter.setClipPath(clip);
    painter.fillRect(bounds, OM::sunken().resolve(this));
    if (m_image && !m_image->isNull()) {
        const qreal dpr = m_image->devicePixelRatio();
        painter.drawImage(imageRect(QSizeF(m_image->size()) / dpr, bounds), *m_image);
    }
    // The badge is left out while hovered, in step with showsPlayBadge, because the chips are
    // centred in the same place.
    if (m_hovering) {
        painter.fillRect(bounds, QColor(0, 0, 0, int(0.22 * 255)));
        return;
    }
    if (m_video) {
        const QRectF circle(bounds.center().x() - 19, bounds.center().y() - 19, 38, 38);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.55 * 255)));
        painter.drawEllipse(circle);
        const QRectF play(circle.center().x() - 7.5 + 1, circle.center().y() - 7.5, 15, 15);
        OMSymbol::paint(
            painter, play, QStringLiteral("play.fill"), Qt::white, OMType::Weight::bold);
    }
}

// The one place where the hover flag changes, so the flag, the chips, the repaint and the lift
// stay in step.
void ThumbnailView::setHovering(bool hovering)
{
    m_hovering = hovering;
    m_choices->setVisible(hovering);
    update();
    OMMotion::lift(this, hovering);
}

void ThumbnailView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovering(true);
}

void ThumbnailView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovering(false);
}

void ThumbnailView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // A left press is not passed to QWidget, which would ignore it and let it go on to the parent;
    // accepting it here is what brings the following moves and the release to this tile. The
    // position is relative to the window, so the distance stays right even if the tile itself
    // shifts.
    m_pressedAt = event->scenePosition();
}

void ThumbnailView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressedAt)
        return;
    // Exactly 4 still counts as a click, while an offset of (3, 3), about 4.24, starts a drag.
    if (QLineF(*m_pressedAt, event->scenePosition()).length() <= dragDistance)
        return;
    // Cleared before the drag starts, so later moves cannot start a second one and a release that
    // still arrives does not open the file.
    m_pressedAt.reset();
    if (startDrag)
        startDrag();
}

void ThumbnailView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(event);
    const bool click = m_pressedAt.has_value();
    m_pressedAt.reset();
    if (click)
        open();
}

void ThumbnailView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Space || event->key() == Qt::Key_Return
        || event->key() == Qt::Key_Enter) {
        open();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ThumbnailView::dragFile()
{
    // The drag takes ownership of the mime data, so it is not deleted here.
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(m_path)});
    drag->setMimeData(data);
    if (m_image && !m_image->isNull())
        drag->setPixmap(QPixmap::fromImage(
            m_image->scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    // Copy is the only action offered, so the receiving app is not invited to move the file out of
    // the library.
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

} // namespace ombrel
