#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

#include <xcb/xcb.h>

namespace ombrel::test {

// A window of another X client (its own connection) whose background the X server paints with
// a tiled pattern of four colours, so its pixels are known without any program drawing them.
class PatternWindow {
public:
    // `managed` false: placed exactly, outside the window manager. True: a normal window with a
    // class, a title and a process id, as another program's window would be.
    PatternWindow(QRect frame, bool managed, qint64 pid = 4242);
    ~PatternWindow();

    xcb_window_t id() const { return m_window; }
    // The colour the pattern has at a point given relative to the window.
    static QColor expectedAt(QPoint local);
    // Where the window's client area is now, in root coordinates.
    QRect frame() const;

private:
    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_window = 0;
    xcb_pixmap_t m_tile = 0;
};

// Runs xdotool with `arguments` and waits for it; returns whether it succeeded.
bool xdotool(const QStringList& arguments);

} // namespace ombrel::test
