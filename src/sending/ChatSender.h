#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

namespace ombrel {

// Delivers saved pictures into a chat application. Not available yet: nothing is tracked and
// nothing is sent.
class ChatSender {
public:
    // A running application.
    struct App {
        qint32 processID = 0;
        QString identifier;
        QString name;
        bool operator==(const App&) const = default;
    };

    static void startTracking();
    // The tracked chat application; none before one was seen.
    static std::optional<App> target();
    // Starts sending `files`; returns whether a send started.
    static bool send(const QList<QUrl>& files);
};

} // namespace ombrel
