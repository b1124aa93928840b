#pragma once

#include "sending/ChatSender.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QMenu;

namespace ombrel {

// The open windows of other applications that a picture can be sent into, titled as a person
// knows them (the conversation or page, not "... - Google Chrome") and ordered with chat
// applications first; and sending into one chosen window. Reads the desktop through the chat
// sender's world afresh on every call. Main thread only.
class ChatTargets {
public:
    using App = ChatSender::App;

    struct Window {
        App app;
        // The cleaned title; for an untitled chat window, the application's name or "Window".
        QString title;
        quint32 windowID = 0;
        bool isChatApp = false;

        // The application's name, or "App".
        QString appName() const;
        bool operator==(const Window&) const = default;
    };

    // Known chat applications and browsers by identifier; only the keys are consulted.
    static bool isChatApp(const QString& identifier);

    // The candidate windows in display order.
    static std::vector<Window> open();
    // Makes the window's application the target, brings it forward, raises the window, puts
    // the keyboard into its message box and hands over to the delivery. Returns at once.
    static void send(const ChatSender::Files& files, const Window& window);
    // Strips trailing application and browser names (" - Slack", " – Google Chrome") from a
    // window title.
    static QString cleanTitle(const QString& title, const QString& appName);

    // The same list as a menu: a disabled header per application, an item per window.
    static QMenu* menu(std::function<void(const Window&)> onPick, QWidget* parent = nullptr);

    // The rule for the order of the list: chat applications first, then the sibling chat app,
    // then by application name (code points), then front to back.
    static bool comesBefore(const Window& a, int aPosition, const Window& b, int bPosition);

    // Puts the keyboard into the message box of the application's focused window; answers
    // whether a box took it.
    static bool focusChatBox(const Window& window);

private:
    static std::optional<QString> pageTitle(const App& app, const QRect& bounds);
};

} // namespace ombrel
