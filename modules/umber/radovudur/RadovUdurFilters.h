#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace ambrin {

// The filters of the RadovUdur tone stage: the biquad sections its chain runs, their design
// from MIDI note numbers, and the response curve its panel draws.
namespace RadovUdur {

// One second-order section, normalised (a0 = 1), in transposed direct form II. A design writes
// the coefficients under the lock; the chain reads them without it. A new design keeps z1, z2.
struct LockedBiquad
{
    juce::SpinLock lock;
    float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;

    // y = b0 x + z1, with |y| <= 1e-8 set to 0; the flushed y feeds the state.
    float Tick(float x) noexcept
    {
        float y = b0 * x + z1;
        if (!(y < -1e-8f || y > 1e-8f))
            y = 0.0f;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
    void ClearState() noexcept { z1 = z2 = 0.0f; }
    // Writes the coefficients under the lock.
    void Store(double nb0, double nb1, double nb2, double na1, double na2) noexcept;
};

// Section designs by the bilinear transform with prewarping, for omega = pi f / fs (double).
void DesignLowPass(LockedBiquad& section, double piFOverFs) noexcept;
void DesignHighPass(LockedBiquad& section, double piFOverFs) noexcept;
// Unit gain at the centre, Q 0.707.
void DesignBandPass(LockedBiquad& section, double piFOverFs) noexcept;

// The processing form of a note's frequency: 440 2^((n - 69) / 12), in single precision.
float NoteFrequency(int note) noexcept;
// The display form: 6.875 e^((n + 3) / 12 ln 2), in double, rounded to float.
float DisplayNoteFrequency(double note) noexcept;

// The panel's curve: entries 0 .. 115 for notes 20 .. 135, the rest stay at 1.0.
inline constexpr int kCurvePoints = 128;
inline constexpr int kFirstCurveNote = 20;
inline constexpr int kLastCurveNote = 135;

struct ResponseCurve
{
    std::array<float, kCurvePoints> values;
    float lowMarker = 0.0f, midMarker = 0.5f, highMarker = 1.0f;
    float midHeight = 0.0f;

    ResponseCurve() { values.fill(1.0f); }
};

// Fills the curve from the notes and the mid gain's normalised value v (0 .. 1, dB = 40 v - 20)
// at the rate: 0.5 - (sqrt(P) - 1) / 2 held to 0 .. 1, P the product of the scoop, mid-band,
// high-cut and low-cut magnitudes.
void UpdateCurve(ResponseCurve& curve, int sampleRate, double lowNote, double midNote, double highNote,
                 float midGainNormalised);

} // namespace RadovUdur

} // namespace ambrin
