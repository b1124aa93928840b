#include "support/X11TestSupport.h"

#include <QGuiApplication>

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

} // namespace ombrel::test::x11
