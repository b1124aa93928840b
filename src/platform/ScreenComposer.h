#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QString>

#include <xcb/xfixes.h>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace ombrel {

// Pictures of the screen for a recording, made on the X server without this program's own
// windows and with the pointer drawn in.
//
// Each picture is put together on the server with Render, leaving out the windows whose process
// is this one: the screen as it shows wherever none of ours stands, and under ours the desktop's
// background and the other windows' parts they cover, from the bottom of the stack to the top.
// So our floating buttons, the recording frame, the voice panel and toasts stay on screen for
// the user and never reach the movie, without being hidden for each picture.
//
// What our windows cover is read from the covered windows' own pixmaps: while a composer that
// composes is open, the server keeps the pixels of each window that one of ours stands over in
// a pixmap of its own (Composite's automatic redirection: the screen looks exactly as before,
// with or without a compositing manager, which already keeps them so). Every other window is
// left as it is, drawn once, straight on the screen.
class ScreenComposer {
public:
    // Another program's top-level window as the stack lists it: its frame, border included, in
    // root pixels, and whether it hides what lies beneath (one with an alpha channel does not).
    struct Window {
        quint32 id = 0;
        QRect frame;
        bool opaque = true;
    };
    // What each pixel of a picture of an area is made of, in root pixels: the screen as it
    // shows there (the bare desktop, whatever draws it), the desktop's background (where our
    // windows, or see-through ones, stand over the bare desktop), and each window's visible
    // part, bottom to top. Together they cover the area once; our windows hide nothing.
    struct Layers {
        QRegion screen;
        QRegion background;
        std::vector<std::pair<quint32, QRegion>> windows;
    };
    // The layers of `area` for the other programs' windows `others` (bottom to top) with our
    // own windows standing on `ours`.
    static Layers layers(QRect area, const std::vector<Window>& others, const QRegion& ours);

    // The pointer as the server shows it: its picture (premultiplied ARGB), the hot spot in that
    // picture, and where the hot spot is on the root, in pixels.
    struct Pointer {
        QImage image;
        QPoint hotSpot;
        QPoint position;
    };

    // A composer on a connection of its own; with `composeScreen`, the windows ours stand over
    // are redirected as pictures find them, until it is destroyed. Null without an X display, or
    // (when composing) without the Composite and Render extensions.
    static std::unique_ptr<ScreenComposer> open(bool composeScreen);
    ~ScreenComposer();
    ScreenComposer(const ScreenComposer&) = delete;
    ScreenComposer& operator=(const ScreenComposer&) = delete;

    bool composes() const;

    // `area` of the screen (root pixels) without this process's windows, the pointer drawn in,
    // at the screen's own pixels (the movie writer scales it in the same pass that converts its
    // colours); without `withPointer`, as a screenshot shows the screen, the pointer left out.
    // Null, with `error` set, on failure. Blocking; any thread, one call at a time.
    //
    // The server writes each picture into shared memory of this composer's own, and the picture
    // handed out is that memory itself (32-bit RGB): no copy is made on the way to the writer.
    // A few such pictures may be held at once; when all are held, a grab fails until one is let
    // go (a picture is then missing and the one before shows on). It fails too, without a
    // compositing manager, from the moment one of ours first stands over a window until that
    // window has repainted what ours hide (a second at most).
    QImage grab(QRect area, QString* error = nullptr, bool withPointer = true);
    // The same for one window (its client window): its own pixels while the server keeps them
    // (a compositing manager, or `ScreenSource::keepWindowContent`), else its rectangle of the
    // screen; the pointer drawn in at the window's place now.
    QImage grabWindow(quint32 window, QString* error = nullptr);

    // Makes `count` pieces of shared memory for pictures of `size` and touches every page of
    // them, so the first grabs of a recording do not wait for fresh memory.
    void reserve(QSize size, int count);

    // Where the pointer is on the root, in pixels; nothing when the server does not answer.
    std::optional<QPoint> pointerPosition();

    // Draws `pointer` into `picture`, a picture of `area` of the root scaled to the picture's
    // own size; the pointer is scaled with it. Nothing when it lies outside.
    static void drawPointer(QImage& picture, QRect area, const Pointer& pointer);

private:
    struct State;
    struct Segment;
    // The picture composed straight into shared memory (a pixmap over it), or null when the
    // server offers no such pixmaps or no memory is free.
    QImage composeShared(QRect area, QString* error);
    // The picture that `segment`'s memory holds, of `size`; the segment is held while it lives.
    static QImage pictureIn(const std::shared_ptr<Segment>& segment, QSize size);
    std::optional<Pointer> pointerFrom(xcb_xfixes_get_cursor_image_cookie_t asked);
    // `rect` of `drawable` read through shared memory into a picture of its own; null when the
    // server refuses (the drawable is gone, or has no pixels of its own) or no memory is free.
    QImage read(xcb_drawable_t drawable, QRect rect, QString* error);
    ScreenComposer();
    std::unique_ptr<State> m;
};

} // namespace ombrel
