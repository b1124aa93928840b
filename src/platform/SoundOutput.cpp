/*
 * Gets the speakers' stream from the sound module, or null when that module is missing.
 */
#include "platform/SoundOutput.h"

#include "modules/sound/SoundModule.h"
#include "platform/Modules.h"

namespace ombrel {

std::unique_ptr<SoundOutput> SoundOutput::speakers()
{
    const auto* sound = modules::table<modules::SoundModule>();
    return sound ? sound->speakers() : nullptr;
}

} // namespace ombrel
