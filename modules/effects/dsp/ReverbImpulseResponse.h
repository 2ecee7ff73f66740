#pragma once

// Deterministic two-channel reverb impulse response from one 64-bit seed: byte 7 sets the
// length, byte 6 the envelope's fall, byte 5 the number of early-reflection bursts, and every
// bit feeds the noise generator. Sampled at 44100 Hz.

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <vector>

namespace ambrin {

// Interpolating cubic with natural end conditions (zero curvature at both ends).
class NaturalCubicSpline
{
public:
    // x ascending, same count as y, at least 3 points.
    void SetPoints(const std::vector<double>& x, const std::vector<double>& y);
    double Evaluate(double t) const;

private:
    std::vector<double> xs, ys, a, b, c;
};

struct ReverbShape
{
    int length = 0;       // N samples per channel
    int knots = 0;        // w random envelope knots (the end knot comes on top)
    float exponent = 0.f; // K
    int bursts = 0;       // early reflections
};

ReverbShape ReverbShapeForSeed(std::uint64_t seed);

// Rewrites the buffer as 2 channels x N samples.
void GenerateReverbImpulseResponse(std::uint64_t seed, juce::AudioBuffer<float>& buffer);

constexpr int kReverbImpulseResponseRate = 44100;

} // namespace ambrin
