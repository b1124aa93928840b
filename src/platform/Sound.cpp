/*
 * Forwards sounds to the sound module and counts the requests, including those that cannot play.
 */
#include "platform/Sound.h"

#include "modules/sound/SoundModule.h"
#include "platform/Modules.h"

#include <QFile>

#include <atomic>

namespace ombrel {

namespace sound_detail {

std::atomic<int> requests = 0;
// Whether the sound module was loaded to play: there is nothing to stop before.
std::atomic<bool> played = false;

} // namespace sound_detail

bool Sound::playWav(const QByteArray& wav, double volume)
{
    ++sound_detail::requests;
    const auto* sound = modules::table<modules::SoundModule>();
    if (!sound)
        return false;
    sound_detail::played = true;
    return sound->playWav(wav, volume);
}

bool Sound::playFile(const QString& path, double volume)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // Counted here because playWav, which counts the other requests, is not reached.
        ++sound_detail::requests;
        return false;
    }
    // Reads at most 4 MiB (4,194,304 bytes); the rest of a longer file is not passed on.
    return playWav(file.read(4 * 1024 * 1024), volume);
}

void Sound::stopAll()
{
    // The flag is set only after a table was found, so a stop before that asks for no module.
    if (sound_detail::played)
        modules::table<modules::SoundModule>()->stopAll();
}

int Sound::requestCount()
{
    return sound_detail::requests;
}

} // namespace ombrel
