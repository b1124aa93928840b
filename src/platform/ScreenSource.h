#pragma once

#include <QImage>
#include <QRect>
#include <QString>

#include <QCoroTask>

#include <memory>
#include <optional>
#include <vector>

class QScreen;

namespace ombrel {

// What the screen-capture service offers: the displays, the other programs' windows, and
// one-shot grabs of a display or a window. Geometry is in device pixels of the X root window
// (top-left origin). The real source speaks X11; tests install a fake with `setCurrent`.
class ScreenSource {
public:
    struct Display {
        quint32 displayID = 0; // the RandR output of the monitor (its "screen number")
        QString name; // the output's name, as QScreen::name() reports it
        QRect frame; // in root pixels
        double scale = 1; // device pixels per point of the matching screen
        bool operator==(const Display&) const = default;
    };

    struct Window {
        quint32 windowID = 0; // the client window
        QRect frame; // the client area in root pixels
        qint64 ownerPID = 0; // 0 when the window does not say
        QString appClass; // WM_CLASS class part
        QString title;
        bool onScreen = false;
        int layer = 0; // 0 normal, 1 kept above, -1 kept below
        // An ordinary application window or dialog, not a dock, desktop, menu, toolbar,
        // utility palette, splash or notification.
        bool isNormal = true;
        bool operator==(const Window&) const = default;
    };

    struct Content {
        std::vector<Display> displays;
        std::vector<Window> windows; // bottom to top
    };

    // Our own windows taken off the screen to leave them out of a picture. They come back when
    // the last holder lets go, also when the grab failed; a caller that puts a window of its own
    // up first keeps this until that window is drawn, so the two never compete for the screen.
    class OwnWindowsAway {
    public:
        virtual ~OwnWindowsAway() = default;
        // Brings back at once those that can take the keyboard (a window manager gives it to a
        // window as it maps), so that a window put up next goes over them and keeps it; the
        // others, kept above and never focused, come back when this goes.
        virtual void bringBackFocusable() = 0;
    };

    // A picture or the reason there is none.
    struct Grab {
        Grab() = default;
        Grab(QImage picture, QString reason, std::shared_ptr<OwnWindowsAway> away = {})
            : image(std::move(picture))
            , error(std::move(reason))
            , ownAway(std::move(away))
        {
        }
        QImage image;
        QString error;
        // Set while our windows are away for this grab; null when none had to go.
        std::shared_ptr<OwnWindowsAway> ownAway;
        bool ok() const { return !image.isNull(); }
    };

    virtual ~ScreenSource() = default;

    // Screen capture needs no permission on X11; fakes may say otherwise.
    virtual bool preflight() { return true; }
    virtual bool hasCompositor() { return false; }

    // The displays and the on-screen windows; nullopt with `error` set when the server cannot
    // be asked.
    virtual std::optional<Content> shareableContent(QString* error = nullptr) = 0;

    // The on-screen windows alone, bottom to top; empty when the server cannot be asked. Unlike
    // `shareableContent` it touches nothing of the main thread, so background readers use it.
    virtual std::vector<Window> windows();

    // Grabs `display` scaled to `size`, without any window whose owner is one of `excludedPIDs`
    // (this program's windows are left out of every grab).
    virtual QCoro::Task<Grab> grabDisplay(
        Display display, QSize size, std::vector<qint64> excludedPIDs)
        = 0;

    // Grabs one window scaled to `size` (its own content when a compositor keeps it, else its
    // rectangle of the screen).
    virtual QCoro::Task<Grab> grabWindow(Window window, QSize size) = 0;

    // A small picture of one window, for a list of windows shown by one of ours: as
    // `grabWindow`, except that our own windows never leave the screen for it, so where one of
    // them lies over the window without a compositor, it shows in the picture.
    virtual QCoro::Task<Grab> glimpseWindow(Window window, QSize size);

    // Keeps one window's own pixels readable while the returned object lives, also without a
    // compositing manager (the X server then draws the window from a copy of its own), so that
    // repeated `grabWindow`s of it leave out whatever lies over it, such as our outline. Null
    // when nothing needs keeping.
    virtual std::shared_ptr<void> keepWindowContent(const Window& window);

    // The display number of a Qt screen: the RandR output whose name matches, if any.
    virtual std::optional<quint32> screenNumber(const QScreen* screen);

    // The source in use: the X11 one on an X display, else one that has no displays.
    static ScreenSource& current();
    // Tests: replaces the source (nullptr goes back to the real one). Not owned.
    static void setCurrent(ScreenSource* source);
};

// The sizes of a grab, kept apart so they can be checked without a screen. The long side is
// capped at `maxEdge` pixels; each side is truncated to whole pixels.
namespace GrabSize {
QSize forDisplay(QSizeF pointSize, double scale, double maxEdge = 2400);
QSize forWindow(QSizeF framePoints, double pointToPixel, double maxEdge = 2400);
} // namespace GrabSize

} // namespace ombrel
