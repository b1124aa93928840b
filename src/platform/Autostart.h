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
    // When the entry is there and starts another program (a copy built elsewhere, or the one
    // a package replaced), rewrites it for `program` (the running executable when empty), so that
    // the copy started last is the one that opens at login. False when it could not be written.
    static bool follow(const QString& program = {});
    // The entry's text for `program`.
    static QString entryText(const QString& program);
};

} // namespace ombrel
