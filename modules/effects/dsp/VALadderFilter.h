#pragma once

#include <cstdint>

// A four-pole virtual-analogue ladder: four zero-delay-feedback one-pole stages in series, the
// global feedback resolved without a unit delay, the output a weighted mix of the input and
// the four stage outputs (lowpass, bandpass and highpass of two and four poles), and an
// optional tanh saturation. Double precision per sample. Owners set the public settings, then
// call SetCoefficients; it is cheap enough to run every few samples.

namespace ambrin {

// One stage: a trapezoidal integrator with gain G = g / (1 + g).
class VAOnePoleFilter
{
public:
    virtual ~VAOnePoleFilter() = default;

    double gain = 1.0;          // G
    double feedbackScale = 0.0; // weight of the state in the feedback sum
    double inputScale = 1.0;
    double feedbackInputScale = 0.0;
    double feedbackMix = 0.0;
    double inputGain = 1.0;
    double feedbackInput = 0.0;
    double sampleRate = 44100.0;
    bool isLowpass = true;
    double state = 0.0;
};

class VALadderFilter
{
public:
    static constexpr double kMaxFeedback = 3.88;

    virtual ~VALadderFilter() = default;

    // From cutoff, resonance, resonanceOffset, mode, sampleRate and samplePeriod: the feedback
    // gain, the stage gains and feedback weights, the input compensation and the mix weights.
    // Does nothing while resonance is 0 and cutoff equals lastCutoff; a lastCutoff of -1
    // forces the update.
    void SetCoefficients() noexcept;
    // One sample through the ladder; advances the four states.
    double Tick(double x) noexcept;

    // Zeroes the stage states and feedback inputs.
    void ClearStates() noexcept;
    // Clears the states when any of them is no longer finite; true when it did.
    bool ClearIfNotFinite() noexcept;

    VAOnePoleFilter stages[4];
    std::uint32_t mode = 0; // 0 (and above 5) LP4, 1 LP2, 2 BP4, 3 BP2, 4 HP4, 5 HP2
    double lastCutoff = -1.0;
    double resonanceOffset = 0.0;
    double feedbackGain = 0.0; // k, 0 .. 3.88
    double inputCompensation = 1.0;
    double mixInput = 0.0, mix1 = 0.0, mix2 = 0.0, mix3 = 0.0, mix4 = 1.0;
    double cutoff = 1000.0; // Hz
    double resonance = 0.0;
    double sampleRate = 44100.0;
    double samplePeriod = 1.0 / 44100.0;
    double driveOffset = 0.0;
    double drive = 0.0;
};

// The cut-off pre-warp of SetCoefficients: ((55.787388 w^2 + 10.108047) w^2 + 3.1415927) w in
// single precision.
float PrewarpPolynomial(float w) noexcept;

} // namespace ambrin
