#pragma once

#include "sending/ChatSender.h"

namespace ombrel {

// The chat sender's desktop on Linux: applications and their windows from the X11 window
// manager and the process table, keys posted through XTest, other applications' controls read
// through the accessibility bus. Everything answers nothing, false or "failed" where the desktop
// cannot tell (no X server, a Wayland session, the accessibility bus off or a program that does
// not answer in time), and nothing here presses a key or moves a focus unless asked to.
class ChatDesktop {
public:
    using App = ChatSender::App;

    // Whether this desktop lets the program read other applications and press keys in them:
    // an X11 session whose accessibility bus the user switched on.
    static bool isTrusted();
    // Sending needs an X11 session: other programs' windows and keys are out of reach under a
    // Wayland compositor.
    static bool isWaylandSession();

    static std::optional<App> frontmost();
    // The application that owns the window, from the window's process.
    static std::optional<App> appOf(quint32 windowID);
    static bool isRunning(const App& app);
    // Raises the application's front-most window.
    static bool activate(const App& app);
    // Presses the key (`ChatSender::keyV`, `keyReturn` with `commandFlag` for Ctrl) only while
    // one of the application's windows is the active one; false when nothing was pressed.
    static bool press(quint16 keyCode, quint64 flags, const App& app);

    static std::vector<ChatSender::WindowEntry> windows();
    static bool raiseWindow(const ChatSender::WindowEntry& window);

    static ChatSender::Focus focusedElement(const App& app, int timeoutMs);
    static std::optional<std::vector<ChatElementRef>> appWindows(const App& app);
    static ChatElementRef focusedWindow(const App& app);

    static ChatSender::StopWatching watchFront(
        std::function<void(const std::optional<App>&)> onActivate);
    static ChatSender::StopWatching watchClicks(std::function<void()> onClick);
    static ChatSender::StopWatching watchDesktops(std::function<void()> onChange);
};

} // namespace ombrel
