/*
 * Hands the whole job to the media module's table; without that table nothing is written and the
 * outcome carries an error with `unwritable` set.
 */
#include "platform/GifWriter.h"

#include "modules/media/MediaModule.h"
#include "platform/Modules.h"

namespace ombrel {

GifWriter::Outcome GifWriter::write(const GifSettings& settings, const GifMovie& movie)
{
    const auto* media = modules::table<modules::MediaModule>();
    if (!media)
        return {
            QStringLiteral("GIFs can't be made: a part of the program is missing."), false, true};
    return media->writeMovieGif(settings, movie);
}

} // namespace ombrel
