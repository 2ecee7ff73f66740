// The harmonic-sum kernels: the compile-time plans of HarmonicSumPlan.h expanded into
// straight-line code. Each evaluation sums its harmonics in ascending order, starting from
// 0, and replaces the note's best sum only when strictly greater.

#include "recognition/HarmonicSumPlan.h"
#include "recognition/PitchCandidates.h"

#include <utility>

namespace ambrin {

namespace {

using harmonic_sum::Evaluation;

template <const auto& Plan, std::size_t I, std::size_t... H>
[[gnu::always_inline]] inline float SumHarmonics(const float* w, std::index_sequence<H...>) noexcept
{
    float sum = 0.0f;
    ((sum += w[Plan[I].bins[H]]), ...);
    return sum;
}

template <const auto& Plan, std::size_t I>
[[gnu::always_inline]] inline void EvaluateOne(float* bestSum, float* bestF0, const float* w) noexcept
{
    constexpr Evaluation e = Plan[I];
    const float sum = SumHarmonics<Plan, I>(w, std::make_index_sequence<std::size_t(e.harmonics)>{});
    if (sum > bestSum[e.note])
    {
        bestSum[e.note] = sum;
        bestF0[e.note] = e.f0;
    }
}

template <const auto& Plan, std::size_t... I>
void EvaluateAll(float* bestSum, float* bestF0, const float* w, std::index_sequence<I...>) noexcept
{
    (EvaluateOne<Plan, I>(bestSum, bestF0, w), ...);
}

template <const auto& Plan>
void RunKernel(PitchCandidates& r, const float* whitened) noexcept
{
    for (int n = 0; n < PitchCandidates::kNotes; ++n)
    {
        r.bestSum[n] = -10000.0f;
        r.bestF0[n] = 0.0f;
    }
    EvaluateAll<Plan>(r.bestSum, r.bestF0, whitened, std::make_index_sequence<Plan.size()>{});
}

} // namespace

void HarmonicSum48k(PitchCandidates& r, const float* whitened) noexcept
{
    RunKernel<harmonic_sum::kPlan48k>(r, whitened);
}

void HarmonicSum44k(PitchCandidates& r, const float* whitened) noexcept
{
    RunKernel<harmonic_sum::kPlan44k>(r, whitened);
}

} // namespace ambrin
