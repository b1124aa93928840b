#include "markup/MarkColors.h"

namespace ombrel::markcolors {

// Stand-in values until the kit's colour tokens are available.
QColor accent()
{
    return QColor(0x4F, 0x5B, 0xFF);
}
QColor ok()
{
    return QColor(0x17, 0xA0, 0x6A);
}
QColor warn()
{
    return QColor(0xC9, 0x8A, 0x12);
}
QColor teal()
{
    return QColor(48, 176, 199);
}
QColor pink()
{
    return QColor(255, 45, 85);
}
QColor cyan()
{
    return QColor(0x22, 0xC3, 0xE6);
}
QColor onAccent()
{
    return Qt::white;
}
QColor raisedDark()
{
    return QColor(0x2A, 0x2C, 0x33);
}
QColor panel2Dark()
{
    return QColor(0x22, 0x24, 0x2A);
}

} // namespace ombrel::markcolors
