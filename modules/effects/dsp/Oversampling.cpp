#include "modules/effects/dsp/Oversampling.h"

#include <algorithm>

namespace ambrin {

namespace {

// The sections' pole angles t_a = (2a + 7) pi / 16, a = 1..4, are taken with pi to six
// figures; the Qs then lie within a few parts per million of the exact Butterworth values.
constexpr double kPiToSixFigures = 3.14159;
constexpr double kPi = 3.141592653589793;
constexpr float kCutoffOfNyquist = 0.98f;

} // namespace

std::array<float, kLowpassSections> ButterworthSectionQs() noexcept
{
    std::array<float, kLowpassSections> q{};
    for (int a = 1; a <= kLowpassSections; ++a)
    {
        const float steps = static_cast<float>(2 * a + 8 - 1);
        const double t = static_cast<double>(steps) * kPiToSixFigures * 0.0625;
        q[static_cast<std::size_t>(a - 1)] = static_cast<float>(1.0 / (-2.0 * std::cos(t)));
    }
    std::reverse(q.begin(), q.end());
    return q;
}

float OversamplingPrewarp(int factor) noexcept
{
    // (0.5 rate 0.98) / (F rate): the rate cancels.
    const float r = 0.5f * kCutoffOfNyquist / static_cast<float>(factor);
    return static_cast<float>(std::tan(static_cast<double>(r) * kPi));
}

void DesignLowpassSections(BiquadSection* sections, int factor, float) noexcept
{
    const std::array<float, kLowpassSections> qs = ButterworthSectionQs();
    const float g = OversamplingPrewarp(factor);
    const float h = g * g;
    for (int i = 0; i < kLowpassSections; ++i)
    {
        const float gq = g / qs[static_cast<std::size_t>(i)];
        const float t = 1.0f / (gq + 1.0f + h);
        BiquadSection& s = sections[i];
        s.b0 = h * t;
        s.b1 = s.b0 + s.b0;
        s.b2 = h * t;
        s.a1 = 2.0f * (h - 1.0f) * t;
        s.a2 = (1.0f - gq + h) * t;
    }
}

} // namespace ambrin
