/*
 * Checks a chorus of three voices, from its parameters down to single samples. In each voice,
 * white noise passes a lowpass and is scaled around a base delay, and the result moves the read
 * position in a delay line. Depth sets the base delay, rate sets the lowpass cutoff, and the third
 * parameter mixes dry and wet. The voices exist only after SetSampleRate, which also restarts
 * them, so tests call it before reading a voice and again before comparing sound. Expected values
 * come from formulas, a seeded random generator or a second processor.
 */
#include "modules/effects/ChorusModule.h"

#include "render/SecretTexture.h"
#include "tests/modules/effects/EffectModuleRig.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/FilterResponse.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

namespace ambrin {

namespace {

using namespace ambrin::test;

class ChorusModuleTest : public ::testing::Test, public EffectModuleRig<ChorusProcessor, ATKChorusModule>
{};

TEST_F(ChorusModuleTest, AFreshChorusShowsTheSettingsItRunsWith)
{
    EXPECT_EQ(processor.GetName(), "Chorus");
    EXPECT_FLOAT_EQ(Slot(0), 0.5f);
    EXPECT_FLOAT_EQ(Slot(1), 0.2f);
    EXPECT_FLOAT_EQ(Slot(2), 0.75f);
    EXPECT_EQ(module.Voice(0), nullptr);
    module.SetParameter(0, 0.3); // before Prepare only stored
    EXPECT_FLOAT_EQ(module.depthValue, 0.3f);
    processor.SetSampleRate(44100, 256);
    // Depth 0.3 gives 1 + 19 * 0.3 = 6.7 ms, about 295.5 samples at 44.1 kHz, so the value stored
    // earlier is used when the voices are built.
    EXPECT_NEAR(module.Voice(1)->offsetVolume.GetVolume(), (1.0f + 19.0f * 0.3f) * 44.1f, 1e-3f);
}

TEST_F(ChorusModuleTest, DepthAndRateMapToBaseDelaysAndCutoffs)
{
    processor.SetSampleRate(44100, 256);
    struct Case
    {
        int index;
        double value;
        float expected[3];
    };
    // The middle voice runs from 1 to 20 ms, 44.1 to 882 samples, and from 0.1 to 2.5 Hz. Voice 0
    // has about 0.68 times its delay and 1.15 times its cutoff; voice 2 has about 1.28 and 0.96
    // times.
    const Case cases[] = {{0, 0.0, {29.97f, 44.1f, 56.52f}},
                          {0, 1.0, {599.4f, 882.0f, 1130.4f}},
                          {1, 0.0, {0.115f, 0.1f, 0.0957f}},
                          {1, 1.0, {2.88f, 2.5f, 2.39f}}};
    for (const Case& c : cases)
    {
        module.SetParameter(c.index, c.value);
        for (int v = 0; v < 3; ++v)
        {
            ATKMonoChorus* voice = module.Voice(v);
            if (c.index == 0)
            {
                EXPECT_NEAR(voice->offsetVolume.GetVolume(), c.expected[v], 1e-4f * c.expected[v]) << v;
                // With offset equal to volume, the delay is base * (1 + x) for lowpassed noise x.
                // As x stays within 0.99, the delay stays between 0.01 and 1.99 times the base.
                EXPECT_EQ(voice->offsetVolume.GetOffset(), voice->offsetVolume.GetVolume());
            }
            else
                EXPECT_NEAR(voice->lowpass.GetCutoff(), c.expected[v], 0.005f) << v;
        }
    }
    // Both sizes equal a sixteenth of a second, rounded down: 2756.25 becomes 2756, and 48 kHz
    // gives 3000. The longest delay at 44.1 kHz, 1.99 * 1130.4 or about 2249.5 samples, fits.
    EXPECT_EQ(module.Voice(0)->delayLine.LineSize(), 2756);
    processor.SetSampleRate(48000, 256);
    EXPECT_EQ(module.Voice(2)->delayLine.LineSize(), 3000);
    // The largest swing stays inside the line.
    EXPECT_LT(1.99f * 1130.4f, 2756.0f);
}

TEST_F(ChorusModuleTest, VoicesDrawDifferentStretchesOfOneNoiseSequence)
{
    EXPECT_EQ(ATKMonoChorus::NoiseAdvance(0), 0);
    EXPECT_EQ(ATKMonoChorus::NoiseAdvance(1), 100);
    EXPECT_EQ(ATKMonoChorus::NoiseAdvance(2), 141);
    for (int v = 0; v < 3; ++v)
    {
        ATKMonoChorus voice(v, 44100);
        voice.Build(44100);
        atk::OutPointerFilter<float> out;
        // Taps the noise source directly, ahead of the lowpass.
        out.SetInputPort(0, voice.noise, 0);
        std::vector<float> y(64);
        out.SetPointer(y.data(), 64);
        out.Process(64);
        std::mt19937 reference;
        // Skipping the voice's advance in a default-seeded generator brings it to the draw with
        // which that voice begins.
        reference.discard(static_cast<unsigned long long>(ATKMonoChorus::NoiseAdvance(v)));
        for (float s : y)
            ASSERT_FLOAT_EQ(s, atk::WhiteNoiseGeneratorFilter<float>::Map(static_cast<std::uint32_t>(reference())));
    }
}

TEST(MyLowpassFilterTest, StaysWithinItsLimitAndFollowsTheFourPoleMagnitude)
{
    MyLowpassFilter<float> filter;
    filter.SetInputSamplingRate(44100);
    filter.SetCutoff(5000.0f);
    std::mt19937 random(9);
    std::uniform_real_distribution<float> huge(-1e6f, 1e6f);
    for (int n = 0; n < 20000; ++n)
    {
        // Even inputs of up to a million must stay within 0.99. The chorus relies on this limit to
        // keep its delays above zero and inside the line.
        const float y = filter.Tick(huge(random));
        ASSERT_LE(std::abs(y), 0.99f) << n;
    }

    const double rate = 44100.0, fc = 200.0;
    for (double f : {fc / 2.0, fc, 2.0 * fc})
    {
        SCOPED_TRACE(f);
        MyLowpassFilter<float> lp;
        lp.SetInputSamplingRate(44100);
        lp.SetCutoff(static_cast<float>(fc));
        // An amplitude of 1e-4 comes out at 0.008 at most, far below the limit, so the filter
        // behaves linearly and its gain can be measured.
        const std::vector<float> x = Sine(f, rate, 88200, 1e-4);
        std::vector<float> y(x.size());
        for (std::size_t n = 0; n < x.size(); ++n)
            y[n] = lp.Tick(x[n]);
        const double gain = std::abs(FitSinusoid(y, 2.0 * std::numbers::pi * f / rate, 44100)) / 1e-4;
        const double r = f / fc;
        // Four equal poles with a gain of 80 at zero frequency: at the cutoff r is 1 and the gain
        // 80 / 4 = 20, about 26 dB. An octave above, it is 80 / 25 = 3.2, about 10 dB.
        EXPECT_NEAR(Db(gain), Db(80.0 / ((1.0 + r * r) * (1.0 + r * r))), 0.5);
    }
}

TEST_F(ChorusModuleTest, DryWetMixesTheVoicesIntoTheirChannels)
{
    const StereoSignal x{Sine(220.0, 44100.0, 8192, 0.5), Sine(330.0, 44100.0, 8192, 0.4)};
    module.SetParameter(2, 0.0);
    processor.SetSampleRate(44100, 256);
    const StereoSignal dry = RunStereo(processor, x);
    // At zero mix the comparison is exact, with no rounding allowed.
    EXPECT_EQ(dry.left, x.left);
    EXPECT_EQ(dry.right, x.right);

    // Fully wet: the voices of a fresh build, run here on their own inputs.
    module.SetParameter(2, 1.0);
    processor.SetSampleRate(44100, 256);
    const StereoSignal out = RunStereo(processor, x);
    // A second processor supplies voices that have not run yet; they are called directly, so no
    // mixing is involved. The signal length of 8192 is a multiple of 256, so the last chunk ends
    // exactly at the end of the vectors.
    ChorusProcessor other(api, kHost, state);
    auto& reference = ModuleOf(other);
    other.SetSampleRate(44100, 256);
    std::vector<float> v[3] = {std::vector<float>(x.left.size()), std::vector<float>(x.left.size()),
                               std::vector<float>(x.left.size())};
    for (std::size_t start = 0; start < x.left.size(); start += 256)
    {
        reference.Voice(0)->Run(x.left.data() + start, v[0].data() + start, 256);
        reference.Voice(2)->Run(x.right.data() + start, v[2].data() + start, 256);
        reference.Voice(1)->Run(x.left.data() + start, v[1].data() + start, 256);
    }
    for (std::size_t n = 0; n < x.left.size(); ++n)
    {
        // The middle voice, fed from the left input, goes to both sides, while voices 0 and 2
        // belong to left and right. Halving the sum makes each side the mean of its two voices.
        ASSERT_FLOAT_EQ(out.left[n], (v[0][n] + v[1][n]) * 0.5f) << n;
        ASSERT_FLOAT_EQ(out.right[n], (v[1][n] + v[2][n]) * 0.5f) << n;
    }
    EXPECT_NE(v[0], v[2]);

    // A mono input leaves as stereo whose channels differ through the outer voices.
    processor.SetSampleRate(44100, 256);
    TidewellFrame frame;
    SignalValue mono(256);
    for (int block = 0; block < 10; ++block)
    {
        // Processing turns the value into stereo, so it is made mono again for every block.
        MonoBlock* m = mono.ToMono();
        for (int i = 0; i < 256; ++i)
            m->samples[i] = std::sin(0.05f * static_cast<float>(256 * block + i));
        processor.ProcessAudio(&mono, &frame);
    }
    ASSERT_EQ(mono.kind, SignalKind::Stereo);
    EXPECT_NE(mono.AsStereo()->left[100], mono.AsStereo()->right[100]);
}

TEST_F(ChorusModuleTest, ConstantsPassAndDelaysStayWithinTheirSwing)
{
    module.SetParameter(1, 1.0); // the fastest modulation
    processor.SetSampleRate(44100, 256);
    module.SetParameter(2, 1.0);
    const float bases[3] = {module.Voice(0)->offsetVolume.GetVolume(), module.Voice(1)->offsetVolume.GetVolume(),
                            module.Voice(2)->offsetVolume.GetVolume()};
    TidewellFrame frame;
    SignalValue value(256);
    for (int block = 0; block < 400; ++block)
    {
        StereoBlock* s = value.ToStereo();
        std::fill_n(s->left, 256, 0.3f);
        std::fill_n(s->right, 256, 0.3f);
        processor.ProcessAudio(&value, &frame);
        for (int v = 0; v < 3; ++v)
        {
            // Holds the delays of the block just processed, so they are checked before the next
            // one.
            const float* delays = module.Voice(v)->offsetVolume.OutputData(0);
            for (int i = 0; i < 256; ++i)
            {
                ASSERT_GE(delays[i], 0.01f * bases[v] - 1e-3f) << v;
                ASSERT_LE(delays[i], 1.99f * bases[v] + 1e-3f) << v;
            }
        }
        // By now at least 21 blocks, 5376 samples, have gone in, more than the 2756 of the line.
        // The initial silence is gone, and a constant reads the same at any delay.
        if (block > 20)
        {
            ASSERT_NEAR(s->left[255], 0.3f, 1e-4f) << block;
            ASSERT_NEAR(s->right[255], 0.3f, 1e-4f) << block;
        }
    }
}

TEST_F(ChorusModuleTest, StateTextAndBytesBringTheSoundBack)
{
    EXPECT_EQ(Saved(processor), "depth : 0.50\nrate : 0.20\ndrywet : 0.75\n");
    auto restored = Restored("state : {\ndepth : 0.10\nrate : 0.90\ndrywet : 0.30\n}");
    auto& chorus = ModuleOf(*restored);
    EXPECT_FLOAT_EQ(chorus.depthValue, 0.1f);
    EXPECT_FLOAT_EQ(chorus.rateValue, 0.9f);
    EXPECT_FLOAT_EQ(chorus.wet, 0.3f);
    restored->SetSampleRate(44100, 256);
    // Rate 0.9 gives 0.1 + 2.4 * 0.9 = 2.26 Hz.
    EXPECT_NEAR(chorus.Voice(1)->lowpass.GetCutoff(), 2.26f, 1e-4f);
    EXPECT_EQ(Saved(*restored), "depth : 0.10\nrate : 0.90\ndrywet : 0.30\n");

    auto old = Restored("state : {\n}");
    // Keys absent from the state text leave the default in place.
    EXPECT_FLOAT_EQ(ModuleOf(*old).wet, 0.75f);

    const float bytes[] = {1.0f, 0.0f, 1.0f, 0.5f};
    EXPECT_TRUE(module.LoadBinaryState(bytes, sizeof bytes));
    EXPECT_FLOAT_EQ(module.rateValue, 1.0f);
    EXPECT_FLOAT_EQ(Slot(1), 1.0f);
    // Only the leading value differs from the accepted array, so that value alone decides the
    // refusal.
    const float wrong[] = {2.0f, 0.0f, 1.0f, 0.5f};
    EXPECT_FALSE(module.LoadBinaryState(wrong, sizeof wrong));

    struct Case
    {
        int slot;
        double value;
        const char* text;
    };
    // The texts are rounded to whole numbers: depth 0.5 is 10.5 ms and shows 11, rate 0.2 is 0.58
    // Hz and shows 1, and rate 1.0 is 2.5 Hz and shows 3.
    for (const Case& c : {Case{0, 0.5, "11ms"}, Case{0, 1.0, "20ms"}, Case{1, 0.2, "1 Hz"}, Case{1, 1.0, "3 Hz"}})
    {
        module.SetParameter(c.slot, c.value);
        SecretTexture* t = module.slotTextures[c.slot];
        // Clears what was drawn before, so the text found must come from this call.
        t->ClearLayers();
        module.DrawSlot(c.slot, t, true);
        EXPECT_TRUE(t->HasText(c.text)) << c.text;
    }
}

TEST_F(ChorusModuleTest, PrepareAtTheSameRateRestartsInPlaceAndBlocksAllocateNothing)
{
    processor.SetSampleRate(48000, 256);
    const StereoSignal x{Sine(500.0, 48000.0, 2048, 0.5), Sine(700.0, 48000.0, 2048, 0.5)};
    const StereoSignal first = RunStereo(processor, x);
    ATKMonoUnit* before = module.Unit(ATKUnits::kLeft);
    SignalValue value(256);
    value.ToStereo();
    TidewellFrame frame;
    {
        AllocationCounter counter;
        // The rate is unchanged, so this restart has to reuse the units already built; it is
        // counted together with the blocks. The pointer comparison below confirms that the same
        // unit is still in use.
        processor.SetSampleRate(48000, 256);
        for (int block = 0; block < 20; ++block)
            processor.ProcessAudio(&value, &frame);
        EXPECT_EQ(counter.count(), 0);
    }
    EXPECT_EQ(module.Unit(ATKUnits::kLeft), before);
    // The same sound as the first run after the restart.
    processor.SetSampleRate(48000, 256);
    EXPECT_EQ(RunStereo(processor, x).left, first.left);
}

} // namespace

} // namespace ambrin
