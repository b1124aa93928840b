#pragma once

#include "platform/Defaults.h"

#include <functional>

#include <QtGlobal>

namespace ombrel {

// The welcome window. Not available yet: it never shows; it counts as shown once "welcomeShown"
// is set.
class WelcomeWindow {
public:
    static bool hasBeenShown()
    {
        return Defaults::standard().boolValue(QStringLiteral("welcomeShown"), false);
    }
    static void present(std::function<void()> onFinish) { Q_UNUSED(onFinish) }
};

} // namespace ombrel
