#pragma once

// Medians of three and five values, which the trackers use to cut back harmonics that stand
// far above their neighbours.

#include <algorithm>

namespace ambrin {

inline double Median3(double a, double b, double c) noexcept
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The median of v[0..4].
inline double Median5(const double* v) noexcept
{
    double s[5] = {v[0], v[1], v[2], v[3], v[4]};
    std::sort(s, s + 5);
    return s[2];
}

} // namespace ambrin
