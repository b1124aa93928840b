#pragma once

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <vector>

class QScreen;
class QTimer;
class QWidget;

namespace ombrel {

class Defaults;

// The screen room shared by the maker's apps. The companion bar app keeps a bar (and a column
// beside it) at the right edge of the first screen, and any family app may reserve a strip at
// the left or right edge of a screen; each publishes what it holds in the shared suite
// "com.ombrel.shared". The free area of a screen is its visible frame less those strips, and
// every floating window of ours is placed inside it.
//
// Geometry is in screen space (ScreenSpace: y up from the first screen's bottom-left corner). A
// screen is an index into ScreenSpace::current(); nullopt means the main screen, which here is
// the first (primary) one. Everything is read afresh at each call. Main thread only.
class OMRoom {
public:
    // The widths already reserved at the two sides of one screen.
    struct Taken {
        double left = 0;
        double right = 0;
        bool operator==(const Taken&) const = default;
    };

    static constexpr const char* changed = "com.ombrel.spaceChanged";
    static constexpr const char* barChanged = "com.ombrel.bar.changed";
    static constexpr const char* barOnKey = "bar.on";
    static constexpr const char* barWidthKey = "bar.width";
    static constexpr const char* barColumnKey = "bar.column";
    static constexpr const char* spacePrefix = "space.";
    static constexpr const char* familyPrefix = "com.ombrel.";
    // A strip this wide or wider is not a strip.
    static constexpr double widestStrip = 2000;
    static constexpr double defaultColumnWidth = 420;
    static constexpr double clampMargin = 8;

    // The shared suite; answers null when it cannot be opened (it then reads as empty).
    // Settable before first use.
    static std::function<Defaults*()> shared;
    // Whether an application with this identifier runs for this user. The default looks through
    // the user's processes: a family app shows itself by its Flatpak id, the desktop entry it was
    // launched from ("com.ombrel.bar.desktop") or its program name ("ombrel-bar").
    static std::function<bool(const QString& identifier)> applicationRunning;

    // A stored number (a Boolean is 0 or 1), finite; no text counts.
    static std::optional<double> storedNumber(const QVariant& value);
    // The screen's display number as text: on X11 the RandR monitor's name ("DP-1"), which
    // family apps write as a strip's "screen". Nullopt when the screen has no name.
    static std::optional<QString> screenID(std::optional<int> screen);
    // Whether some running application has the identifier "com.ombrel." + name.
    static bool isRunning(const QString& name);
    static bool columnOpen(const QVariantMap& values);
    static double columnWidth(const QVariantMap& values);
    static Taken taken(const QVariantMap& values, const std::optional<QString>& own,
        const std::optional<QString>& screenID, bool isBarScreen = true,
        const std::function<bool(const QString&)>& isRunning = OMRoom::isRunning);
    // The free part of a visible frame: each side capped so that together they take at most
    // half the width, the left one first.
    static QRectF free(const QRectF& visible, const Taken& taken);
    // The free area of a screen (none: the main screen). `defaults` null reads the shared suite;
    // an unset running test is the real one. With no screen at all it is an empty rect.
    static QRectF free(std::optional<int> screen, const std::optional<QString>& own = std::nullopt,
        Defaults* defaults = nullptr, const std::function<bool(const QString&)>& isRunning = {});
    // Moves a rect inside the free area of a screen (every app's strip counts) with an 8-point
    // margin, never resizing; when it is larger than the area the upper bound wins. It never
    // leaves the screen's visible frame where it fits in it, whatever the suite holds.
    static QRectF clamp(const QRectF& rect, std::optional<int> screen);

    // Window fitting.
    static QRectF fit(const QRectF& rect, const QRectF& area, QSizeF minSize = {});
    static QRectF startFrame(
        const std::optional<QRectF>& saved, QSizeF size, const QRectF& area, QSizeF minSize = {});
    // The free area of the window's screen: what the zoom button fills.
    static QRectF zoomFrame(const QWidget* window, const std::optional<QString>& own);
    static bool closeEnough(const QRectF& a, const QRectF& b);

    // The room keeper: a kept window stays in the free area of its screen while it is open, and
    // returns to the frame its user gave it (its wished frame) when a strip goes away.
    static void keep(QWidget* window, const std::optional<QString>& own);
    static void refit(QWidget* window, const std::optional<QString>& own);
    static void remember(QWidget* window);
    static void forget(QWidget* window);
    static std::optional<QRectF> wishedFrame(const QWidget* window);
    static bool isKept(const QWidget* window);

    // Where a window or a Qt-space point lies, as a screen index.
    static std::optional<int> screenOf(const QWidget* window);
    static std::optional<int> screenOf(const QScreen* screen);
    // Keeps a rect of screen `screen` inside its visible frame where it fits there: the last
    // word of every placement, so that hostile values never put a window off screen.
    static QRectF onScreen(const QRectF& rect, std::optional<int> screen);
};

// The observer one kept window owns: it refits the window when the user has moved or resized
// it, when it becomes active, when the screens change and when the room changes.
class OMRoomKeeper : public QObject {
    Q_OBJECT
public:
    OMRoomKeeper(QWidget* window, const std::optional<QString>& own);
    ~OMRoomKeeper() override;

    QWidget* window() const;
    const std::optional<QString>& own() const { return m_own; }
    bool pending() const { return m_pending; }

    // How long after the first move of a burst the room is checked, and how often the mouse
    // button is looked at during a resize by hand.
    static constexpr int settleMs = 150;
    static constexpr int buttonPollMs = 100;
    // Whether the primary mouse button is held anywhere on the desktop; settable for tests.
    static std::function<bool()> primaryButtonDown;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watchScreens();
    void frameChanged(bool resized);
    void resizedByHand();
    void roomChanged();
    void closing();
    void settle();

    QPointer<QWidget> m_window;
    std::optional<QString> m_own;
    bool m_pending = false;
    bool m_inLiveResize = false;
    QTimer* m_resizeWatch = nullptr;
    std::vector<quint64> m_notices;
};

} // namespace ombrel
