/*
 * Computes the ladder's coefficients and runs samples through it. SetCoefficients derives the
 * stage gains, feedback weights and output mix from the settings, and Tick uses them to find the
 * ladder input before running the four stages. The stage states carry over from one Tick to the
 * next, so one filter serves one channel of audio.
 */
#include "modules/effects/dsp/VALadderFilter.h"

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace {

constexpr double kTwoPi = 6.283185307179586;

struct MixWeights
{
    double input, y1, y2, y3, y4;
};

// By mode; any mode above 5 is the four-pole lowpass.
constexpr MixWeights kMixes[] = {
    {0, 0, 0, 0, 1},   // 4-pole lowpass
    {0, 0, 1, 0, 0},   // 2-pole lowpass
    {0, 0, 4, -8, 4},  // 4-pole bandpass
    {0, 2, -2, 0, 0},  // 2-pole bandpass
    {1, -4, 6, -4, 1}, // 4-pole highpass
    {1, -2, 1, 0, 0},  // 2-pole highpass
};

} // namespace

float PrewarpPolynomial(float w) noexcept
{
    const float w2 = w * w;
    return ((55.787388f * w2 + 10.108047f) * w2 + 3.1415927f) * w;
}

void VALadderFilter::SetCoefficients() noexcept
{
    // While resonance is 0, a new mode, offset or sample rate alone does not pass this check; the
    // owner has to reset lastCutoff as well.
    if (cutoff == lastCutoff && resonance == 0.0)
        return;
    lastCutoff = cutoff;
    // Resonance 1 asks for 4, the point where a ladder oscillates by itself; the clamp holds it at
    // 3.88.
    feedbackGain = std::clamp(4.0 * resonance + resonanceOffset, 0.0, kMaxFeedback);

    const float w = static_cast<float>(cutoff * kTwoPi * samplePeriod * 0.5);
    const double g = static_cast<double>(PrewarpPolynomial(w)) * (2.0 * sampleRate) * samplePeriod * 0.5;
    const double G = g / (1.0 + g);
    const double scale = 1.0 / (1.0 + g);
    for (VAOnePoleFilter& stage : stages)
        stage.gain = G;
    // The last stage's output is G^4 u plus the states in these weights, which lets Tick solve
    // the feedback loop for u without a unit delay.
    stages[0].feedbackScale = G * G * G * scale;
    stages[1].feedbackScale = G * G * scale;
    stages[2].feedbackScale = G * scale;
    stages[3].feedbackScale = scale;
    // From u = x - k * y4 and y4 = G^4 * u + sum follows u = (x - k * sum) / (1 + k * G^4); this
    // is the divisor's inverse.
    inputCompensation = 1.0 / (1.0 + feedbackGain * G * G * G * G);

    const MixWeights& m = kMixes[mode <= 5 ? mode : 0];
    mixInput = m.input;
    mix1 = m.y1;
    mix2 = m.y2;
    mix3 = m.y3;
    mix4 = m.y4;
}

double VALadderFilter::Tick(double x) noexcept
{
    double f[4];
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        const VAOnePoleFilter& s = stages[i];
        f[i] = (s.feedbackInputScale * s.feedbackInput + s.state) * s.feedbackScale;
        sum += f[i];
    }
    const double u = (x - feedbackGain * sum) * inputCompensation;

    double y[4];
    double input = u;
    for (int i = 0; i < 4; ++i)
    {
        VAOnePoleFilter& s = stages[i];
        const double in = s.inputScale * input + s.feedbackInput + s.feedbackMix * f[i];
        const double v = (s.inputGain * in - s.state) * s.gain;
        const double lp = v + s.state;
        // The state must be read for lp before it is overwritten with lp + v.
        s.state = v + lp;
        y[i] = s.isLowpass ? lp : in - lp;
        input = y[i];
    }
    const double out = mixInput * u + mix1 * y[0] + mix2 * y[1] + mix3 * y[2] + mix4 * y[3];

    float amount = static_cast<float>(2.0 * drive + driveOffset);
    if (amount < 0.0f)
        amount = 0.0f;
    // Up to 0.01 the output stays dry, below 1 it is blended: drive 0.25 with no offset gives
    // amount 0.5, half dry and half tanh(3.5 * out). From 1 on, amount raises the level into tanh,
    // and both formulas agree at exactly 1.
    if (amount > 0.01f && amount < 1.0f)
        return (1.0 - amount) * out + amount * std::tanh(static_cast<float>(3.5 * out));
    if (amount >= 1.0f)
        return std::tanh(static_cast<float>(3.5 * (out * amount)));
    return out;
}

void VALadderFilter::ClearStates() noexcept
{
    for (VAOnePoleFilter& s : stages)
    {
        s.state = 0.0;
        s.feedbackInput = 0.0;
    }
}

// A NaN in a state would feed itself back through every later sample, so one bad stage resets all
// four.
bool VALadderFilter::ClearIfNotFinite() noexcept
{
    for (const VAOnePoleFilter& s : stages)
        if (!std::isfinite(s.state) || !std::isfinite(s.feedbackInput))
        {
            ClearStates();
            return true;
        }
    return false;
}

} // namespace ambrin
