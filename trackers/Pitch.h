#pragma once

// Fractional MIDI pitch <-> frequency for the trackers. Pitch to frequency is the engine's
// PitchToFrequency (6.875 Hz * 2^((p + 3) / 12), pitch 69 at 440 Hz); its inverse here uses
// ln 2 to 14 decimals, in double, rounded to float.

#include "engine/core/NoteRecord.h"

#include <cmath>

namespace ambrin {

inline constexpr double kLn2Tracker = 0.69314718055995;

// 0 below 1 Hz (and for anything that is not a number), so silence maps to pitch 0.
inline float PitchOfFrequency(double hz) noexcept
{
    if (!(hz >= 1.0))
        return 0.0f;
    return float(std::log(hz / 6.875) / kLn2Tracker * 12.0 - 3.0);
}

// The MIDI note a fractional pitch belongs to: floor(p + 0.5).
inline int RoundedNote(double pitch) noexcept { return int(std::floor(pitch + 0.5)); }

} // namespace ambrin
