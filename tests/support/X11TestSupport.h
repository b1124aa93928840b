#pragma once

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

} // namespace ombrel::test::x11
