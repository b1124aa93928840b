/*
 * Steps the shown canvas's zoom and writes the result in a read-out between two buttons. Both
 * buttons go through zoom(), which multiplies the canvas's present zoom and then has showZoom()
 * read it back. No zoom value is kept here, so the canvas stays the one source of it.
 */
#include "editor/ZoomControl.h"

#include "editor/views/ToolGroup.h"
#include "kit/ActionButton.h"
#include "kit/KitSurface.h"
#include "kit/OMType.h"
#include "markup/canvas/CanvasView.h"

#include <QLabel>

#include <cmath>

namespace ombrel {

ZoomControl::ZoomControl(QWidget* home, Host host)
    : m_home(home)
    , m_host(std::move(host))
{
}

QLabel* ZoomControl::zoomLabel()
{
    if (!m_label) {
        // This text stands until showZoom() first finds a canvas.
        m_label = new QLabel(QStringLiteral("100%"), m_home);
        m_label->setFont(OMType::number(11));
        m_label->setAlignment(Qt::AlignCenter);
        // The minimum width keeps the read-out from shrinking when the text gets shorter, as from
        // "100%" to "71%".
        m_label->setMinimumWidth(44);
        m_label->setAccessibleName(QStringLiteral("Zoom"));
        kit::setTextColor(m_label, OM::text2());
    }
    return m_label;
}

// Its factor is the inverse of the zoom-in step, so one click in and one out cancel: 1.0 goes to
// 1.4 and back to 1.0, unless the canvas stopped at a limit in between.
ActionButton* ZoomControl::zoomOutButton()
{
    if (!m_out) {
        m_out = new ActionButton(
            QStringLiteral("minus"), QStringLiteral("Zoom out (Ctrl+minus)"), std::nullopt, 26,
            [this] { zoom(1 / step); }, m_home);
    }
    return m_out;
}

ActionButton* ZoomControl::zoomInButton()
{
    if (!m_in) {
        m_in = new ActionButton(
            QStringLiteral("plus"),
            QStringLiteral("Zoom in (Ctrl+plus). You can also pinch, or hold Alt and scroll. "
                           "Ctrl+0 fits it again."),
            std::nullopt, 26, [this] { zoom(step); }, m_home);
    }
    return m_in;
}

ToolGroup* ZoomControl::zoomGroup()
{
    if (!m_group)
        m_group = new ToolGroup({zoomOutButton(), zoomLabel(), zoomInButton()}, 0, true, m_home);
    return m_group;
}

void ZoomControl::zoom(double factor)
{
    if (CanvasView* canvas = m_host.canvas ? m_host.canvas() : nullptr)
        canvas->setZoom(canvas->zoom() * factor);
    showZoom();
}

// Without a canvas the read-out keeps its last text.
void ZoomControl::showZoom()
{
    if (CanvasView* canvas = m_host.canvas ? m_host.canvas() : nullptr)
        zoomLabel()->setText(percent(canvas->zoom()));
}

QString ZoomControl::percent(double zoom)
{
    // Rounds to the nearest whole percent: 1 / 1.4 is about 0.714 and gives "71%".
    return QString::number(std::llround(zoom * 100)) + QLatin1Char('%');
}

} // namespace ombrel
