#pragma once

// The evaluation plans of the harmonic-sum kernels, built at compile time. Each plan lists,
// in evaluation order, every candidate fundamental of a rate family on the quarter-bin grid
// with its MIDI note and the bins of its harmonics up to bin 1022. The kernels are this
// list written out by the compiler (HarmonicSumKernels.cpp): every bin index and note is a
// constant, with no loop and no bounds test at run time.
//
// Order (it decides ties, since only a strictly greater sum replaces a stored one):
//  1. an ascending tail from tailStart in quarter bins, while below 260 bins, stopping at the
//     first fundamental whose note reaches stopNote;
//  2. halving chains: for each top value from chainTop down to chainBottom in quarter-bin
//     steps, the top, its half, its quarter, ... while the halved value stays on the grid and
//     not below the lowest fundamental.

#include <array>
#include <cstdint>

namespace ambrin::harmonic_sum {

inline constexpr int kMaxHarmonics = 11;
inline constexpr int kHighestBin = 1022;

// Fundamentals are held in quarter bins, so the grid arithmetic is exact.
struct Family
{
    double binWidth; // Hz per bin
    int tailStart;   // quarter bins
    int stopNote;
    int chainTop;    // quarter bins
    int chainBottom; // quarter bins
    int lowest;      // quarter bins
};

inline constexpr Family kFamily48k{5.859375, 875, 90, 874, 438, 44};
inline constexpr Family kFamily44k{5.38330078125, 921, 89, 920, 461, 48};

struct Evaluation
{
    float f0 = 0.0f;           // in bins
    std::int8_t note = 0;      // MIDI
    std::int8_t harmonics = 0; // harmonics with a bin up to kHighestBin
    std::int16_t bins[kMaxHarmonics] = {};
};

namespace detail {

// Natural logarithm for constant evaluation: x = m 2^e with m in [1, 2), then
// ln m = 2 atanh((m - 1) / (m + 1)) by its series (|z| <= 1/3, 40 terms reach full precision).
constexpr double Log2(double x)
{
    int e = 0;
    while (x >= 2.0)
    {
        x *= 0.5;
        ++e;
    }
    while (x < 1.0)
    {
        x *= 2.0;
        --e;
    }
    const double z = (x - 1.0) / (x + 1.0);
    const double z2 = z * z;
    double term = z;
    double sum = 0.0;
    for (int k = 0; k < 40; ++k)
    {
        sum += term / double(2 * k + 1);
        term *= z2;
    }
    constexpr double ln2 = 0.693147180559945309417232121458176568;
    return double(e) + 2.0 * sum / ln2;
}

constexpr int Floor(double x)
{
    const int i = int(x);
    return double(i) > x ? i - 1 : i;
}

} // namespace detail

// Nearest MIDI note of a fundamental in quarter bins: floor(12 log2(f w / 6.875) - 3 + 0.5).
constexpr int NoteOfQuarterBins(int quarters, double binWidth)
{
    const double hz = double(quarters) * 0.25 * binWidth;
    return detail::Floor(12.0 * detail::Log2(hz / 6.875) - 3.0 + 0.5);
}

constexpr Evaluation MakeEvaluation(int quarters, double binWidth)
{
    Evaluation e;
    e.f0 = float(double(quarters) * 0.25);
    e.note = std::int8_t(NoteOfQuarterBins(quarters, binWidth));
    for (int h = 1; h <= kMaxHarmonics; ++h)
    {
        // floor(h f + 0.5) with f = q / 4, exactly.
        const int bin = (h * quarters + 2) / 4;
        if (bin > kHighestBin)
            break;
        e.bins[e.harmonics++] = std::int16_t(bin);
    }
    return e;
}

// Visits the plan's fundamentals (in quarter bins) in evaluation order.
template <typename Visit>
constexpr void ForEachFundamental(const Family& family, Visit&& visit)
{
    for (int q = family.tailStart; q < 260 * 4; ++q)
    {
        if (NoteOfQuarterBins(q, family.binWidth) >= family.stopNote)
            break;
        visit(q);
    }
    for (int top = family.chainTop; top >= family.chainBottom; --top)
    {
        int q = top;
        visit(q);
        while (q % 2 == 0 && q / 2 >= family.lowest)
        {
            q /= 2;
            visit(q);
        }
    }
}

constexpr int EvaluationCount(const Family& family)
{
    int count = 0;
    ForEachFundamental(family, [&](int) { ++count; });
    return count;
}

template <int Count>
constexpr std::array<Evaluation, Count> BuildPlan(const Family& family)
{
    std::array<Evaluation, Count> plan{};
    int i = 0;
    ForEachFundamental(family, [&](int q) { plan[std::size_t(i++)] = MakeEvaluation(q, family.binWidth); });
    return plan;
}

inline constexpr auto kPlan48k = BuildPlan<EvaluationCount(kFamily48k)>(kFamily48k);
inline constexpr auto kPlan44k = BuildPlan<EvaluationCount(kFamily44k)>(kFamily44k);

} // namespace ambrin::harmonic_sum
