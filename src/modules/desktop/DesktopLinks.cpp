/*
 * Finds the default application for a URI scheme through GIO, and launches it only if its id is on
 * the caller's list. Both functions are handed out through one exported table.
 */
#include "modules/desktop/DesktopModule.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace ombrel::desktop {

QString defaultHandler(const QByteArray& scheme)
{
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.constData());
    if (!info)
        return {};
    // The string belongs to `info`, so it is copied before the unref.
    const char* id = g_app_info_get_id(info);
    const QString handler = id ? QString::fromUtf8(id) : QString();
    g_object_unref(info);
    return handler;
}

bool openWith(const QByteArray& scheme, const QStringList& handlers, const QByteArray& uri)
{
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme.constData());
    if (!info)
        return false;
    const char* id = g_app_info_get_id(info);
    // The default is looked up afresh on each call, so a handler changed since `defaultHandler()`
    // ran is still checked.
    if (!id || !handlers.contains(QString::fromUtf8(id))) {
        g_object_unref(info);
        return false;
    }
    // A one-element list on the stack: its links are null and nothing needs freeing.
    GList uris {};
    uris.data = const_cast<char*>(uri.constData());
    GError* error = nullptr;
    const bool started = g_app_info_launch_uris(info, &uris, nullptr, &error);
    if (error)
        g_error_free(error);
    g_object_unref(info);
    return started;
}

} // namespace ombrel::desktop

extern "C" __attribute__((visibility("default"))) const void* ombrel_desktop_table()
{
    // Static, so the returned pointer outlives the call.
    static const ombrel::modules::DesktopModule table {
        .defaultHandler = ombrel::desktop::defaultHandler,
        .openWith = ombrel::desktop::openWith,
    };
    return &table;
}
