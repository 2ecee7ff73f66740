/*
 * Drives the ladder module through its processor, as a host would: set the rate, then hand over
 * blocks. The filter has no knobs in play here, so the expected levels follow from fixed constants
 * and a closed form. Several tests compare whole runs for exact equality, which works only because
 * setting the rate brings the states back to the same start. The last test counts allocations over
 * preparation and processing.
 */
#include "modules/effects/VALadderModule.h"

#include "engine/core/LoadData.h"
#include "tests/engine/ModuleTestSupport.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class VALadderModuleTest : public ::testing::Test
{
protected:
    FakeMainAPI api;
    LoadData state;
    // Built from api and state, so it must be declared after them; ladder below refers to the
    // module this processor owns.
    VALadderProcessor processor{api, 8, state};
    VALadderModule& ladder = *static_cast<VALadderModule*>(processor.module);
};

TEST_F(VALadderModuleTest, IsAFixedLowpassWithStrongSaturation)
{
    EXPECT_EQ(processor.GetName(), "VA Ladder");
    EXPECT_EQ(ladder.kind, 1);
    // Before the first SetSampleRate the filter holds -1 here; preparation replaces it with the
    // fixed 500 Hz.
    EXPECT_EQ(ladder.filter.lastCutoff, -1.0);
    EXPECT_EQ(ladder.filter.mode, 0u);
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        processor.SetSampleRate(rate, 256);
        EXPECT_DOUBLE_EQ(ladder.filter.feedbackGain, 0.388);
        EXPECT_EQ(ladder.filter.lastCutoff, 500.0);
        EXPECT_DOUBLE_EQ(ladder.filter.samplePeriod, 1.0 / rate);
        // A constant: the lowpass's DC gain 1 / (1 + k), then tanh(7.35 x).
        const std::vector<float> y = RunMono(processor, std::vector<float>(rate / 4, 0.01f));
        EXPECT_NEAR(y.back(), 0.0529, 0.0005);
        // The numbers: 7.35 * 0.01 / 1.388 = 0.05295, and its tanh is 0.0529. A quarter of a
        // second is long enough for the lowpass to settle on the constant.
        EXPECT_NEAR(y.back(), std::tanh(7.35 * 0.01 / 1.388), 1e-5);
    }
    // Large inputs saturate towards +-1.
    processor.SetSampleRate(44100, 256);
    for (float level : {10.0f, -10.0f})
    {
        const std::vector<float> y = RunMono(processor, std::vector<float>(11025, level));
        EXPECT_GT(std::fabs(y.back()), 0.999f);
        // The bound includes 1, because tanh of a large value rounds to exactly 1 in float.
        EXPECT_LE(std::fabs(y.back()), 1.0f);
        EXPECT_EQ(std::signbit(y.back()), std::signbit(level));
    }
}

TEST_F(VALadderModuleTest, StereoLeavesEqualChannelsFromTheLeftInput)
{
    processor.SetSampleRate(48000, 128);
    // The right input differs in pitch and level, so any trace of it in the output would break the
    // equality with the mono run.
    const StereoSignal x{Sine(220.0, 48000.0, 4096, 0.4), Sine(5000.0, 48000.0, 4096, 0.9)};
    const StereoSignal y = RunStereo(processor, x, 128);
    EXPECT_EQ(y.left, y.right);
    processor.SetSampleRate(48000, 128);
    EXPECT_EQ(RunMono(processor, x.left, 128), y.left);
}

TEST_F(VALadderModuleTest, PrepareClearsTheStatesAndANonFiniteBlockIsForgotten)
{
    const std::vector<float> x = Sine(700.0, 44100.0, 1024, 0.3);
    processor.SetSampleRate(44100, 256);
    const std::vector<float> fresh = RunMono(processor, x);
    // Leaves the states at arbitrary values, so that the next run can match only if preparation
    // clears them.
    RunMono(processor, Sine(100.0, 44100.0, 777, 0.8));
    processor.SetSampleRate(44100, 256);
    EXPECT_EQ(RunMono(processor, x), fresh);

    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        std::vector<float> block(256, 0.2f);
        block[17] = bad;
        RunMono(processor, block);
        // No SetSampleRate comes between the bad block and this run, so the processor itself must
        // have reset the states.
        EXPECT_EQ(RunMono(processor, x), fresh) << "the states were cleared after the bad block";
    }

    TidewellFrame frame;
    SignalValue empty(256);
    empty.ToMono()->samples[0] = 0.5f;
    // A block with no samples must pass through without its buffer being written.
    empty.count = 0;
    EXPECT_EQ(processor.ProcessAudio(&empty, &frame), &frame);
    EXPECT_EQ(empty.AsMono()->samples[0], 0.5f);
}

TEST_F(VALadderModuleTest, PrepareAndBlocksAllocateNothing)
{
    SignalValue value(256);
    value.ToStereo();
    TidewellFrame frame;
    // Created after the value and the frame, so that their own buffers are not counted.
    AllocationCounter counter;
    processor.SetSampleRate(44100, 256);
    for (int block = 0; block < 50; ++block)
    {
        for (int i = 0; i < 256; ++i)
            value.AsStereo()->left[i] = std::sin(0.02f * static_cast<float>(256 * block + i));
        processor.ProcessAudio(&value, &frame);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
