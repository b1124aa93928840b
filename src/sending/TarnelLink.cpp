#include "sending/TarnelLink.h"

// GLib names a struct member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

namespace ombrel {

namespace tarnellink_detail {

// The registered handler when it is the sibling app's; the caller unrefs it.
GAppInfo* siblingHandler()
{
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(TarnelLink::scheme);
    if (!info)
        return nullptr;
    const char* id = g_app_info_get_id(info);
    if (!id || !TarnelLink::desktopIDs().contains(QString::fromUtf8(id))) {
        g_object_unref(info);
        return nullptr;
    }
    return info;
}

} // namespace tarnellink_detail

const QStringList& TarnelLink::desktopIDs()
{
    static const QStringList ids {
        QStringLiteral("com.ombrel.tarnel.desktop"), QStringLiteral("tarnel.desktop")};
    return ids;
}

QString TarnelLink::registeredHandler()
{
    GAppInfo* info = g_app_info_get_default_for_uri_scheme(scheme);
    if (!info)
        return {};
    const char* id = g_app_info_get_id(info);
    const QString handler = id ? QString::fromUtf8(id) : QString();
    g_object_unref(info);
    return handler;
}

bool TarnelLink::isInstalled()
{
    GAppInfo* info = tarnellink_detail::siblingHandler();
    if (!info)
        return false;
    g_object_unref(info);
    return true;
}

bool TarnelLink::open(const QUrl& link)
{
    if (link.scheme() != QLatin1String(scheme))
        return false;
    GAppInfo* info = tarnellink_detail::siblingHandler();
    if (!info)
        return false;
    const QByteArray uri = link.toEncoded();
    GList uris {};
    uris.data = const_cast<char*>(uri.constData());
    GError* error = nullptr;
    const bool started = g_app_info_launch_uris(info, &uris, nullptr, &error);
    if (error)
        g_error_free(error);
    g_object_unref(info);
    return started;
}

} // namespace ombrel
