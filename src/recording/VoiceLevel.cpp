#include "recording/VoiceLevel.h"

#include <algorithm>
#include <cmath>

namespace ombrel {

double VoiceLevel::of(const float* samples, std::size_t count)
{
    if (!samples || count == 0)
        return 0;
    float sum = 0; // single precision, as the level has always been counted
    for (std::size_t i = 0; i < count; ++i)
        sum += samples[i] * samples[i];
    return std::min(1.0, double(std::sqrt(sum / float(count))) * 8);
}

} // namespace ombrel
