// The Reverb built by name through the program's factory table, alone in one chain of a patch,
// through engine, player and output stage.

#include "modules/effects/ReverbModule.h"
#include "tests/modules/effects/OneModulePatch.h"
#include "tests/system/SystemRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace ambrin::test;

class ConvolutionPatchRun : public OneModulePatchRun
{};

TEST_P(ConvolutionPatchRun, ReverbTurnsAnImpulseIntoItsScaledResponse)
{
    system.Prepare(rate, block); // the reverb reads the audio settings when it is built
    Load("Reverb", "         seed : 2751769258435193524\n         drywet : 1.00\n");
    auto* reverb = ModuleAt<ReverbModule>(system, kPatchModuleHost);
    ASSERT_NE(reverb, nullptr);
    const auto engine = reverb->Engine();
    ASSERT_NE(engine, nullptr);

    // The expected output: the response resampled by the engine's own preparation path.
    const auto& ir = reverb->ImpulseResponse();
    FloatBuffer::Ptr left = FloatBuffer::Resample(FloatBuffer::FromChannel(ir, 0), 44100, rate);
    FloatBuffer::Ptr right = FloatBuffer::Resample(FloatBuffer::FromChannel(ir, 1), 44100, rate);
    ASSERT_EQ(left->samples.size(), engine->impulseResponseLength());

    std::vector<float> impulse(left->samples.size() + 1000, 0.0f);
    impulse[0] = 1.0f;
    const StereoSignal out = RunEngine(system, impulse);
    const float gain = engine->gain();
    // The input reaches both channels; the engine convolves their mid signal.
    double worst = 0.0, peak = 0.0;
    for (std::size_t n = 0; n < left->samples.size(); ++n)
    {
        peak = std::max(peak, static_cast<double>(std::abs(gain * left->samples[n])));
        worst = std::max(worst, static_cast<double>(std::abs(out.left[n] - gain * left->samples[n])));
        worst = std::max(worst, static_cast<double>(std::abs(out.right[n] - gain * right->samples[n])));
    }
    EXPECT_LT(worst, 1e-5) << "peak " << peak;
    EXPECT_GT(peak, 0.01);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, ConvolutionPatchRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         RateAndBlockName);

} // namespace
