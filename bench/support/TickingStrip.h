#pragma once

#include <cstdint>

namespace ombrel::bench {

// A clock the screen of text shows near its top right corner, so that a video of the display can
// tell a picture of the screen (the clock stands still) from the screen itself (it ticks every
// few milliseconds), and a new picture from an old one (its time is later). Sixteen squares, the
// first the highest bit, dark for one and light for zero; away from the edges, where the capture
// flash draws its frame. Kept in a header, as the least programs
// beside the benchmarks use it without the benchmarks' support.
namespace ticking {

constexpr int bits = 16;
constexpr int square = 24;
constexpr int step = 28;
constexpr int top = 64;
constexpr int tickMs = 5;
constexpr int dark = 20;
constexpr int light = 235;

// The left edge of the strip on a screen `width` pixels wide.
constexpr int left(int width)
{
    return width - bits * step - 80;
}

// The centre of bit `i`'s square (0 the highest).
constexpr int centreX(int width, int i)
{
    return left(width) + i * step + square / 2;
}
constexpr int centreY()
{
    return top + square / 2;
}

// Whether `later` is `earlier` or after it, the clock wrapping round.
constexpr bool notBefore(uint16_t later, uint16_t earlier)
{
    return uint16_t(later - earlier) < 0x8000;
}

} // namespace ticking

} // namespace ombrel::bench
