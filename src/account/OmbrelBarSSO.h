#pragma once

#include <QString>

#include <functional>

namespace ombrel {

// Single sign-on through the companion app. Not available yet: starting it does nothing.
class OmbrelBarSSO {
public:
    struct Hooks {
        std::function<bool()> isSignedIn;
    };
    static void start(const QString& app, const Hooks& hooks, bool listen)
    {
        Q_UNUSED(app)
        Q_UNUSED(hooks)
        Q_UNUSED(listen)
    }
};

} // namespace ombrel
