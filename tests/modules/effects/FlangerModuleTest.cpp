/*
 * Checks a flanger from its settings to its samples: how slot values scale into module parameters,
 * what a frozen or moving sweep does to a signal, and how saved state restores both. Parameter 0
 * sets the sweep's speed and parameter 1 its delay range, as the tests of rateStep and depthSpan
 * show. Most sample checks freeze the sweep first, because a fixed delay has a closed form to
 * compare with.
 */
#include "modules/effects/FlangerModule.h"

#include "render/SecretTexture.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ambrin {

namespace {

using namespace ambrin::test;

class FlangerModuleTest : public ::testing::Test, public EffectModuleRig<FlangerProcessor, MDAFlangerModule>
{};

// x on both channels (the flanger makes every block stereo); the left output.
std::vector<float> RunLeft(ModuleHostProcessor& p, const std::vector<float>& x, int block = 256)
{
    // Equal channels make the left output stand for both.
    return RunStereo(p, {x, x}, block).left;
}

TEST_F(FlangerModuleTest, AFreshFlangerShowsAndUsesTheSameSettings)
{
    EXPECT_EQ(processor.GetName(), "Flanger");
    EXPECT_FLOAT_EQ(Slot(0), 0.5f);
    EXPECT_FLOAT_EQ(Slot(1), 0.5f);
    EXPECT_FLOAT_EQ(Slot(2), 0.47f);
    // The module holds scaled values while the slots keep the knob's: 0.5 x 0.6 = 0.3 and 0.5 x
    // 0.5 = 0.25. Dry/wet goes through unscaled.
    EXPECT_FLOAT_EQ(module.params[0], 0.3f);
    EXPECT_FLOAT_EQ(module.params[1], 0.25f);
    EXPECT_FLOAT_EQ(module.params[2], 0.47f);
    // 0.079 Hz over 0 .. 125 samples, computed for 44100 Hz at construction.
    EXPECT_NEAR(module.rateStep * 44100.0f / 2.0f, 0.0794f, 1e-4f);
    EXPECT_FLOAT_EQ(module.minDelay, 0.0f);
    EXPECT_FLOAT_EQ(module.depthSpan, 125.0f);
    EXPECT_NEAR(module.feedback, -0.4427f, 1e-5f);
    processor.SetSampleRate(48000, 256);
    // The step is per sample, so a new rate must recompute it to keep the sweep at the same speed
    // in Hz.
    EXPECT_NEAR(module.rateStep * 48000.0f / 2.0f, 0.0794f, 1e-4f);
}

TEST_F(FlangerModuleTest, AFrozenSweepGivesTheClosedFormImpulseResponse)
{
    processor.SetSampleRate(44100, 256);
    module.SetParameter(0, 0.01); // below 1/60
    module.SetParameter(1, 0.4);  // 2000 x 0.2^2 = 80 samples
    // A step of exactly 0 holds the phase at its starting 0, where the delay is the whole span of
    // 80 samples.
    EXPECT_EQ(module.rateStep, 0.0f);
    const float p2 = module.params[2];
    const float fb = module.feedback;
    const std::vector<float> y = RunLeft(processor, Impulse(512));
    // The output is (1 - p2) x input - p2 x delayed. The delayed sample is fed back one sample
    // later, so repeats come every 81 samples after the first at 80: 161, then 242. With p2 = 0.47
    // and feedback -0.4427 the values are 0.53, -0.47, 0.208 and -0.092.
    EXPECT_FLOAT_EQ(y[0], 1.0f - p2);
    EXPECT_FLOAT_EQ(y[80], -p2);
    EXPECT_FLOAT_EQ(y[161], -p2 * fb);
    EXPECT_FLOAT_EQ(y[242], -p2 * fb * fb);
    EXPECT_EQ(module.phase, 0.0f);
    for (std::size_t n : {1u, 79u, 81u, 160u, 162u})
        EXPECT_EQ(y[n], 0.0f) << n;
}

TEST_F(FlangerModuleTest, DryWetZeroPassesAndZeroDelayReadsTheSampleJustWritten)
{
    processor.SetSampleRate(44100, 256);
    module.SetParameter(2, 0.0);
    const std::vector<float> x = Sine(300.0, 44100.0, 1024, 0.8);
    const StereoSignal y = RunStereo(processor, {x, x});
    EXPECT_EQ(y.left, x);
    EXPECT_EQ(y.right, x);

    // A mono block leaves as stereo.
    TidewellFrame frame;
    SignalValue mono(256);
    mono.ToMono()->samples[3] = 0.5f;
    processor.ProcessAudio(&mono, &frame);
    ASSERT_EQ(mono.kind, SignalKind::Stereo);
    EXPECT_EQ(mono.AsStereo()->left[3], 0.5f);
    EXPECT_EQ(mono.AsStereo()->right[3], 0.5f);

    // Delay 0 with half wet: 0.5 in - 0.5 (in + feedback x last).
    FlangerProcessor fresh(api, kHost, state);
    auto& flanger = ModuleOf(fresh);
    fresh.SetSampleRate(44100, 256);
    flanger.SetParameter(1, 0.0);
    flanger.SetParameter(2, 0.5);
    const std::vector<float> z = RunLeft(fresh, x);
    float last = 0.0f;
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        // At sample 0 last is 0, so dry and delayed parts cancel to 0; later samples leave just
        // -0.5 x feedback x last.
        const float delayed = x[n] + flanger.feedback * last;
        ASSERT_NEAR(z[n], 0.5f * x[n] - 0.5f * delayed, 1e-6f) << n;
        last = delayed;
    }
}

