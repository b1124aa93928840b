/*
 * Puts windows with known pixels on the X display and runs xdotool. The constructor draws one tile
 * into a pixmap with the colours of expectedAt() and makes it the window's background, so the
 * server paints the pattern and a test can compare captured pixels with that same function. The
 * windows share one connection that stays open, so each destructor gives back its own window and
 * pixmap. frame() asks the server for the current place and needs a window that was really
 * created.
 */
#include "support/CaptureX11Pattern.h"

#include <QProcess>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ombrel::test {

namespace {

// Edge of the repeating square in pixels; each of its four colours fills a 20 by 20 quarter.
constexpr int tile = 40;

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    // The 0 lets the server create an atom it does not know yet. A failed request gives a null
    // reply, which becomes XCB_ATOM_NONE; the reply is the caller's to free.
    auto* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// One connection for every pattern window of the process. With a connection each, a window
// would take the number of the one before it (the server gives a closed connection's window
// numbers to the next one), and a window manager or compositor that has not yet seen the old
// window go treats the new one as the old: its size, its place, its pixels.
xcb_connection_t* sharedConnection()
{
    static xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    return connection;
}

} // namespace

// For example (45, 30) lies at (5, 30) in its tile, left and bottom, so it is 0xe0c020.
// Coordinates must not be negative, since % would then keep the sign.
QColor PatternWindow::expectedAt(QPoint local)
{
    const bool left = (local.x() % tile) < tile / 2;
    const bool top = (local.y() % tile) < tile / 2;
    if (top)
        return left ? QColor(0x20, 0x60, 0xa0) : QColor(0x30, 0xc0, 0x50);
    return left ? QColor(0xe0, 0xc0, 0x20) : QColor(0x80, 0x40, 0xc0);
}

PatternWindow::PatternWindow(QRect frame, bool managed, qint64 pid)
{
    m_connection = sharedConnection();
    // xcb_connect() returns an object even when it fails, so the error has to be asked for. The
    // null pointer then tells the destructor that there is nothing to free.
    if (xcb_connection_has_error(m_connection)) {
        m_connection = nullptr;
        return;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;

    m_tile = xcb_generate_id(m_connection);
    xcb_create_pixmap(m_connection, screen->root_depth, m_tile, screen->root, tile, tile);
    // One 32-bit 0xRRGGBB value per pixel, 6400 bytes in all; the mask drops the opaque alpha that
    // rgb() sets. This relies on a root depth whose pixels are stored that way.
    std::vector<uint32_t> pixels(tile * tile);
    for (int y = 0; y < tile; ++y) {
        for (int x = 0; x < tile; ++x)
            pixels[y * tile + x] = expectedAt(QPoint(x, y)).rgb() & 0xffffff;
    }
    const xcb_gcontext_t gc = xcb_generate_id(m_connection);
    xcb_create_gc(m_connection, gc, m_tile, 0, nullptr);
    xcb_put_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_tile, gc, tile, tile, 0, 0, 0,
        screen->root_depth, uint32_t(pixels.size() * 4),
        reinterpret_cast<const uint8_t*>(pixels.data()));
    xcb_free_gc(m_connection, gc);

    m_window = xcb_generate_id(m_connection);
    // The values must stand in the order of the mask's bits, background pixmap before
    // override-redirect.
    const uint32_t values[] = {m_tile, managed ? 0u : 1u};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root,
        int16_t(frame.x()), int16_t(frame.y()), uint16_t(frame.width()), uint16_t(frame.height()),
        0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
        XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT, values);
    if (managed) {
        // Two strings, each with its own terminator; the - 1 drops only the extra one the compiler
        // adds to the literal.
        const char wmClass[] = "patternwin\0PatternWin\0";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS,
            XCB_ATOM_STRING, 8, sizeof(wmClass) - 1, wmClass);
        const char title[] = "Known pattern";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window,
            internAtom(m_connection, "_NET_WM_NAME"), internAtom(m_connection, "UTF8_STRING"), 8,
            sizeof(title) - 1, title);
        const uint32_t pid32 = uint32_t(pid);
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window,
            internAtom(m_connection, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid32);
        // Ask for the position as given (user position hint).
        uint32_t hints[18] = {};
        hints[0] = 1 | 2; // USPosition | USSize
        hints[1] = uint32_t(frame.x());
        hints[2] = uint32_t(frame.y());
        hints[3] = uint32_t(frame.width());
        hints[4] = uint32_t(frame.height());
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_NORMAL_HINTS,
            XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    }
    xcb_map_window(m_connection, m_window);
    // Requests wait in a buffer until flushed. Nothing here waits for the window to appear.
    xcb_flush(m_connection);
}

PatternWindow::~PatternWindow()
{
    if (!m_connection)
        return;
    if (m_window)
        xcb_destroy_window(m_connection, m_window);
    if (m_tile)
        xcb_free_pixmap(m_connection, m_tile);
    xcb_flush(m_connection);
}

QRect PatternWindow::frame() const
{
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    auto* geometry
        = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, m_window), nullptr);
    // A window manager may put the window inside a frame, and the geometry's own x and y would be
    // relative to that. Translating (0, 0) gives the root position; if either reply fails, the
    // result is a null rectangle.
    auto* origin = xcb_translate_coordinates_reply(m_connection,
        xcb_translate_coordinates(m_connection, m_window, screen->root, 0, 0), nullptr);
    QRect rect;
    if (geometry && origin)
        rect = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    std::free(geometry);
    std::free(origin);
    return rect;
}

bool xdotool(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    // Also false when the program cannot start, crashes or takes more than 10 seconds.
    return process.waitForFinished(10000) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
}

} // namespace ombrel::test
