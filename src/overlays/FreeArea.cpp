/*
 * Reads the current screen layout on each call and returns its first screen's visible frame.
 */
#include "overlays/FreeArea.h"

#include "platform/ScreenSpace.h"

namespace ombrel {

QRectF mainFreeArea()
{
    const ScreenSpace space = ScreenSpace::current();
    if (space.screens().empty())
        return {0, 0, 1280, 800};
    return space.visibleFrame(0);
}

} // namespace ombrel
