#pragma once

#include "platform/AudioEngine.h"
#include "platform/SoundOutput.h"

#include <QByteArray>

#include <cstddef>
#include <memory>

namespace ombrel::modules {

// Qt Multimedia and the sound server's libraries: what `Sound` and `AudioEngine` do, loaded on
// their first use.
struct SoundModule {
    static constexpr const char* moduleName = "ombrel-sound";
    static constexpr const char* entryName = "ombrel_sound_table";

    std::size_t size = sizeof(SoundModule);
    bool (*playWav)(const QByteArray& wav, double volume) = nullptr;
    void (*stopAll)() = nullptr;
    std::unique_ptr<AudioEngine> (*microphone)() = nullptr;
    std::unique_ptr<SoundOutput> (*speakers)() = nullptr;
};

} // namespace ombrel::modules

// Inside the module.
namespace ombrel::sound {

bool playWav(const QByteArray& wav, double volume);
void stopAll();
std::unique_ptr<AudioEngine> microphone();
std::unique_ptr<SoundOutput> speakers();

} // namespace ombrel::sound
