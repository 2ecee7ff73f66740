#pragma once

// Fractional MIDI pitch <-> frequency, in the exact arithmetic the trackers' tables rely on:
// the natural exponential with ln 2 to 14 decimals, in double, rounded to float.

#include <cmath>

namespace ambrin {

inline constexpr double kLn2Tracker = 0.69314718055995;

// 6.875 Hz * 2^((p + 3) / 12); pitch 69 is 440 Hz.
inline float FrequencyOfPitch(double pitch) noexcept
{
    return float(6.875 * std::exp((pitch + 3.0) / 12.0 * kLn2Tracker));
}

// The inverse; 0 below 1 Hz (and for anything that is not a number), so silence maps to 0.
inline float PitchOfFrequency(double hz) noexcept
{
    if (!(hz >= 1.0))
        return 0.0f;
    return float(std::log(hz / 6.875) / kLn2Tracker * 12.0 - 3.0);
}

// The MIDI note a fractional pitch belongs to: floor(p + 0.5).
inline int RoundedNote(double pitch) noexcept
{
    return int(std::floor(pitch + 0.5));
}

} // namespace ambrin
