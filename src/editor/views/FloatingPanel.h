#pragma once

#include <QWidget>

#include <functional>
#include <optional>

namespace ombrel {

// The window class of the editor and of its full-screen overlay: it takes keyboard focus even
// without a frame, and hands the Escape key to its owner instead of closing. The editor panel
// can also lie inside the overlay's window, as a widget of it.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatingPanel(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::Window);

    // Run for Escape while the panel (or a child that lets the key through) has the focus.
    // Without it Escape does nothing.
    std::function<void()> onEscape;
    // The owner's say on an ordinary close (the window manager's close button); none: yes.
    std::function<bool()> shouldClose;
    // Runs once for every close that goes through, whoever asked for it.
    std::function<void()> onWillClose;

    // Runs after every change of the window's size, and each time the window becomes active.
    std::function<void()> onResized;
    std::function<void()> onActivated;
    // A frameless panel that the user may resize by its edges and move by its background (inside
    // another window: within that window).
    bool resizable = false;
    bool movableByBackground = false;

    // Closes at once, without asking shouldClose; onWillClose still runs.
    void performClose();
    // The edges a press at the point grabs (within 6 px of a side), for a resizable panel.
    Qt::Edges edgesAt(QPoint point) const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool m_forced = false;
    // Inside another window: where the press was, from the panel's corner, while moving.
    std::optional<QPoint> m_grabbedAt;
};

} // namespace ombrel
