#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <xcb/xfixes.h>

#include <memory>
#include <optional>

namespace ombrel {

// Pictures of the screen for a recording, made on the X server without this program's own
// windows and with the pointer drawn in.
//
// While a composer that composes is open, the server keeps every top-level window's pixels in a
// pixmap of its own (Composite's automatic redirection: the screen looks exactly as before, with
// or without a compositing manager, which already keeps them so). Each picture is then put
// together on the server with Render: the root's own background first, then every mapped
// top-level window from the bottom of the stack to the top, leaving out the windows whose
// process is this one. So our floating buttons, the recording frame, the voice panel and toasts
// stay on screen for the user and never reach the movie, without being hidden for each picture.
class ScreenComposer {
public:
    // The pointer as the server shows it: its picture (premultiplied ARGB), the hot spot in that
    // picture, and where the hot spot is on the root, in pixels.
    struct Pointer {
        QImage image;
        QPoint hotSpot;
        QPoint position;
    };

    // A composer on a connection of its own; with `composeScreen`, the top-level windows are
    // redirected until it is destroyed. Null without an X display, or (when composing) without
    // the Composite and Render extensions.
    static std::unique_ptr<ScreenComposer> open(bool composeScreen);
    ~ScreenComposer();
    ScreenComposer(const ScreenComposer&) = delete;
    ScreenComposer& operator=(const ScreenComposer&) = delete;

    bool composes() const;

    // `area` of the screen (root pixels) without this process's windows, the pointer drawn in,
    // scaled to `size` when that is valid and different. Null, with `error` set, on failure.
    // Blocking; any thread, one call at a time.
    QImage grab(QRect area, QSize size, QString* error = nullptr);

    // Where the pointer is on the root, in pixels; nothing when the server does not answer.
    std::optional<QPoint> pointerPosition();
    // The pointer's picture and place; nothing when the server does not give it.
    std::optional<Pointer> pointer();
    // Where a window's top-left corner is on the root now; nothing when it is gone.
    std::optional<QPoint> windowOrigin(quint32 window);

    // Draws `pointer` into `picture`, a picture of `area` of the root scaled to the picture's
    // own size; the pointer is scaled with it. Nothing when it lies outside.
    static void drawPointer(QImage& picture, QRect area, const Pointer& pointer);

private:
    struct State;
    std::optional<Pointer> pointerFrom(xcb_xfixes_get_cursor_image_cookie_t asked);
    ScreenComposer();
    std::unique_ptr<State> m;
};

} // namespace ombrel
