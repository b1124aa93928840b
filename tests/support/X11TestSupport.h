#pragma once

#include <QPoint>
#include <QtGlobal>

#include <xcb/xcb.h>

#include <vector>

// Small xcb helpers for tests that look at real windows on the test's X server.
namespace ombrel::test::x11 {

xcb_connection_t* connection();
xcb_window_t root();
xcb_atom_t atom(const char* name);
// A 32-bit property of `window`, empty when it is not set.
std::vector<quint32> property(xcb_window_t window, const char* name, xcb_atom_t type);

// Pointer input through XTest, as a person's mouse gives it: an event of `type` (motion, button
// press or release) with a button number as `detail`, at a point of the root window.
void fake(uint8_t type, uint8_t detail, QPoint at = {});
// Moves the pointer there and lets the program see it.
void pointerTo(QPoint at);

} // namespace ombrel::test::x11
