// The Tube Amp built by name through the program's factory table, alone in one chain of a
// patch, through engine, player and output stage.

#include "modules/effects/TubeAmpModule.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/FilterResponse.h"
#include "tests/modules/effects/OneModulePatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class TubeAmpPatchRun : public OneModulePatchRun
{
protected:
    // Loads the amp at a drive and runs silence until its chains for the rate are in use.
    PreAmpModule* LoadAmp(const std::string& drive)
    {
        // LoadAmp may run several times in one test: the patch is loaded afresh on the same
        // system, with the drive written into the module's state text.
        Load("Tube Amp", "         drive : " + drive + "\n");
        PreAmpModule* amp = ModuleAt<PreAmpModule>(system, kPatchModuleHost);
        if (amp == nullptr)
            return nullptr;
        const std::vector<float> silence(static_cast<std::size_t>(block), 0.0f);
        // The wait is bounded: at most 500 silent blocks with 2 ms sleeps, about one second. It
        // ends early once nothing is pending and the chains in use have the test's rate; chains
        // left over from another rate do not count.
        for (int i = 0; i < 500; ++i)
        {
            system.RunBlock(silence, 0);
            const AmpChains* chains = amp->CurrentChains();
            if (!amp->HasPendingChains() && chains != nullptr && chains->Rate() == rate)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return amp;
    }

    // The chain's own gain at 1 kHz for a small sine.
    double StageGain() const
    {
        AmpSetup setup(rate);
        const std::vector<float> x = Sine(1000.0, rate, static_cast<std::size_t>(rate / 2), 1e-3);
        std::vector<float> y(x.size());
        // The last piece is shorter than 256: half a second at 44100 Hz is 22050 samples, which is
        // 86 full pieces and one of 34.
        for (std::size_t o = 0; o < x.size(); o += 256)
            setup.Run(x.data() + o, y.data() + o, static_cast<int>(std::min<std::size_t>(256, x.size() - o)));
        return std::abs(FitSinusoid(y, 2.0 * std::numbers::pi * 1000.0 / rate, x.size() / 2)) / 1e-3;
    }
};

TEST_P(TubeAmpPatchRun, SmallSignalsLeaveAtTheGainsTimesTheStageGain)
{
    const double stage = StageGain();
    for (float drive : {0.0f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(drive);
        char text[16];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(drive));
        ASSERT_NE(LoadAmp(text), nullptr);
        const float g = PreAmpModule::InputGain(drive);
        // The input is scaled down by the amp's own input gain, so that the stage sees a sine of
        // 0.01 at each drive and stays in its small-signal range. Dividing the fitted output by a
        // then gives the gain of the whole path, compared with expected to one percent.
        const double a = 0.01 / g;
        const StereoSignal y = RunEngine(system, Sine(1000.0, rate, static_cast<std::size_t>(rate / 2), a));
        const double expected = g * PreAmpModule::OutputGain(g) * stage;
        const double w = 2.0 * std::numbers::pi * 1000.0 / rate;
        EXPECT_NEAR(std::abs(FitSinusoid(y.left, w, y.left.size() / 2)) / a, expected, 0.01 * expected);
        EXPECT_NEAR(std::abs(FitSinusoid(y.right, w, y.right.size() / 2)) / a, expected, 0.01 * expected);
    }
}

TEST_P(TubeAmpPatchRun, AtFullDriveAFullScaleSineStaysFinite)
{
    PreAmpModule* amp = LoadAmp("1.00");
    ASSERT_NE(amp, nullptr);
    const StereoSignal y = RunEngine(system, Sine(440.0, rate, static_cast<std::size_t>(rate / 2), 1.0));
    float peak = 0.0f;
    for (std::size_t n = 0; n < y.left.size(); ++n)
    {
        // The assertion ends the test at the first bad sample and prints its index.
        ASSERT_TRUE(std::isfinite(y.left[n]) && std::isfinite(y.right[n])) << n;
        peak = std::max(peak, std::abs(y.left[n]));
    }
    EXPECT_LT(peak, 300.0f * PreAmpModule::OutputGain(101.0f));
    // The lower bound is needed because silence would also be finite and below the upper limit.
    EXPECT_GT(peak, 0.05f);
    EXPECT_EQ(amp->CurrentChains()->left.triode.UnconvergedSamples(), 0);
}

// Two rates by two block sizes give four runs of each test.
INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, TubeAmpPatchRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         RateAndBlockName);

} // namespace

} // namespace ambrin
