#pragma once

#include <QWidget>

#include <functional>

namespace ombrel {

class OMIconButton;

// The close, minimise and fill-the-screen buttons of the editor's frameless docked window, each
// wired to a closure. A button without a closure shows disabled and does nothing.
class WindowLights : public QWidget {
    Q_OBJECT
public:
    WindowLights(std::function<void()> close, std::function<void()> minimise,
        std::function<void()> zoom, QWidget* parent = nullptr);

    OMIconButton* closeButton() const { return m_close; }
    OMIconButton* minimiseButton() const { return m_minimise; }
    OMIconButton* zoomButton() const { return m_zoom; }

private:
    OMIconButton* m_close;
    OMIconButton* m_minimise;
    OMIconButton* m_zoom;
};

} // namespace ombrel
