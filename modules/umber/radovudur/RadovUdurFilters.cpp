/*
 * Computes biquad coefficients from an angle pi f / fs for the audio chain, and samples the
 * combined response of the tone stages for the panel. The design functions work in double and hand
 * their results to Store, which puts them into the section that Tick runs. UpdateCurve touches no
 * such section: it builds its own JUCE filters from the notes it is given.
 */
#include "modules/umber/radovudur/RadovUdurFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace ambrin {

namespace RadovUdur {

namespace {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kInverseQ = 1.4144271226587684; // 1 / 0.707f
constexpr float kDisplayQ = 0.701f;

} // namespace

void LockedBiquad::Store(double nb0, double nb1, double nb2, double na1, double na2) noexcept
{
    // Two designs of one section cannot interleave here, so the five values left behind belong to
    // one set.
    const juce::SpinLock::ScopedLockType guard(lock);
    b0 = static_cast<float>(nb0);
    b1 = static_cast<float>(nb1);
    b2 = static_cast<float>(nb2);
    a1 = static_cast<float>(na1);
    a2 = static_cast<float>(na2);
}

// w has to lie strictly between 0 and pi/2: at 0, K is infinite and the coefficients become NaN.
// At w = pi/4, K is 1, N about 0.293 and a1 is 0.
void DesignLowPass(LockedBiquad& section, double w) noexcept
{
    const double K = 1.0 / std::tan(w);
    const double N = 1.0 / (1.0 + kSqrt2 * K + K * K);
    section.Store(N, 2.0 * N, N, 2.0 * N * (1.0 - K * K), N * (1.0 - kSqrt2 * K + K * K));
}

void DesignHighPass(LockedBiquad& section, double w) noexcept
{
    const double K = std::tan(w);
    const double N = 1.0 / (1.0 + kSqrt2 * K + K * K);
    section.Store(N, -2.0 * N, N, 2.0 * N * (K * K - 1.0), N * (1.0 - kSqrt2 * K + K * K));
}

void DesignBandPass(LockedBiquad& section, double w) noexcept
{
    const double K = 1.0 / std::tan(w);
    const double N = 1.0 / (1.0 + K * kInverseQ + K * K);
    const double b = K * N * kInverseQ;
    section.Store(b, 0.0, -b, 2.0 * N * (1.0 - K * K), N * (1.0 - K * kInverseQ + K * K));
}

float NoteFrequency(int note) noexcept { return 440.0f * std::pow(2.0f, static_cast<float>(note - 69) / 12.0f); }

float DisplayNoteFrequency(double note) noexcept
{
    // Note 69 gives 72 / 12 = 6 octaves, so 6.875 * 64 = 440 Hz.
    return static_cast<float>(6.875 * std::exp((note + 3.0) / 12.0 * 0.69314718055995));
}

void UpdateCurve(ResponseCurve& curve, int sampleRate, double lowNote, double midNote, double highNote,
                 float midGainNormalised)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    const double fs = static_cast<double>(sampleRate);
    // Set before the rate check, so the markers follow the notes even without a rate. Note 80
    // gives 0.5; a note below 20 gives a negative marker.
    curve.lowMarker = static_cast<float>((lowNote - 20.0) / 120.0);
    curve.midMarker = static_cast<float>((midNote - 20.0) / 120.0);
    curve.highMarker = static_cast<float>((highNote - 20.0) / 120.0);
    if (sampleRate <= 0)
        return;
    const double db = 40.0 * static_cast<double>(midGainNormalised) - 20.0;
    const float midGain = db <= -100.0 ? 1.0f : static_cast<float>(std::pow(10.0, db / 20.0));
    const Coefficients::Ptr sections[4] = {
        Coefficients::makePeakFilter(fs, 800.0f, kDisplayQ, static_cast<float>(std::pow(10.0, -0.5))),
        Coefficients::makePeakFilter(fs, DisplayNoteFrequency(midNote), kDisplayQ, midGain),
        Coefficients::makeLowPass(fs, DisplayNoteFrequency(highNote), kDisplayQ),
        Coefficients::makeHighPass(fs, DisplayNoteFrequency(lowNote), kDisplayQ)};
    const double midRounded = std::floor(midNote + 0.5);
    bool midFound = false;
    for (int n = kFirstCurveNote; n <= kLastCurveNote; ++n)
    {
        const double f = DisplayNoteFrequency(n);
        double product = 1.0;
        for (const Coefficients::Ptr& section : sections)
            product *= section->getMagnitudeForFrequency(f, fs);
        // Louder means smaller: P = 1 gives 0.5, P = 4 gives 0 and P = 0 gives 1.
        const float value = static_cast<float>(std::clamp(0.5 - (std::sqrt(product) - 1.0) * 0.5, 0.0, 1.0));
        curve.values[static_cast<std::size_t>(n - kFirstCurveNote)] = value;
        // Taking the curve's own value at the mid note makes the horizontal marker line meet the
        // curve there.
        if (midRounded == static_cast<double>(n))
        {
            curve.midHeight = value;
            midFound = true;
        }
    }
    if (!midFound)
        curve.midHeight = 0.5f;
}

} // namespace RadovUdur

} // namespace ambrin
