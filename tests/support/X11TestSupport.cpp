#include "support/X11TestSupport.h"

#include "support/TestSupport.h"

#include <QGuiApplication>

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace ombrel::test::x11 {

xcb_connection_t* connection()
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root()
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
}

xcb_atom_t atom(const char* name)
{
    auto* reply = xcb_intern_atom_reply(
        connection(), xcb_intern_atom(connection(), 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t result = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return result;
}

std::vector<quint32> property(xcb_window_t window, const char* name, xcb_atom_t type)
{
    std::vector<quint32> values;
    auto* reply = xcb_get_property_reply(connection(),
        xcb_get_property(connection(), 0, window, atom(name), type, 0, 1024), nullptr);
    if (reply && reply->format == 32) {
        auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        values.assign(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(reply);
    return values;
}

void fake(uint8_t type, uint8_t detail, QPoint at)
{
    xcb_test_fake_input(
        connection(), type, detail, XCB_CURRENT_TIME, root(), int16_t(at.x()), int16_t(at.y()), 0);
    xcb_flush(connection());
}

void pointerTo(QPoint at)
{
    fake(XCB_MOTION_NOTIFY, 0, at);
    test::spinEventLoop(std::chrono::milliseconds(30));
}

} // namespace ombrel::test::x11
