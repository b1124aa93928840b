/*
 * Forwards the glass tokens to kit colours; only sheen keeps its own, a static, so the returned
 * reference stays valid.
 */
#include "kit/Glass.h"

namespace ombrel::Glass {

const OMColor& tint()
{
    return OM::raised();
}

const OMColor& rim()
{
    return OM::line();
}

const OMColor& sheen()
{
    static const OMColor clear(QColor(Qt::transparent));
    return clear;
}

const OMColor& hover()
{
    return OM::hover();
}

const OMColor& seen()
{
    return OM::ok();
}

const OMColor& quietText()
{
    return OM::text2();
}

} // namespace ombrel::Glass
