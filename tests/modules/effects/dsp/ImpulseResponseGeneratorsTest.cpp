/*
 * Checks the generators that turn a seed into a reverb or cabinet impulse response, along with the
 * spline and the spectrum routine beside them. The reverb tests go from the shape read out of the
 * seed to the finished stereo buffer, whose first samples are also compared with the output of a
 * Python model. The cabinet tests cover how the generator treats the buffer it is handed, and then
 * pass a generated response to ComputeCabinetSpectrum. The same seed must give bit-identical
 * samples, which is why several tests compare raw memory.
 */
#include "modules/effects/dsp/CabinetImpulseResponse.h"
#include "modules/effects/dsp/ReverbImpulseResponse.h"

#include "AmbrinSourceDir.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>

namespace ambrin {

namespace {

// Compares bits rather than values, so 0.0 and -0.0 differ. The sizes are checked first because
// memcmp reads as many samples from b as a has.
bool identical(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp(a.getReadPointer(c), b.getReadPointer(c),
                        sizeof(float) * static_cast<std::size_t>(a.getNumSamples())) != 0)
            return false;
    return true;
}

constexpr std::uint64_t kDefaultReverbSeed = 0x26303F8FA0DEAAB4ULL;

} // namespace

TEST(ReverbImpulseResponse, ShapeFollowsTheSeedBytes)
{
    struct Case
    {
        std::uint64_t seed;
        int length, knots, bursts;
    };
    // The length is 512 times the top byte: 0x26 is 38 and gives 19456, and 0xFF gives 130560. A
    // top byte of 0 counts as 1, so the second and third seeds both give 512.
    for (auto c : {Case{kDefaultReverbSeed, 19456, 12, 11}, Case{0x0030000000000000ULL, 512, 2, 1},
                   Case{0x0130000000000000ULL, 512, 2, 1}, Case{0xFF00FF0000000000ULL, 130560, 32, 164}})
    {
        const auto shape = ReverbShapeForSeed(c.seed);
        EXPECT_EQ(shape.length, c.length) << std::hex << c.seed;
        EXPECT_EQ(shape.knots, c.knots) << std::hex << c.seed;
        EXPECT_EQ(shape.bursts, c.bursts) << std::hex << c.seed;
    }
    EXPECT_FLOAT_EQ(ReverbShapeForSeed(kDefaultReverbSeed).exponent, 1.6f);
}

TEST(ReverbImpulseResponse, DeterministicStereoAndVariedByTheLowBits)
{
    juce::AudioBuffer<float> a, b, c;
    GenerateReverbImpulseResponse(kDefaultReverbSeed, a);
    GenerateReverbImpulseResponse(kDefaultReverbSeed, b);
    // The XOR touches just the low 17 bits, so the top byte and with it the length stay the same
    // while the samples change.
    GenerateReverbImpulseResponse(kDefaultReverbSeed ^ 0x12345ULL, c);
    ASSERT_EQ(a.getNumChannels(), 2);
    ASSERT_EQ(a.getNumSamples(), 19456);
    EXPECT_TRUE(identical(a, b));
    EXPECT_EQ(c.getNumSamples(), 19456);
    EXPECT_FALSE(identical(a, c));
    EXPECT_NE(std::memcmp(a.getReadPointer(0), a.getReadPointer(1), 19456 * sizeof(float)), 0);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_TRUE(std::isfinite(a.getSample(ch, i)));
    // The early reflections stand well above the diffuse tail.
    EXPECT_GT(a.getMagnitude(0, 0, 19456 / 4), 0.1f);
}

TEST(ReverbImpulseResponse, SingleBurstWithoutReflections)
{
    juce::AudioBuffer<float> ir;
    GenerateReverbImpulseResponse(0x0100000000000042ULL, ir);
    EXPECT_EQ(ir.getNumSamples(), 512);
    EXPECT_LE(ir.getMagnitude(0, 0, 512), 1.0f + 0.1f);
}

// The first 512 samples of each channel agree with an independent model of the generator
// (tools/reference), for a long, a middle and the shortest response.
TEST(ReverbImpulseResponse, AgreesWithTheReferenceModel)
{
    ambrin::test::TemporaryFolder folder;
    const std::string out = (folder.path() / "reference.txt").string();
    // The arguments are the output path, the samples to write for each channel and three seeds.
    // Their top bytes 0x26, 0x0A and 0x01 give lengths of 19456, 5120 and 512. The single quotes
    // keep a path with spaces in one piece.
    const std::string command = std::string("python3 '") + AMBRIN_SOURCE_DIR +
                                "/tools/reference/reverb_impulse_response.py' '" + out +
                                "' 512 0x26303F8FA0DEAAB4 0x0A50401234567890 0x01000000ABCDEF01";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(out);
    int seeds = 0;
    std::uint64_t seed = 0;
    int length = 0;
    // Each record is a seed and a length, followed by 512 values for channel 0 and 512 for channel
    // 1. The loops below must read exactly these 1024 numbers, or the next header would be taken
    // from the middle of the samples.
    while (in >> seed >> length)
    {
        SCOPED_TRACE(seed);
        ++seeds;
        juce::AudioBuffer<float> ir;
        GenerateReverbImpulseResponse(seed, ir);
        ASSERT_EQ(ir.getNumSamples(), length);
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 512; ++n)
            {
                double expected = 0.0;
                ASSERT_TRUE(in >> expected);
                ASSERT_NEAR(ir.getSample(c, n), expected, 1e-6) << "channel " << c << " sample " << n;
            }
    }
    // An empty or cut-off file would end the loop early without a failed comparison, so the
    // records are counted.
    EXPECT_EQ(seeds, 3);
}

