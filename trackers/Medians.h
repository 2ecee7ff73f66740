#pragma once

// Medians of three and five values, which the trackers use to cut back harmonics that stand
// far above their neighbours.

#include <algorithm>

namespace ambrin {

inline double Median3(double a, double b, double c) noexcept
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The median of v[0..4], by comparisons alone: the median of v[4] and the larger of the pairs'
// minima and the smaller of their maxima.
inline double Median5(const double* v) noexcept
{
    const double low = std::max(std::min(v[0], v[1]), std::min(v[2], v[3]));
    const double high = std::min(std::max(v[0], v[1]), std::max(v[2], v[3]));
    return Median3(v[4], low, high);
}

} // namespace ambrin
