#pragma once

#include <QRect>
#include <QRectF>

#include <optional>

class QScreen;
class QWidget;

namespace ombrel {

// This application's own view of the screen room: the room as seen by the family app named
// "capture" (so a strip published under that name never counts against us), and what the
// companion's column means for the Recent panel. Screen space (y up), as OMRoom; a screen is an
// index into ScreenSpace::current(), nullopt for the main screen. Main thread only.
class OmbrelSpace {
public:
    static constexpr const char* changed = "com.ombrel.spaceChanged";
    static constexpr const char* own = "capture";

    // The free area of a screen for this application.
    static QRectF free(std::optional<int> screen = std::nullopt);
    // The same in Qt's space, for the screen Qt names (null: the main screen); the screen's
    // available geometry when that screen is not known to the room.
    static QRect freeQt(const QScreen* screen = nullptr);
    // Whether the companion runs and publishes a column (open or not): only a real stored
    // dictionary under "bar.column" counts.
    static bool barColumn();
    // The stored column's "width" when it is a stored number above 0, else 420.
    static double barColumnWidth();
    // Moves a visible window sideways into the free area of its screen when it sticks out by
    // more than 1 point; animated unless motion is reduced.
    static void keepClear(QWidget* window);
};

} // namespace ombrel
