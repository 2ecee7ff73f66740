/*
 * These tests pin the analyzer's parameter table and its filter bank. The first reads defaults,
 * texts, ranges and column layouts through the index-based accessors, including indices past both
 * ends. The second changes the sample rate twice and checks that the bank is rebuilt in the same
 * object, then works out one complex coefficient by hand.
 */
#include "modules/umber/DFTAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

TEST(DFTAnalyzerTest, EightParametersWithTheirNamesTextsAndLayout)
{
    DFTAnalyzer a;
    EXPECT_EQ(a.GetName(), "DFTAnalyzer");
    EXPECT_EQ(a.GetNumParameters(), 8);
    EXPECT_EQ(a.GetNumPrograms(), 1);
    EXPECT_EQ(a.GetNumInputs(), 2);
    EXPECT_EQ(a.GetNumOutputs(), 2);
    const char* names[] = {"Transient", "Sustain",    "Synth",         "Morph",
                           "Q",         "PitchShift", "Vibrato Depth", "Vibrato Freq"};
    const double defaults[] = {1.0, 1.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.1};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(a.GetParameterName(i), names[i]);
        EXPECT_NEAR(a.GetParameter(i), defaults[i], 1e-7) << i;
    }
    EXPECT_EQ(a.GetParameterText(0), "100");
    EXPECT_EQ(a.GetParameterText(7), "10");
    EXPECT_EQ(a.GetParameterName(8), "?");
    EXPECT_EQ(a.GetParameter(8), 0.0);
    EXPECT_EQ(a.GetParameterName(-1), "?");

    // Parameter 5 refuses the write and stays at its default, while parameter 3 below accepts one,
    // so a valid index alone does not make a parameter writable.
    a.SetParameter(5, 0.7);
    EXPECT_EQ(a.GetParameter(5), 0.0);
    a.SetParameter(8, 0.7);
    EXPECT_EQ(a.GetParameter(8), 0.0);
    a.SetParameter(3, 0.37);
    EXPECT_NEAR(a.GetParameter(3), 0.37, 1e-7);
    EXPECT_EQ(a.GetParameterText(3), "37");

    double lo = -1, hi = -1, step = -1;
    bool discrete = true;
    a.GetParameterRange(2, lo, hi, step, discrete);
    EXPECT_EQ(lo, 0.0);
    EXPECT_EQ(hi, 1.0);
    EXPECT_EQ(step, 0.01);
    EXPECT_FALSE(discrete);
    EXPECT_EQ(a.ProcessAudio(nullptr, nullptr), nullptr);

    struct Case
    {
        int columns;
        std::vector<int> layout;
    };
    // An entry of -2 is no parameter index. Three columns put one after each full group of three,
    // one column needs none, and ten columns add two more after the last parameter.
    const Case cases[] = {
        {3, {0, 1, 2, -2, 3, 4, 5, -2, 6, 7}},
        {1, {0, 1, 2, 3, 4, 5, 6, 7}},
        {8, {0, -2, 1, -2, 2, -2, 3, -2, 4, -2, 5, -2, 6, -2, 7}},
        {10, {0, -2, 1, -2, 2, -2, 3, -2, 4, -2, 5, -2, 6, -2, 7, -2, -2}},
        {0, {}},
    };
    for (const Case& c : cases)
    {
        std::vector<int> layout;
        a.GetParameterLayout(c.columns, layout);
        EXPECT_EQ(layout, c.layout) << c.columns;
    }
}

TEST(DFTAnalyzerTest, EverySampleRateSetsUpTheOneBankInPlace)
{
    DFTAnalyzer a;
    const FilterBank* bank = &a.Bank();
    a.SetSampleRate(44100, 256);
    a.SetSampleRate(96000, 128);
    EXPECT_EQ(&a.Bank(), bank);
    EXPECT_TRUE(a.prepared.load());
    EXPECT_EQ(a.sampleRate, 96000);
    EXPECT_EQ(a.centres[0], 0.0);
    EXPECT_NEAR(a.centres[1], 43.2353, 1e-4);
    EXPECT_EQ(a.centres[255], 11025.0);
    EXPECT_EQ(bank->bands, 256);
    EXPECT_EQ(bank->order, 3);
    // Band 100's middle stage at 100 * 43.24 Hz, with the band width 43.24 Hz, at 96 kHz.
    const double f = a.centres[100];
    // The coefficient is a pole at radius exp(-pi B / rate) and angle 2 pi f / rate. Here B =
    // 43.2353 Hz and f = 4323.53 Hz, so the radius is about 0.998586 and the angle about 0.28297.
    const double r = std::exp(-M_PI * (11025.0 / 255.0) / 96000.0);
    EXPECT_NEAR(std::arg(bank->Coefficient(100, 1)), 2.0 * M_PI * f / 96000.0, 1e-5);
    EXPECT_NEAR(std::abs(bank->Coefficient(100, 1)), r, 1e-5);
}

} // namespace

} // namespace ambrin
