/*
 * Feeds voices to a module's raw voice bank and compares the rendered samples with sines worked
 * out by hand or by the standard library. A block is made in a fixed order: reset, feed the voices
 * that should sound, then render. Frequency and amplitude glide in a straight line from the
 * previous block's values to the new ones, so results depend on the blocks before. A voice left
 * out of a block glides to amplitude zero.
 */
#include "engine/api/SecretModuleAPI.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace ambrin {

namespace {

using ambrin::test::FakeMainAPI;

// The fake main API collects log lines. Rate and voices are set up in the constructor, so each
// test starts with a silent bank at 48 kHz.
struct RawVoices : ::testing::Test
{
    FakeMainAPI main;
    SecretModuleAPI api{&main, 3};
    RawVoiceBlock block;

    RawVoices()
    {
        EXPECT_TRUE(api.SetRawVoiceRate(1, 48000.0));
        EXPECT_TRUE(api.HasRawVoices());
    }

    void Render(int count)
    {
        block.count = count;
        api.RenderRawVoices(&block, nullptr, nullptr);
    }

    // Each feed is voice, start flag, frequency in cycles per sample and target amplitude. The
    // reset must come first: it is what turns a voice that is not fed again into one that fades.
    void Block(int count, std::initializer_list<std::tuple<int, bool, float, float>> feeds)
    {
        api.ResetRawVoices(1);
        for (const auto& [voice, start, f, a] : feeds)
            api.FeedRawVoice(voice, false, start, f, a, 0.0f);
        Render(count);
    }
};

TEST_F(RawVoices, GlideFromSilenceInFrequencyAndAmplitude)
{
    Block(4, {{0, true, 0.25f, 1.0f}});
    // At sample i the amplitude is i/4 and the phase step is i/16 of a cycle. Sample 2 is 0.5 *
    // sin(2 pi / 16) = 0.191342 and sample 3 is 0.75 * sin(2 pi * 3/16) = 0.692910.
    const float expected[4] = {0.0f, 0.0f, 0.191342f, 0.692910f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR(block.left[i], expected[i], 1e-6f) << i;
        EXPECT_EQ(block.right[i], block.left[i]);
    }
    for (int i = 4; i < RawVoiceBlock::kMaxSamples; ++i)
        ASSERT_EQ(block.left[i], 0.0f);
    // Phases 0, 0, 1/16, 3/16, and 3/16 + 3/16 after the last sample.
    EXPECT_DOUBLE_EQ(api.RawVoices().Voice(0).phase, 0.375);
}

TEST_F(RawVoices, VoicesSumAndHoldTheirValuesAcrossBlocks)
{
    Block(4, {{0, true, 0.25f, 1.0f}, {5, true, 0.25f, 1.0f}});
    EXPECT_NEAR(block.left[3], 2 * 0.692910f, 2e-6f);

    // Voice 0 holds amplitude 1; voice 5, no longer fed, fades from 1 towards 0; both at a
    // quarter cycle per sample from phase 0.375.
    Block(4, {{0, false, 0.25f, 1.0f}});
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(block.left[i], (2.0 - 0.25 * i) * std::sin(2.0 * M_PI * (0.375 + 0.25 * i)), 1e-5) << i;
}

TEST_F(RawVoices, AnUnfedVoiceFadesOverOneBlockThenFallsSilent)
{
    Block(8, {{2, true, 0.1f, 0.5f}});
    // The ramp steps from 0.5 towards 0 over the eight samples. The stored amplitude is then 0, so
    // the next unfed block has nothing left to fade.
    Block(8, {});
    EXPECT_NE(block.left[1], 0.0f);
    EXPECT_EQ(api.RawVoices().Voice(2).amplitude, 0.0f);
    Block(8, {});
    for (float s : block.left)
        ASSERT_EQ(s, 0.0f);
    EXPECT_EQ(api.RawVoices().Voice(2).startCount, 1);
}

TEST_F(RawVoices, ARestartKeepsTheFrequencyGlideButResetsThePhase)
{
    Block(4, {{1, true, 0.25f, 1.0f}});
    Block(4, {{1, true, 0.125f, 1.0f}});
    const RawVoice& v = api.RawVoices().Voice(1);
    // Increments glide from 0.25 down towards 0.125: 0.25 + 3 * (-0.03125) for the last one.
    EXPECT_DOUBLE_EQ(v.phase, 0.25 + 0.21875 + 0.1875 + 0.15625);
    EXPECT_EQ(block.left[0], 0.0f); // phase 0 again
    // After rendering, this still holds the value the block glided from; it is not yet replaced by
    // 0.125.
    EXPECT_EQ(v.previousFrequency, 0.25f);
}

TEST_F(RawVoices, BadVoiceNumbersChangeNothing)
{
    Block(4, {{0, true, 0.25f, 1.0f}});
    // Voice 127 is the last valid one, so a number clamped into range instead of refused would
    // show up in it.
    const RawVoice before = api.RawVoices().Voice(127);
    api.FeedRawVoice(128, false, true, 0.3f, 1.0f, 0.0f);
    ASSERT_EQ(main.logLines.size(), 1u);
    EXPECT_EQ(main.logLines[0], "RAW voice higher than 127");
    // Negative numbers are dropped without a log line, even the smallest int, whose sign cannot be
    // flipped.
    api.FeedRawVoice(-1, false, true, 0.3f, 1.0f, 0.0f);
    api.FeedRawVoice(std::numeric_limits<int>::min(), false, true, 0.3f, 1.0f, 0.0f);
    EXPECT_EQ(main.logLines.size(), 1u);
    EXPECT_EQ(std::memcmp(&before, &api.RawVoices().Voice(127), sizeof before), 0);
    for (int v = 0; v < RawVoiceBank::kVoices; ++v)
        EXPECT_EQ(api.RawVoices().Voice(v).frequency, v == 0 ? 0.25f : 0.0f);
}

TEST_F(RawVoices, BlockCountsOutsideTheBlockRenderNothingOrAFullBlock)
{
    Block(4, {{0, true, 0.25f, 1.0f}});
    // Stale values show that rendering clears the whole block, even when the count is 0.
    std::fill(std::begin(block.left), std::end(block.left), 9.0f);
    std::fill(std::begin(block.right), std::end(block.right), 9.0f);
    Block(0, {{0, false, 0.25f, 1.0f}});
    for (int i = 0; i < RawVoiceBlock::kMaxSamples; ++i)
        ASSERT_TRUE(block.left[i] == 0.0f && block.right[i] == 0.0f) << i;
    EXPECT_EQ(api.RawVoices().Voice(9).startCount, 1); // silent voices still update

    // A count beyond the block is cut to its size, so index 255, the last sample, is written and
    // nothing after it.
    Block(100000, {{0, false, 0.25f, 1.0f}});
    EXPECT_NE(block.left[255], 0.0f);
    api.RenderRawVoices(nullptr, nullptr, nullptr);
}

TEST_F(RawVoices, HugeFrequenciesKeepThePhaseInOneCycle)
{
    Block(256, {{0, true, 1e30f, 1.0f}, {1, true, std::numeric_limits<float>::infinity(), 1.0f}});
    for (int v : {0, 1})
    {
        const double phase = api.RawVoices().Voice(v).phase;
        // A NaN phase would fail both comparisons, so this also rules out infinity leaking into
        // the phase.
        EXPECT_TRUE(phase >= 0.0 && phase <= 1.0) << v << " " << phase;
    }
}

TEST_F(RawVoices, AFullBankAllocatesNothing)
{
    for (int round = 0; round < 3; ++round)
    {
        ambrin::test::AllocationCounter counter;
        api.ResetRawVoices(1);
        // Round 0 starts all the voices and the later rounds hold them, so both paths are counted.
        for (int v = 0; v < RawVoiceBank::kVoices; ++v)
            api.FeedRawVoice(v, false, round == 0, 0.001f * float(v + 1), 0.01f, 0.0f);
        Render(256);
        EXPECT_EQ(counter.count(), 0);
    }
}

} // namespace

