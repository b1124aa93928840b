#include "markup/MarkColors.h"

#include "kit/OM.h"

namespace ombrel::markcolors {

QColor accent()
{
    return OM::accent().resolve();
}
QColor ok()
{
    return OM::ok().resolve();
}
QColor warn()
{
    return OM::warn().resolve();
}
// The desktop has no named teal or pink; these are the usual light and dark pairs.
QColor teal()
{
    return OM::either(QColor(48, 176, 199), QColor(64, 200, 224)).resolve();
}
QColor pink()
{
    return OM::either(QColor(255, 45, 85), QColor(255, 55, 95)).resolve();
}
QColor cyan()
{
    return OM::cyan().resolve();
}
QColor onAccent()
{
    return OM::onAccent().resolve();
}
QColor raisedDark()
{
    return OM::raised().dark();
}
QColor panel2Dark()
{
    return OM::panel2().dark();
}

} // namespace ombrel::markcolors
