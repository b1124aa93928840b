#pragma once

#include <cstddef>

namespace ombrel {

// The microphone's level, 0 to 1, of a stretch of sound: its root mean square with a gain of 8,
// so speech fills the voice panel's meter.
class VoiceLevel {
public:
    // 32-bit float samples (channels interleaved, counted one by one); none gives 0.
    static double of(const float* samples, std::size_t count);
};

} // namespace ombrel
