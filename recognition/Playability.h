#pragma once

// Whether a set of notes can be fingered at once on the instrument's strings, and the median
// used by the harmonic-contrast measures. Both are pure and allocate nothing.

#include "recognition/NoteMask.h"

#include <cstdint>

namespace ambrin {

// The strings: their open notes, lowest first. Entries beyond stringCount are not read.
struct PlayabilityLimits
{
    std::uint8_t stringCount = 6;
    std::uint8_t openStringNotes[7] = {40, 45, 50, 55, 59, 64, 69};
    std::uint8_t noteOffset = 0; // cancels out of the span between the outer strings
};

// A coarse test: the two or three lowest notes against the
// lowest strings, at most 7 notes of which at most 6 fretted, and the fretted notes within
// the span of the outer open strings plus a four-fret hand.
bool IsPlayableNoteMask(const PlayabilityLimits& limits, NoteMask mask) noexcept;

// Median of count values (the upper middle one for an even count); 0 when count is below 1
// or above 99. The values are not modified.
float MedianOf(const float* values, std::int32_t count) noexcept;

} // namespace ambrin
