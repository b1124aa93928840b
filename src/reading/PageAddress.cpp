/*
 * Keeps one switch in the standard defaults, negated on reading and writing alike.
 */
#include "reading/PageAddress.h"

#include "platform/Defaults.h"

namespace ombrel {

bool PageAddress::isOn()
{
    return !Defaults::standard().boolValue(key, false);
}

void PageAddress::setOn(bool on)
{
    Defaults::standard().set(key, !on);
}

} // namespace ombrel
