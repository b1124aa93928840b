/*
 * Asks the desktop module which program handles the app's link scheme, and hands links over
 * through that same module. Without the module no handler is reported and no link is opened.
 */
#include "sending/TarnelLink.h"

#include "modules/desktop/DesktopModule.h"
#include "platform/Modules.h"

namespace ombrel {

const QStringList& TarnelLink::desktopIDs()
{
    static const QStringList ids {
        QStringLiteral("com.ombrel.tarnel.desktop"), QStringLiteral("tarnel.desktop")};
    return ids;
}

QString TarnelLink::registeredHandler()
{
    const auto* desktop = modules::table<modules::DesktopModule>();
    return desktop ? desktop->defaultHandler(scheme) : QString();
}

bool TarnelLink::isInstalled()
{
    // An empty handler matches neither id, so no registration counts as not installed.
    return desktopIDs().contains(registeredHandler());
}

bool TarnelLink::open(const QUrl& link)
{
    if (link.scheme() != QLatin1String(scheme))
        return false;
    const auto* desktop = modules::table<modules::DesktopModule>();
    return desktop && desktop->openWith(scheme, desktopIDs(), link.toEncoded());
}

} // namespace ombrel
