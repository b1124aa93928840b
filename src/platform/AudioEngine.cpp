/*
 * Fetches a microphone from the sound module's table, or gives null without that table.
 */
#include "platform/AudioEngine.h"

#include "modules/sound/SoundModule.h"
#include "platform/Modules.h"

namespace ombrel {

std::unique_ptr<AudioEngine> AudioEngine::microphone()
{
    const auto* sound = modules::table<modules::SoundModule>();
    return sound ? sound->microphone() : nullptr;
}

} // namespace ombrel
