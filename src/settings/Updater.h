#pragma once

#include <QtGlobal>

namespace ombrel {

// Update checks. Not available yet.
class Updater {
public:
    static void check(bool saying) { Q_UNUSED(saying) }
};

} // namespace ombrel