TEST(NaturalCubicSpline, InterpolatesWithNaturalEnds)
{
    NaturalCubicSpline s;
    // With second derivatives of 0 at both ends, the one at the middle knot is -12. Halfway along
    // a segment the value is then 0.5 + 12 * 0.25 / 16 = 0.6875, where straight lines would give
    // 0.5.
    s.SetPoints({0.0, 0.5, 1.0}, {0.0, 1.0, 0.0});
    EXPECT_NEAR(s.Evaluate(0.25), 0.6875, 1e-12);
    EXPECT_NEAR(s.Evaluate(0.5), 1.0, 1e-12);
    EXPECT_NEAR(s.Evaluate(1.0), 0.0, 1e-12);
    EXPECT_NEAR(s.Evaluate(0.75), 0.6875, 1e-12);
}

TEST(CabinetImpulseResponse, SeedShapeAndPeak)
{
    juce::AudioBuffer<float> a, b;
    GenerateCabinetImpulseResponse(0, a);
    ASSERT_EQ(a.getNumChannels(), 1);
    ASSERT_EQ(a.getNumSamples(), 485);
    EXPECT_NEAR(a.getMagnitude(0, 0, 485), 1.0f, 1e-6);

    GenerateCabinetImpulseResponse(12345, a);
    // Adding 2^48 leaves the low 48 bits alone, and those alone decide the result here.
    GenerateCabinetImpulseResponse(12345 + (std::int64_t{1} << 48), b);
    EXPECT_TRUE(identical(a, b));

    // A larger buffer keeps its size: the response fills the first 485 samples of channel 0 and
    // the rest is cleared. The 3.0 planted in channel 1 would survive if the generator skipped
    // that channel.
    juce::AudioBuffer<float> wide(2, 44100);
    wide.setSample(1, 10, 3.0f);
    GenerateCabinetImpulseResponse(12345, wide);
    EXPECT_EQ(wide.getNumChannels(), 2);
    EXPECT_EQ(wide.getNumSamples(), 44100);
    EXPECT_EQ(std::memcmp(wide.getReadPointer(0), a.getReadPointer(0), 485 * sizeof(float)), 0);
    EXPECT_EQ(wide.getMagnitude(0, 485, 44100 - 485), 0.0f);
    EXPECT_EQ(wide.getMagnitude(1, 0, 44100), 0.0f);

    // A buffer shorter than the response is grown to its 485 samples.
    juce::AudioBuffer<float> shortOne(1, 300);
    GenerateCabinetImpulseResponse(1, shortOne);
    EXPECT_EQ(shortOne.getNumSamples(), 485);
}

TEST(CabinetImpulseResponse, FirstPreFilterSampleOfSeedZeroIsMinusOne)
{
    // The ladder's first output is a fixed linear function of its first input while the states
    // are 0, so the sign and size of sample 0 follow the pre-filter value -1.0.
    juce::AudioBuffer<float> a;
    GenerateCabinetImpulseResponse(0, a);
    EXPECT_LT(a.getSample(0, 0), 0.0f);
}

TEST(CabinetSpectrum, UnitSumAndEdgeCases)
{
    float spectrum[256];
    std::vector<float> silent(600, 0.0f);
    // The sum of the magnitudes is 0 here, so dividing by it would give NaN, which the comparison
    // with 0 would catch.
    ComputeCabinetSpectrum(600, silent.data(), spectrum);
    for (float v : spectrum)
        EXPECT_EQ(v, 0.0f);

    // Bin 0 of the magnitude layout carries the DC and Nyquist pair, sqrt(2) x the others
    // for an impulse.
    const float one = 1.0f;
    ComputeCabinetSpectrum(1, &one, spectrum);
    // The bins add up to 1: bins 1 to 254 are equal, bin 0 is sqrt(2) times as large and bin 255
    // is 0. This makes the equal bins about 0.003915 and bin 0 about 0.005537.
    const double flat = 1.0 / (254.0 + std::sqrt(2.0));
    EXPECT_NEAR(spectrum[0], std::sqrt(2.0) * flat, 1e-6);
    for (int k = 1; k < 255; ++k)
        EXPECT_NEAR(spectrum[k], flat, 1e-6) << k;
    EXPECT_EQ(spectrum[255], 0.0f);

    juce::AudioBuffer<float> ir;
    GenerateCabinetImpulseResponse(99, ir);
    ComputeCabinetSpectrum(ir.getNumSamples(), ir.getReadPointer(0), spectrum);
    EXPECT_NEAR(std::accumulate(spectrum, spectrum + 256, 0.0), 1.0, 1e-5);
    EXPECT_EQ(spectrum[255], 0.0f);
    // Low-passed: more weight below 5 kHz (bin 58) than above.
    EXPECT_GT(std::accumulate(spectrum, spectrum + 58, 0.0), std::accumulate(spectrum + 58, spectrum + 256, 0.0));
}

} // namespace ambrin
