/*
 * Maps a tone to the kit's shared colours and to the name of its symbol. The switches have no
 * default, so a compiler that warns about unhandled enum values points here when a tone is added;
 * neutral breaks out to the return below its switch.
 */
#include "kit/OMTone.h"

namespace ombrel {

const OMColor& OMTone::color() const
{
    switch (m_value) {
    case info:
        return OM::accent();
    case ok:
        return OM::ok();
    case warn:
        return OM::warn();
    case danger:
        return OM::danger();
    case neutral:
        break;
    }
    return OM::text3();
}

const OMColor& OMTone::ink() const
{
    switch (m_value) {
    case info:
        return OM::accentText();
    case ok:
        return OM::okText();
    case warn:
        return OM::warnText();
    case danger:
        return OM::dangerText();
    case neutral:
        break;
    }
    return OM::text2();
}

QString OMTone::symbol() const
{
    switch (m_value) {
    case info:
        return QStringLiteral("info.circle.fill");
    case ok:
        return QStringLiteral("checkmark.circle.fill");
    case warn:
        return QStringLiteral("exclamationmark.triangle.fill");
    case danger:
        return QStringLiteral("xmark.octagon.fill");
    case neutral:
        break;
    }
    return QStringLiteral("circle");
}

OMColor OMTone::wash() const
{
    // Neutral has to leave here: color() would answer with text3 and tint the wash with a text
    // colour.
    if (m_value == neutral)
        return OM::fill();
    const OMColor& strong = color();
    QColor light = strong.light();
    QColor dark = strong.dark();
    // The factor scales the colour's own alpha, so a strong colour at 0.5 ends at 0.05 in light
    // and 0.07 in dark.
    light.setAlphaF(light.alphaF() * 0.10f);
    dark.setAlphaF(dark.alphaF() * 0.14f);
    return OM::either(light, dark);
}

} // namespace ombrel
