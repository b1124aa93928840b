#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QWidget;

namespace ombrel {

class ActionButton;
class CanvasView;
class ToolGroup;

// The zoom group: zoom out, the read-out and zoom in. The canvas keeps its zoom within its own
// limits; the read-out always shows the canvas's actual zoom.
class ZoomControl {
public:
    static constexpr double step = 1.4;

    struct Host {
        std::function<CanvasView*()> canvas; // the shown page's canvas
    };

    ZoomControl(QWidget* home, Host host);

    QLabel* zoomLabel();
    ToolGroup* zoomGroup();
    ActionButton* zoomOutButton();
    ActionButton* zoomInButton();

    // Asks the shown canvas for its zoom times the factor, about its centre; then shows it.
    void zoom(double factor);
    // The read-out: the shown canvas's zoom.
    void showZoom();
    // A zoom as the read-out writes it: 1.4 gives "140%".
    static QString percent(double zoom);

private:
    QPointer<QWidget> m_home;
    Host m_host;
    QPointer<QLabel> m_label;
    QPointer<ToolGroup> m_group;
    QPointer<ActionButton> m_out;
    QPointer<ActionButton> m_in;
};

} // namespace ombrel
