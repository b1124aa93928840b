#pragma once

#include <QtGlobal>

class QWidget;

namespace ombrel {

// This application's place in the screen room shared by the maker's apps. Not available yet:
// nothing is reserved, so there is nothing to keep clear of.
class OmbrelSpace {
public:
    static constexpr const char* changed = "com.ombrel.spaceChanged";
    // Moves a visible window out of columns taken by the maker's other apps.
    static void keepClear(QWidget* window) { Q_UNUSED(window) }
    // Whether the companion holds a column of the screen.
    static bool barColumn() { return false; }
};

} // namespace ombrel