// The bank's sine (four or two samples at a time as the processor allows, the last few alone)
// stays within float rounding of the library's over every phase a block meets.
TEST(RawVoiceSines, EverySampleIsTheSineOfItsPhase)
{
    RawVoiceBank bank;
    bank.SetSampleRate(48000.0);
    RawVoiceBlock block;
    double phase = 0.0;
    for (const float f : {0.0123f, 0.25f, 0.4999f, 0.3333f, 1e-4f})
    {
        bank.Reset();
        // Only the first frequency starts the voice; the later ones go on from the phase and glide
        // from the frequency before.
        bank.Feed(0, phase == 0.0, f, 1.0f);
        // 255 is 63 * 4 + 3, so samples are left over for the one-at-a-time path.
        block.count = 255;
        // The three starting values are read after the feed and before the render, which moves the
        // phase on.
        const double start = bank.Voice(0).phase;
        const float previousFrequency = bank.Voice(0).previousFrequency;
        const float previousAmplitude = bank.Voice(0).previousAmplitude;
        bank.Render(block);
        double p = start;
        const float df = (f - previousFrequency) / 255.0f;
        const float da = (1.0f - previousAmplitude) / 255.0f;
        for (int i = 0; i < 255; ++i)
        {
            const double g = previousAmplitude + da * static_cast<float>(i);
            ASSERT_NEAR(block.left[i], g * std::sin(2.0 * M_PI * p), 1e-7) << f << " at " << i;
            ASSERT_EQ(block.right[i], block.left[i]);
            // The phase is not wrapped here, which the library's sine does not mind.
            p += previousFrequency + df * static_cast<float>(i);
        }
        phase = p;
    }
}

} // namespace ambrin
