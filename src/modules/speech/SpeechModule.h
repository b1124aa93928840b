#pragma once

#include "platform/SpeechRecognizer.h"

#include <cstddef>

namespace ombrel::modules {

// Pocketsphinx: the recogniser `SpeechRecognizer::make` gives, loaded on its first use.
struct SpeechModule {
    static constexpr const char* moduleName = "ombrel-speech";
    static constexpr const char* entryName = "ombrel_speech_table";

    std::size_t size = sizeof(SpeechModule);
    // The English recogniser; none when its model is not installed.
    std::shared_ptr<SpeechRecognizer> (*makeEnglish)() = nullptr;
};

} // namespace ombrel::modules
