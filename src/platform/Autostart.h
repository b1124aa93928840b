#pragma once

#include <QString>

namespace ombrel {

// Opening at login through an XDG autostart desktop entry
// ("$XDG_CONFIG_HOME/autostart/ombrel-capture.desktop").
class Autostart {
public:
    static QString entryPath();
    // Writes the entry for `program` (the running executable when empty); false when it could
    // not be written.
    static bool enable(const QString& program = {});
    static bool disable();
    static bool isEnabled();
    // The entry's text for `program`.
    static QString entryText(const QString& program);
};

} // namespace ombrel
