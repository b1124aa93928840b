/*
 * Asks the media module for a movie's first frame; without that module the answer is nothing, as
 * for an unreadable movie.
 */
#include "platform/VideoFrame.h"

#include "modules/media/MediaModule.h"
#include "platform/Modules.h"

namespace ombrel {

std::optional<QImage> VideoFrame::first(const QString& path, int largestSide)
{
    const auto* media = modules::table<modules::MediaModule>();
    return media ? media->firstVideoFrame(path, largestSide) : std::nullopt;
}

} // namespace ombrel
