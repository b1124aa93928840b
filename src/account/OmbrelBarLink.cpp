#include "account/OmbrelBarLink.h"

#include <QUrlQuery>

namespace ombrel {

void OmbrelBarLink::report(State, const std::optional<QString>&, std::optional<double>) { }

void OmbrelBarLink::start(std::function<void(bool, std::optional<QPointF>)> onChange)
{
    if (onChange)
        onChange(false, std::nullopt);
}

bool OmbrelBarLink::shouldHideFloatingButton()
{
    return false;
}

bool OmbrelBarLink::isQuiet(const QUrl& url)
{
    return QUrlQuery(url).queryItemValue(QStringLiteral("quiet")) == QLatin1String("1");
}

bool OmbrelBarLink::shouldDock(QPointF)
{
    return false;
}

void OmbrelBarLink::dock() { }

} // namespace ombrel
