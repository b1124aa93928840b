#pragma once

#include <QtGlobal>

namespace ombrel {

// The release notes. Not available yet.
class WhatsNew {
public:
    static void showIfUpdated(bool isNewInstall) { Q_UNUSED(isNewInstall) }
    static void showLatest() { }
};

} // namespace ombrel