TEST_F(FlangerModuleTest, TheSweepCoversItsDelayRange)
{
    // Phase advances by rateStep and wraps from above 1 by 2, for any block length.
    processor.SetSampleRate(44100, 256);
    module.SetParameter(0, 1.0); // 0.63 Hz
    const float step = module.rateStep;
    // The phase travels 2 per cycle, from -1 to 1, so step x rate / 2 is the speed in Hz.
    EXPECT_NEAR(step * 44100.0f / 2.0f, std::pow(10.0f, -0.2f), 1e-4f);
    float phase = 0.0f;
    float low = 1.0f, high = -1.0f;
    // 400 x 256 samples are about 2.3 s, more than one cycle of 1.6 s, so both ends are reached.
    // The phase moves about 0.007 per block, which is why reading it at block ends still finds
    // values beyond 0.99.
    for (int block = 0; block < 400; ++block)
    {
        RunLeft(processor, std::vector<float>(256, 0.0f), 256);
        for (int i = 0; i < 256; ++i)
        {
            phase += step;
            if (phase > 1.0f)
                phase -= 2.0f;
        }
        ASSERT_NEAR(module.phase, phase, 1e-3f);
        low = std::min(low, module.phase);
        high = std::max(high, module.phase);
    }
    EXPECT_LT(low, -0.99f);
    EXPECT_GT(high, 0.99f);
}

TEST_F(FlangerModuleTest, QuietFeedbackRestartsFromZero)
{
    processor.SetSampleRate(44100, 256);
    // Stops the sweep so that the delay stays at 5 whole samples.
    module.SetParameter(0, 0.0);
    module.SetParameter(1, 0.1); // 5 samples
    RunLeft(processor, Impulse(256, 1e-12f));
    EXPECT_EQ(module.lastLeft, 0.0f);
    EXPECT_EQ(module.lastRight, 0.0f);
    // A louder right channel is cleared with the left one.
    StereoSignal x{std::vector<float>(256, 0.0f), std::vector<float>(256, 0.0f)};
    // Sample 250 comes out of the delay at 250 + 5 = 255, the last of the block, so lastRight
    // would be 1 if the silent left channel did not clear both.
    x.right[250] = 1.0f;
    RunStereo(processor, x);
    EXPECT_EQ(module.lastRight, 0.0f);
}

