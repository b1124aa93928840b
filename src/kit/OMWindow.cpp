/*
 * Attaches a helper object to a window that fills its background with the kit's colour and starts
 * a system move on a left press. style() makes the helper a child of the window, so it is
 * destroyed with the window and callers keep no handle. From then on it works through an event
 * filter and the shared appearance signal.
 */
#include "kit/OMWindow.h"

#include "kit/OM.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QPointer>
#include <QWidget>
#include <QWindow>

namespace ombrel::OMWindow {

namespace {

// Keeps the window's background on the token and moves the window when its bare background
// is dragged.
class WindowStyler : public QObject {
public:
    explicit WindowStyler(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        window->installEventFilter(this);
        connect(OMAppearanceNotifier::shared(), &OMAppearanceNotifier::changed, this,
            &WindowStyler::repaint);
        repaint();
    }

    void repaint()
    {
        if (!m_window)
            return;
        QPalette palette = m_window->palette();
        palette.setColor(QPalette::Window, OM::background().resolve(m_window));
        m_window->setPalette(palette);
        m_window->setAutoFillBackground(true);
        m_window->update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::MouseButtonPress) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // windowHandle() is null until the native window exists. Returning true ends the press
            // here, so the window's own handler does not get it.
            if (mouse->button() == Qt::LeftButton && m_window->windowHandle()) {
                m_window->windowHandle()->startSystemMove();
                return true;
            }
        }
        // The colour is resolved against this window, so it is taken again after a dynamic
        // property of the window changes.
        if (watched == m_window && event->type() == QEvent::DynamicPropertyChange)
            repaint();
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<QWidget> m_window;
};

} // namespace

void style(QWidget* window)
{
    if (!window || window->findChild<WindowStyler*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new WindowStyler(window);
}

} // namespace ombrel::OMWindow
