#pragma once

// Values read from slots, state texts and the host, made safe to compute with.

#include <algorithm>
#include <cmath>

namespace ambrin {

// What is not a finite number reads 0.
inline float FiniteOrZero(float v) noexcept { return std::isfinite(v) ? v : 0.0f; }
inline double FiniteOrZero(double v) noexcept { return std::isfinite(v) ? v : 0.0; }

// The value clamped to 0 .. 1. A NaN stays NaN: where one can arrive, clamp FiniteOrZero(v).
inline float Clamp01(float v) noexcept { return std::clamp(v, 0.0f, 1.0f); }
inline double Clamp01(double v) noexcept { return std::clamp(v, 0.0, 1.0); }

} // namespace ambrin
