/*
 * Hands requests about sound files to the media module's function table, which is loaded on first
 * use, and turns a missing module into an ordinary failure.
 */
#include "platform/MediaAudio.h"

#include "modules/media/MediaModule.h"
#include "platform/Modules.h"

namespace ombrel {

namespace mediaaudio_detail {

const QString unavailable
    = QStringLiteral("Sound files can't be read: a part of the program is missing.");

} // namespace mediaaudio_detail

// An empty result means success here, the opposite of the two functions below, so a missing module
// has to come back as text.
std::optional<QString> MediaAudio::exportSpeechTrack(
    const QString& source, const QString& destination, std::optional<Range> range)
{
    const auto* media = modules::table<modules::MediaModule>();
    if (!media)
        return mediaaudio_detail::unavailable;
    return media->exportSpeechTrack(source, destination, range);
}

std::optional<double> MediaAudio::duration(const QString& path)
{
    const auto* media = modules::table<modules::MediaModule>();
    // A missing module and a failed reading look the same to the caller: no reason is given.
    return media ? media->duration(path) : std::nullopt;
}

std::optional<std::vector<qint16>> MediaAudio::speechSamples(const QString& path, QString* error)
{
    const auto* media = modules::table<modules::MediaModule>();
    if (media)
        return media->speechSamples(path, error);
    if (error)
        *error = mediaaudio_detail::unavailable;
    return std::nullopt;
}

} // namespace ombrel
