#pragma once

#include <QString>

namespace ombrel {

// The settings window. Not available yet: presenting it does nothing.
class SettingsWindow {
public:
    static constexpr const char* changedNote = "OmbrelSettingsChanged";
    static constexpr const char* showMeAroundNote = "OmbrelShowMeAround";
    static void present() { }
    static void present(const QString& section) { Q_UNUSED(section) }
};

} // namespace ombrel
