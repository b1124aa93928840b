#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

namespace ombrel {

// Single sign-on through the companion app. Not available yet: starting it does nothing, so no
// companion account is ever offered and every sign-in goes through the browser.
class OmbrelBarSSO {
public:
    // An account handed over by the companion.
    struct Grant {
        QString token;
        QDateTime expires;
        QString email;
    };
    // What the sign-on may read and replace of the stored account.
    struct Hooks {
        std::function<std::optional<QString>()> token;
        std::function<bool()> fromBar;
        std::function<std::optional<QDateTime>()> expires;
        std::function<void(const Grant&)> keep;
        std::function<void()> forget;
    };
    static void start(const QString& app, const Hooks& hooks, bool listen)
    {
        Q_UNUSED(app)
        Q_UNUSED(hooks)
        Q_UNUSED(listen)
    }
    static bool isStarted() { return false; }
    // The user signed out here: the sign-on must not sign them in again by itself.
    static void signedOutOfThisApp() { }
};

} // namespace ombrel
