// The harmonic-sum kernels: the compile-time plans of HarmonicSumPlan.h expanded into
// straight-line code. Each evaluation sums its harmonics in ascending order, starting from
// 0, and replaces the note's best sum only when strictly greater.

#include "recognition/HarmonicSumPlan.h"
#include "recognition/PitchCandidates.h"

#include <utility>

namespace ambrin {

namespace {

using harmonic_sum::Evaluation;

template <const auto& Plan, std::size_t I, std::size_t H>
[[gnu::always_inline]] inline float Harmonic(const float* w) noexcept
{
    constexpr int bin = Plan[I].bins[H];
    static_assert(bin >= 1 && bin <= harmonic_sum::kHighestBin);
    return w[bin];
}

template <const auto& Plan, std::size_t I, std::size_t... H>
[[gnu::always_inline]] inline float SumHarmonics(const float* w, std::index_sequence<H...>) noexcept
{
    float sum = 0.0f;
    ((sum += Harmonic<Plan, I, H>(w)), ...);
    return sum;
}

template <const auto& Plan, std::size_t I>
[[gnu::always_inline]] inline void EvaluateOne(float* bestSum, float* bestF0, const float* w) noexcept
{
    constexpr int note = Plan[I].note;
    constexpr float f0 = Plan[I].f0;
    static_assert(note >= 0 && note < PitchCandidates::kNotes);
    const float sum = SumHarmonics<Plan, I>(w, std::make_index_sequence<std::size_t(Plan[I].harmonics)>{});
    if (sum > bestSum[note])
    {
        bestSum[note] = sum;
        bestF0[note] = f0;
    }
}

// The plan runs in chunks of straight-line code, each its own function: optimisers and
// sanitizers cost far more than linearly on one function of a thousand evaluations.
constexpr std::size_t kChunk = 32;

template <const auto& Plan, std::size_t Start, std::size_t... I>
[[gnu::noinline]] void EvaluateChunk(float* bestSum, float* bestF0, const float* w, std::index_sequence<I...>) noexcept
{
    // A pack expansion in a braced list, not a fold: its elements are evaluated in order and
    // no nesting depth grows with the chunk.
    const int done[] = {(EvaluateOne<Plan, Start + I>(bestSum, bestF0, w), 0)...};
    (void)done;
}

template <const auto& Plan, std::size_t... C>
void EvaluateAll(float* bestSum, float* bestF0, const float* w, std::index_sequence<C...>) noexcept
{
    constexpr std::size_t size = Plan.size();
    const int done[] = {
        (EvaluateChunk<Plan, C * kChunk>(
             bestSum, bestF0, w, std::make_index_sequence < (C + 1) * kChunk <= size ? kChunk : size - C * kChunk > {}),
         0)...};
    (void)done;
}

template <const auto& Plan>
void RunKernel(PitchCandidates& r, const float* whitened) noexcept
{
    for (int n = 0; n < PitchCandidates::kNotes; ++n)
    {
        r.bestSum[n] = -10000.0f;
        r.bestF0[n] = 0.0f;
    }
    constexpr std::size_t chunks = (Plan.size() + kChunk - 1) / kChunk;
    EvaluateAll<Plan>(r.bestSum, r.bestF0, whitened, std::make_index_sequence<chunks>{});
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