TEST_F(FlangerModuleTest, ValueTextsFollowTheParameters)
{
    struct Case
    {
        int slot;
        double value;
        const char* text;
    };
    const Case cases[] = {{0, 0.5, "11ms"}, {0, 0.0, "1ms"},  {0, 1.0, "20ms"},
                          {1, 0.5, "1 Hz"}, {1, 0.0, "0 Hz"}, {1, 0.75, "2 Hz"}};
    // The texts follow the knob on the panel's own scale, not the running sweep: slot 1 at 0.5
    // reads 1 Hz.
    for (const Case& c : cases)
    {
        module.SetParameter(c.slot, c.value);
        SecretTexture* t = module.slotTextures[c.slot];
        t->ClearLayers();
        module.DrawSlot(c.slot, t, true);
        EXPECT_TRUE(t->HasText(c.text)) << c.slot << " " << c.value;
        EXPECT_TRUE(t->HasText(c.slot == 0 ? "DEPTH" : "RATE"));
    }
}

TEST_F(FlangerModuleTest, StateTextAndBytesBringTheSoundBack)
{
    EXPECT_EQ(Saved(processor), "depth : 0.50\nrate : 0.50\ndrywet : 0.47\n");
    auto restored = Restored("state : {\ndepth : 0.25\nrate : 0.80\ndrywet : 0.90\n}");
    auto& flanger = ModuleOf(*restored);
    // Text carries knob values and the module scales them again: 0.25 x 0.6 = 0.15 and 0.80 x 0.5
    // = 0.4.
    EXPECT_FLOAT_EQ(flanger.params[0], 0.15f);
    EXPECT_FLOAT_EQ(flanger.params[1], 0.4f);
    EXPECT_FLOAT_EQ(flanger.params[2], 0.9f);
    EXPECT_FLOAT_EQ(flanger.wet, 0.9f);
    EXPECT_EQ(Saved(*restored), "depth : 0.25\nrate : 0.80\ndrywet : 0.90\n");

    // A patch without the keys loads as a fresh flanger.
    auto old = Restored("state : {\nsomething : 1\n}");
    EXPECT_FLOAT_EQ(ModuleOf(*old).params[0], 0.3f);
    // The earlier restore left 0.25 in this shared slot, so 0.5 shows that missing keys write the
    // default.
    EXPECT_FLOAT_EQ(Slot(0), 0.5f);

    // Version 1, then depth 1.0, rate 0.2 and dry/wet 0.6, 16 bytes in all; the 12 tried below cut
    // off the last value.
    const float bytes[] = {1.0f, 1.0f, 0.2f, 0.6f};
    EXPECT_TRUE(module.LoadBinaryState(bytes, sizeof bytes));
    EXPECT_FLOAT_EQ(module.params[0], 0.6f);
    EXPECT_FLOAT_EQ(module.params[1], 0.1f);
    EXPECT_FLOAT_EQ(Slot(1), 0.2f);
    const float nan[] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 0.2f, 0.6f};
    EXPECT_FALSE(module.LoadBinaryState(nan, sizeof nan));
    EXPECT_FALSE(module.LoadBinaryState(bytes, 12));
    // Still 1.0 x 0.6 from the good bytes: a refused load changes nothing here.
    EXPECT_FLOAT_EQ(module.params[0], 0.6f);
}

TEST_F(FlangerModuleTest, BlocksAllocateNothing)
{
    processor.SetSampleRate(48000, 256);
    SignalValue mono(256);
    SignalValue stereo(256);
    stereo.ToStereo();
    TidewellFrame frame;
    AllocationCounter counter;
    processor.SetSampleRate(48000, 256);
    for (int block = 0; block < 40; ++block)
    {
        // ToMono is needed in every round, since the flanger left this value stereo; the change of
        // kind is counted too.
        mono.ToMono()->samples[block] = 1.0f;
        stereo.AsStereo()->left[block] = 0.5f;
        processor.ProcessAudio(&mono, &frame);
        processor.ProcessAudio(&stereo, &frame);
    }
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
