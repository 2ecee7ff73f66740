// The RadovUdur built by name through the program's factory table, alone in one chain of a
// patch, through engine, player and output stage.

#include "modules/umber/radovudur/RadovUdurModule.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/OneModulePatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

class RadovUdurPatchRun : public OneModulePatchRun
{};

TEST_P(RadovUdurPatchRun, AnImpulseLeavesExactlyOneMillisecondLate)
{
    Load("RadovUdur", "");
    RadovUdur::RadovUdurModule* radov = ModuleAt<RadovUdur::RadovUdurModule>(system, kPatchModuleHost);
    ASSERT_NE(radov, nullptr);
    const std::vector<float> silence(static_cast<std::size_t>(block), 0.0f);
    // Blocks of silence until its processor for the rate is in use.
    for (int i = 0; i < 500; ++i)
    {
        system.RunBlock(silence, 0);
        const RadovUdur::GainProcessor* p = radov->CurrentProcessor();
        if (!radov->HasPendingProcessor() && p != nullptr && p->Rate() == rate)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(radov->CurrentProcessor(), nullptr);
    system.Prepare(rate, block); // from a fresh state at the rate
    const int L = (rate + 500) / 1000;
    ASSERT_EQ(radov->CurrentProcessor()->LookAhead(), L);
    std::vector<float> impulse(static_cast<std::size_t>(4 * block), 0.0f);
    impulse[0] = 0.5f;
    const StereoSignal out = RunEngine(system, impulse);
    for (int n = 0; n < L; ++n)
        ASSERT_EQ(out.left[static_cast<std::size_t>(n)], 0.0f) << n;
    EXPECT_NE(out.left[static_cast<std::size_t>(L)], 0.0f);
    EXPECT_EQ(out.right[static_cast<std::size_t>(L)], out.left[static_cast<std::size_t>(L)]);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, RadovUdurPatchRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         RateAndBlockName);

} // namespace

} // namespace ambrin
