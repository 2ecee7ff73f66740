// The instrument tests' frequency measure: exact on tones at the nominal pitch, and refusing a
// sound whose pitch lies an octave away.

#include "tests/modules/instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

constexpr double kRate = 48000.0;

// One second of a tone at f with the given amplitude per harmonic (1-based).
std::vector<float> Tone(double f, const std::vector<double>& harmonics)
{
    std::vector<float> x(static_cast<std::size_t>(kRate));
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double v = 0.0;
        for (std::size_t k = 0; k < harmonics.size(); ++k)
            v += harmonics[k] * std::sin(2.0 * std::numbers::pi * f * (k + 1.0) * static_cast<double>(i) / kRate);
        x[i] = static_cast<float>(0.3 * v);
    }
    return x;
}

const std::vector<double> kSaw = {1.0, 0.5, 0.33, 0.25, 0.2, 0.17, 0.14, 0.125};
const std::vector<double> kSquare = {1.0, 0.0, 0.33, 0.0, 0.2, 0.0, 0.14, 0.0};
const std::vector<double> kSine = {1.0};
// A piano-like tone whose second harmonic outweighs the fundamental.
const std::vector<double> kStrongSecond = {0.4, 1.0, 0.5, 0.3, 0.2};

struct FrequencyCase
{
    const char* name;
    double sounding; // the tone's own fundamental
    const std::vector<double>* harmonics;
    double nominal; // what the measure is asked for
    bool found;
};

TEST(FrequencyMeasureTest, TonesAtTheNominalPitchAreMeasuredAndOctavesAwayAreRefused)
{
    const FrequencyCase cases[] = {
        {"sine at the pitch", 440.0, &kSine, 440.0, true},
        {"saw at the pitch", 261.63, &kSaw, 261.63, true},
        {"square at the pitch", 196.0, &kSquare, 196.0, true},
        {"strong second harmonic", 110.0, &kStrongSecond, 110.0, true},
        {"saw an octave low", 130.81, &kSaw, 261.63, false},
        {"saw an octave high", 523.25, &kSaw, 261.63, false},
        {"sine an octave high", 880.0, &kSine, 440.0, false},
        {"square an octave low", 98.0, &kSquare, 196.0, false},
        {"saw two octaves low", 110.0, &kSaw, 440.0, false},
    };
    for (const FrequencyCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<float> x = Tone(c.sounding, *c.harmonics);
        const double f = MeasureFrequency(x, kRate, 1000, c.nominal);
        if (c.found)
            EXPECT_NEAR(Cents(f, c.sounding), 0.0, 0.5);
        else
            EXPECT_TRUE(std::isnan(f)) << f;
    }
}

} // namespace

} // namespace ambrin
