#include "engine/player/PartialsResynthesis.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ambrin {

namespace {

constexpr double kTwoPi = 6.283185307179586;
// 2 pi * 256 / 44100 * f, written as 1608.49.. / (44100 / f).
constexpr double kAdvanceNumerator = 1608.495438637974;
constexpr double kReferenceRate = 44100.0;
constexpr float kSilentAmplitude = 0.0001f;
constexpr int kPartials = kSignalBlockSize;
// Beyond this many turns from the prediction the unwrapping first jumps to the nearest
// turn (the place its turn-by-turn steps would reach), so that high partials and damaged
// phases do not step for long.
constexpr double kFarTurns = 4.0;

typedef float Float4 __attribute__((vector_size(16)));
typedef std::int32_t Int4 __attribute__((vector_size(16)));

// Cosine of four phases: |x| reduced by multiples of pi/2 (three-part constant), then the
// sine or cosine polynomial on [-pi/4, pi/4] chosen and signed by the quadrant.
inline Float4 Cosine4(Float4 x) noexcept
{
    const Int4 absMask = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    const Float4 a = (Float4)((Int4)x & absMask);
    const Int4 j = __builtin_convertvector(a * 0.63661977236758134f + 0.5f, Int4);
    const Float4 jf = __builtin_convertvector(j, Float4);
    const Float4 r = ((a - jf * 1.5703125f) - jf * 4.837512969970703125e-4f) - jf * 7.54978995489188216e-8f;
    const Float4 z = r * r;

    const Float4 c =
        ((2.443315711809948e-5f * z - 1.388731625493765e-3f) * z + 4.166664568298827e-2f) * z * z - 0.5f * z + 1.0f;
    const Float4 s = ((-1.9515295891e-4f * z + 8.3321608736e-3f) * z - 1.6666654611e-1f) * z * r + r;

    const Int4 odd = (j & 1) != 0;            // quadrants 1 and 3 take the sine
    const Int4 negative = ((j + 1) & 2) != 0; // quadrants 1 and 2 are negative
    const Int4 signBit = {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN};
    const Int4 chosen = ((Int4)s & odd) | ((Int4)c & ~odd);
    return (Float4)(chosen ^ (negative & signBit));
}

double AdvanceError(double advance, double expected) noexcept { return std::fabs(advance / expected - 1.0); }

// The measured advance moved by whole turns to where its error against the expected
// advance is least.
double Unwrap(double advance, double expected) noexcept
{
    if (std::isfinite(advance) && std::isfinite(expected) && std::fabs(expected - advance) > kFarTurns * kTwoPi)
        advance = expected + std::remainder(advance - expected, kTwoPi);
    while (AdvanceError(advance + kTwoPi, expected) < AdvanceError(advance, expected))
        advance += kTwoPi;
    while (AdvanceError(advance - kTwoPi, expected) < AdvanceError(advance, expected))
        advance -= kTwoPi;
    return advance;
}

float WrappedPhase(double phase) noexcept
{
    if (!std::isfinite(phase))
        return 0.0f;
    if (phase > kFarTurns * kTwoPi)
        phase = std::fmod(phase, kTwoPi) + kTwoPi;
    while (phase > kTwoPi)
        phase -= kTwoPi;
    return static_cast<float>(phase);
}

} // namespace

void CosineBlock(const float* phases, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        Float4 x;
        std::memcpy(&x, phases + i, sizeof x);
        const Float4 c = Cosine4(x);
        std::memcpy(out + i, &c, sizeof c);
    }
    if (i < n)
    {
        Float4 x = {0.0f, 0.0f, 0.0f, 0.0f};
        std::memcpy(&x, phases + i, static_cast<std::size_t>(n - i) * sizeof(float));
        const Float4 c = Cosine4(x);
        std::memcpy(out + i, &c, static_cast<std::size_t>(n - i) * sizeof(float));
    }
}

void ResynthesizePartials(const PartialsBlock& block, ResynthState& state, float* out, float pitchRatio) noexcept
{
    std::fill(out, out + kSignalBlockSize, 0.0f);
    alignas(16) float phases[kSignalBlockSize];
    alignas(16) float cosines[kSignalBlockSize];
    const double ratio = pitchRatio;

    for (int i = 1; i < kPartials; ++i)
    {
        const float amplitude = block.amplitude[i];
        if (amplitude < kSilentAmplitude)
            state.runningPhase[i] = state.lastPhase[i];

        const double frequency = std::max(static_cast<double>(block.frequency[i]), 1.0);
        const double expected = kAdvanceNumerator / (kReferenceRate / frequency);
        const double advance =
            Unwrap(static_cast<double>(block.phase[i]) - static_cast<double>(state.lastPhase[i]), expected);

        const float step = static_cast<float>(advance / kSignalBlockSize * ratio);
        const float start = state.runningPhase[i];
        for (int n = 0; n < kSignalBlockSize; ++n)
            phases[n] = start + static_cast<float>(n) * step;
        CosineBlock(phases, cosines, kSignalBlockSize);

        const float signedAmplitude = (i % 2 == 1) ? amplitude : -amplitude;
        const double from = state.lastAmplitude[i];
        const double ramp = (signedAmplitude - from) / kSignalBlockSize * ratio;
        for (int n = 0; n < kSignalBlockSize; ++n)
            out[n] = static_cast<float>(static_cast<double>(out[n]) -
                                        static_cast<double>(cosines[n]) * (from + (n + 1) * ramp));

        state.runningPhase[i] = WrappedPhase(static_cast<double>(start) + advance * ratio);
        state.lastPhase[i] = block.phase[i];
        state.lastAmplitude[i] = signedAmplitude;
    }
}

} // namespace ambrin
