#include "editor/PictureWindow.h"

#include "editor/views/FloatingPanel.h"
#include "platform/WindowPolicy.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>

namespace ombrel {

namespace picturewindow_detail {

QPointer<FloatingPanel>& spare()
{
    static QPointer<FloatingPanel> window;
    return window;
}

// The kept window goes with the application, while the display is still there.
void dropSpare()
{
    delete spare().data();
}

} // namespace picturewindow_detail

FloatingPanel* PictureWindow::make()
{
    if (FloatingPanel* kept = picturewindow_detail::spare().data()) {
        picturewindow_detail::spare() = nullptr;
        return kept;
    }
    auto* window = new FloatingPanel(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    window->setWindowTitle(QStringLiteral("Ombrel Capture"));
    window->setMouseTracking(true);
    WindowPolicy::apply(window, {WindowPolicy::popUp, true, false, false});
    return window;
}

void PictureWindow::keep(FloatingPanel* window)
{
    if (!window)
        return;
    window->hide();
    window->onEscape = nullptr;
    window->shouldClose = nullptr;
    window->onWillClose = nullptr;
    window->onResized = nullptr;
    window->onActivated = nullptr;
    // Nothing of the editor that went stays with the window: its layout, its pictures, and
    // whatever else it left inside.
    QList<QPointer<QObject>> inside;
    for (QObject* child : window->children())
        inside.append(child);
    for (const QPointer<QObject>& child : inside)
        delete child.data();
    QPointer<FloatingPanel>& spare = picturewindow_detail::spare();
    if (spare == window)
        return;
    static const bool dropsWithTheApplication = [] {
        qAddPostRoutine(&picturewindow_detail::dropSpare);
        return true;
    }();
    Q_UNUSED(dropsWithTheApplication)
    delete spare.data();
    spare = window;
}

const FloatingPanel* PictureWindow::kept()
{
    return picturewindow_detail::spare().data();
}

} // namespace ombrel
