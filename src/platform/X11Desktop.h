#pragma once

#include <QPoint>
#include <QRect>
#include <QString>
#include <Qt>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ombrel {

// Other programs' windows on an X11 desktop, through the window manager's shared properties
// (which window is active, the client list in stacking order, each window's process), and the
// input the chat sender needs: key presses posted through XTest, and a click monitor that sees
// pointer buttons anywhere on the screen through XInput2's raw events (never keys). It talks to
// the X server over a connection of its own, so it works whatever Qt's platform is.
//
// Main thread only. Watches call back on the main thread until their stop function is called.
class X11Desktop {
public:
    struct Window {
        quint32 id = 0;
        qint64 processID = 0; // 0 when the window does not say
        QString windowClass; // WM_CLASS class part
        QString instance; // WM_CLASS instance part
        QString title;
        QRect frame; // the client area in root pixels
        bool isNormal = true; // not a dock, desktop, menu, tooltip or splash
        bool isOnScreen = true; // mapped, not minimised, on the current desktop
    };
    using Stop = std::function<void()>;

    // The desktop, connected on first use; null without an X server (a Wayland session
    // without X, or none at all).
    static X11Desktop* instance();
    ~X11Desktop();

    // The window that has the keyboard, as the window manager says; 0 when none.
    quint32 activeWindow();
    std::optional<Window> window(quint32 id);
    // The window manager's clients, front to back.
    std::vector<Window> windows();
    // Asks the window manager to raise and focus the window, as a pager does.
    bool activate(quint32 id);
    // The pointer buttons held down now, wherever the pointer is (also while the window
    // manager drags or resizes a window); nullopt when the server does not answer.
    std::optional<Qt::MouseButtons> pointerButtons();

    // One press and release of the key with this keysym, with the modifiers held around it
    // (each modifier pressed and released as an event of its own). A keysym the keyboard map
    // lacks is put on a spare key code for the press, and taken off again once every program
    // has had time to read the changed keyboard map.
    bool pressKey(quint32 keysym, Qt::KeyboardModifiers modifiers);

    // Whether input can be posted (the server offers XTest).
    bool canPostInput() const;
    // Turns the wheel by whole notches under the pointer: positive scrolls down (the content
    // moves up), negative up. Each notch is one press and release of wheel button 5 (or 4).
    bool scrollWheel(int notches);
    // Puts the pointer at a point of the root window, in pixels.
    bool movePointer(QPoint at);
    // Where the pointer is on the root window, in pixels.
    std::optional<QPoint> pointer();

    // Calls back whenever another window becomes active.
    Stop watchActive(std::function<void()> onChange);
    // Calls back whenever the current desktop (workspace) changes.
    Stop watchCurrentDesktop(std::function<void()> onChange);
    // Calls back on every pointer button press anywhere; the server sends these only while at
    // least one watch is on.
    Stop watchClicks(std::function<void()> onClick);
    // The same presses with their button number (1 left, 2 middle, 3 right, 4 to 7 the wheel's
    // notches up, down, left and right).
    Stop watchButtons(std::function<void(int button)> onPress);

private:
    struct Connection;
    X11Desktop();
    bool connect();
    void drain();
    void scheduleDrain();
    void selectClicks(bool on);
    void updateClickSelection();
    Stop watch(std::map<int, std::function<void()>>& watchers, std::function<void()> callback);

    std::unique_ptr<Connection> m_x;
    std::map<int, std::function<void()>> m_activeWatchers;
    std::map<int, std::function<void()>> m_desktopWatchers;
    std::map<int, std::function<void()>> m_clickWatchers;
    std::map<int, std::function<void(int)>> m_buttonWatchers;
    bool m_clicksSelected = false;
    int m_nextWatch = 1;
    bool m_drainScheduled = false;
};

} // namespace ombrel
