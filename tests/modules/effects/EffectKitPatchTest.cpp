// The effect kit's modules built by name through the program's factory table, each alone in
// one chain of a patch, through engine, player and output stage.

#include "modules/effects/ChorusModule.h"
#include "modules/effects/DelayModule.h"
#include "modules/effects/FlangerModule.h"
#include "modules/effects/OverdriveModule.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/OneModulePatch.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

constexpr int kModuleHost = kPatchModuleHost;

// Each test runs once per pair of sample rate and block size from the list at the end; rate is the
// pair's first value.
class EffectKitPatchRun : public OneModulePatchRun
{};

TEST_P(EffectKitPatchRun, TheDelaysEchoesLandHalfASecondApart)
{
    Load("Delay", "");
    ASSERT_NE(ModuleAt<ATKDelayModule>(system, kModuleHost), nullptr);
    // Long enough for the second echo, which falls at 2 x rate / 2: sample 44100 of 45100 at 44100
    // Hz.
    std::vector<float> impulse(static_cast<std::size_t>(rate + 1000), 0.0f);
    impulse[0] = 1.0f;
    const StereoSignal out = RunEngine(system, impulse);
    const std::size_t d = static_cast<std::size_t>(rate / 2);
    // The default feedback of 0.25 gives 1, 0.25 and 0.25 x 0.25 = 0.0625. Small tolerances stand
    // here because the signal also passes the engine and output stage.
    EXPECT_NEAR(out.left[0], 1.0f, 1e-6f);
    EXPECT_NEAR(out.left[d], 0.25f, 1e-6f);
    EXPECT_NEAR(out.left[2 * d], 0.0625f, 1e-6f);
    double elsewhere = 0.0;
    for (std::size_t n = 1; n < out.left.size(); ++n)
        if (n != d && n != 2 * d)
            elsewhere += std::abs(out.left[n]);
    // Bounds the sum over the remaining samples, so many tiny leaks count as much as one larger
    // one.
    EXPECT_LT(elsewhere, 1e-5);
}

TEST_P(EffectKitPatchRun, FlangerAndChorusPassTheirDrySignalAndStayFinite)
{
    for (const char* type : {"Flanger", "Chorus"})
    {
        SCOPED_TRACE(type);
        // Dry/wet at 0 must give the input back on both channels, whatever the other two knobs
        // say.
        Load(type, "         depth : 0.50\n         rate : 0.50\n         drywet : 0.00\n");
        const std::vector<float> x = Sine(440.0, rate, static_cast<std::size_t>(rate / 4), 0.5);
        const StereoSignal dry = RunEngine(system, x);
        for (std::size_t n = 0; n < x.size(); ++n)
        {
            ASSERT_NEAR(dry.left[n], x[n], 1e-6f) << n;
            ASSERT_NEAR(dry.right[n], x[n], 1e-6f) << n;
        }
    }
    for (const char* type : {"Flanger", "Chorus", "Clean Drive", "Delay"})
    {
        SCOPED_TRACE(type);
        // Full drive for the one module with that knob; the others get an empty text and run on
        // their defaults.
        Load(type, std::string(type) == "Clean Drive" ? "         drive : 1.00\n" : "");
        const StereoSignal loud = RunEngine(system, Sine(3000.0, rate, static_cast<std::size_t>(rate / 2), 1.0));
        for (std::size_t n = 0; n < loud.left.size(); ++n)
            ASSERT_TRUE(std::isfinite(loud.left[n]) && std::isfinite(loud.right[n])) << n;
    }
}

// Two rates by two block sizes make four runs of each test.
INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, EffectKitPatchRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         RateAndBlockName);

} // namespace

} // namespace ambrin
