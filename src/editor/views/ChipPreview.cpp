/*
 * Shows one shared popover with an enlarged picture beside a page chip. show() makes the panel on
 * first use, converts the chip's rectangle from Qt's coordinates to screen space, has placement()
 * choose the frame there, and converts the frame back to present it. In screen space y grows
 * upwards, so QRectF's top() and bottom() swap their usual meaning; mixing the two systems would
 * turn the placement upside down.
 */
#include "editor/views/ChipPreview.h"

#include "kit/GlassPopover.h"
#include "kit/GlassView.h"
#include "kit/OMMetrics.h"
#include "platform/ScreenSpace.h"
#include "platform/WindowPolicy.h"
#include "room/OmbrelSpace.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace ombrel {

namespace chippreview_detail {

// The picture scaled to fit, with the kit's control corners.
class PreviewImage final : public QWidget {
public:
    using QWidget::QWidget;
    void setImage(const QImage& image)
    {
        m_image = image;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_image.isNull())
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The picture is fitted whole inside the widget, enlarged if it is smaller, and centred.
        // The corners are clipped on the fitted rectangle, so they stay round when the widget has
        // spare room beside it.
        const QSizeF drawn = QSizeF(m_image.size()).scaled(size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(), drawn);
        target.moveCenter(QRectF(rect()).center());
        QPainterPath clip;
        clip.addRoundedRect(target, OMRadius::control, OMRadius::control);
        painter.setClipPath(clip);
        painter.drawImage(target, m_image);
    }

private:
    QImage m_image;
};

// The popover, its level raised above the chip's window.
class PreviewPanel final : public GlassPopover {
public:
    PreviewPanel()
        : GlassPopover(14, true)
    {
    }
    using GlassPopover::setLevel;
};

// The image is a bare pointer to a widget inside the panel, so it may be used only while the panel
// exists. show() sets both together.
struct Shared {
    QPointer<PreviewPanel> panel;
    chippreview_detail::PreviewImage* image = nullptr;
};

Shared& shared()
{
    static Shared instance;
    return instance;
}

} // namespace chippreview_detail

ChipPreview::Placement ChipPreview::placement(
    QSizeF imageSize, const QRectF& chip, const QRectF& area)
{
    // A width of 1 or less is not divided by, which keeps an empty size from dividing by zero.
    const double raw = imageSize.width() > 1 ? imageSize.height() * width / imageSize.width()
                                             : imageSize.height() * width;
    // A picture of 1200 by 400 gives 140. One of 2100 by 400 gives 80, raised to 120, and one of
    // 840 by 1000 gives 500, cut to 420.
    const double height = std::clamp(raw, 120.0, 420.0);
    // Screen space: bottom() is the top edge, top() the bottom edge.
    Placement placed;
    double y;
    // With the chip's upper edge at 700 and a height of 140, the preview needs the area to reach
    // 850. If it does, y is 710; if not, the preview goes below the chip.
    if (area.bottom() >= chip.bottom() + 10 + height) {
        y = chip.bottom() + 10;
    } else {
        placed.above = false;
        y = chip.top() - 10 - height;
        // The margin at the area's lower edge wins over the gap of 10 to the chip.
        if (y <= area.top() + 8)
            y = area.top() + 8;
    }
    // In an area from 0 to 1920, a chip centred at 100 gives 8, and one centred at 1900 gives
    // 1492. The right margin is applied last, so it wins in an area too narrow for both.
    const double x = std::min(
        area.right() - (width + 8), std::max(chip.center().x() - width / 2, area.left() + 8));
    placed.frame = QRectF(x, y, width, height);
    return placed;
}

void ChipPreview::show(const QImage& image, const QRect& chip, int level)
{
    using chippreview_detail::shared;
    // A null picture changes nothing: a preview already up stays as it is.
    if (image.isNull())
        return;
    if (!shared().panel) {
        auto* panel = new chippreview_detail::PreviewPanel();
        auto* fill = new QVBoxLayout(panel->glass());
        fill->setContentsMargins(8, 8, 8, 8);
        shared().image = new chippreview_detail::PreviewImage(panel->glass());
        fill->addWidget(shared().image);
        shared().panel = panel;
    }
    const ScreenSpace space = ScreenSpace::current();
    const QRectF chipRect = space.fromQt(QRectF(chip));
    // If the chip meets no screen, its own rectangle stands in for the free area.
    QRectF area = chipRect;
    if (const std::optional<int> screen = space.screenIntersecting(chipRect))
        area = OmbrelSpace::free(*screen);
    const Placement placed = placement(image.size(), chipRect, area);
    shared().image->setImage(image);
    shared().panel->setLevel(level + 1);
    shared().panel->present(
        space.toQt(placed.frame).toRect(), placed.above ? QPointF(0.5, 1) : QPointF(0.5, 0));
}

// Hiding keeps the panel for the next show(); before the first one there is nothing to hide.
void ChipPreview::hide()
{
    if (GlassPopover* panel = chippreview_detail::shared().panel)
        panel->hide();
}

GlassPopover* ChipPreview::panel()
{
    return chippreview_detail::shared().panel;
}

} // namespace ombrel
