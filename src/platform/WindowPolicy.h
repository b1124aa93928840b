#pragma once

#include <QList>

class QWidget;

namespace ombrel {

// How the application's own floating windows sit on the desktop: their level (higher levels
// stay above lower ones; level 0 is an ordinary window), whether they show on every desktop,
// whether showing them takes focus from the app in front, and whether clicks pass through them
// to what lies below. Qt's window flags carry what they can; the rest (all desktops, level
// order among our own windows) is set through EWMH on X11 and is a quiet no-op elsewhere.
class WindowPolicy {
public:
    enum Level : int {
        normal = 0,
        floating = 3, // floating panels, the button panel, alerts
        popUp = 101, // prompts and popover panels
        overlay = 103, // the capture flash and the tooltip panel
    };

    struct Options {
        int level = normal;
        bool allDesktops = false;
        bool nonActivating = false;
        bool clickThrough = false;
        bool operator==(const Options&) const = default;
    };

    // Applies the options to a top-level widget. Call before the window is first shown (Qt
    // recreates a visible window whose flags change); the window keeps its own type flags
    // (Qt::Tool, frameless ...). Takes effect again every time the window is shown. A window
    // made click-through before it is shown is left unmanaged by the window manager (no frame
    // to catch the clicks); its level is kept by raising it over our other windows.
    static void apply(QWidget* window, const Options& options);
    static Options options(const QWidget* window);

    // Changes only the level, or only click-through, of a window that may already be visible,
    // without hiding it. Clicks pass through a framed window's own area only; make windows
    // that let clicks through click-through from the start.
    static void setLevel(QWidget* window, int level);
    static void setClickThrough(QWidget* window, bool clickThrough);

    // Raises the window within its level and keeps every higher-level window of ours above it.
    static void raise(QWidget* window);
    // Gives the window (of a widget) the keyboard, as a click on it would: Qt's request alone is
    // refused by window managers that guard against focus stealing, so the desktop is asked as a
    // pager asks. Handles none of the program's waiting events, so the caller's window can't
    // close under it.
    static void takeKeyboard(QWidget* widget);

    // Our visible leveled windows, lowest level first (within a level, in raise order).
    static QList<QWidget*> stackingOrder();
};

} // namespace ombrel
