// The ladder modules built by name through the program's factory table, alone in one chain of
// a patch, through engine, player and output stage.

#include "formats/ArchiveFileTree.h"
#include "modules/effects/VALadderModule.h"
#include "modules/effects/WernerMoogModule.h"
#include "patches/loading/PatchWriter.h"
#include "tests/modules/effects/EffectTestSupport.h"
#include "tests/modules/effects/FilterResponse.h"
#include "tests/modules/effects/OneModulePatch.h"
#include "tests/support/TestSupport.h"
#include "tests/system/SystemRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <mutex>
#include <numbers>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;
namespace fs = std::filesystem;

constexpr int kModuleHost = kPatchModuleHost;
// These lines use the indentation that settings have inside a module of a patch text. Resonance
// and drive stay at zero, so the measured response comes from cutoff and damping alone.
const std::string kWoogSettings = "         cutoff : 0.50\n         resonance : 0.00\n"
                                  "         damping : 1.00\n         drive : 0.00\n";

// The empty subclass gives these tests a suite name of their own, which the instantiation below
// needs to pair them with rates and block sizes.
class LadderPatchRun : public OneModulePatchRun
{};

TEST_P(LadderPatchRun, TheWoogPassesDCAndIsTwelveDecibelsDownAtItsCutoff)
{
    Load("WOOG Filter", kWoogSettings);
    // Half a second of a constant lets the filter settle, so the last sample alone gives the gain
    // at DC.
    const StereoSignal dc = RunEngine(system, std::vector<float>(static_cast<std::size_t>(rate / 2), 0.01f));
    EXPECT_NEAR(dc.left.back() / 0.01, 1.0, 0.01);
    EXPECT_EQ(dc.right, dc.left);

    const double f = 632.5;
    const StereoSignal sine = RunEngine(system, Sine(f, rate, static_cast<std::size_t>(rate), 0.01));
    const double gain = std::abs(FitSinusoid(sine.left, 2.0 * std::numbers::pi * f / rate, rate / 2)) / 0.01;
    // A gain of one quarter is 20 log10(0.25) = -12.04 dB. Four equal one-pole low-passes give the
    // same at their common cutoff, each contributing 1/sqrt(2).
    EXPECT_NEAR(Db(gain), -12.04, 0.5);
    EXPECT_EQ(sine.right, sine.left);
}

// The module's delay at 1 kHz, measured from its impulse response, is the group delay of what
// its coefficients make at twice the rate: the anti-imaging cascade, the ladder and the
// anti-aliasing cascade, less the decimation's advance of one oversampled sample.
TEST_P(LadderPatchRun, TheWoogsDelayAt1kHzIsTheGroupDelayOfItsCoefficients)
{
    Load("WOOG Filter", kWoogSettings);
    std::vector<float> impulse(static_cast<std::size_t>(1 << 15), 0.0f);
    impulse[0] = 1e-3f;
    const StereoSignal out = RunEngine(system, impulse);
    // This is the angle per sample at the base rate: at 48000 Hz, 1 kHz gives about 0.131 radians.
    const double omega = 2.0 * std::numbers::pi * 1000.0 / rate;
    const double measured = GroupDelayAt(out.left, omega);

    auto* woog = ModuleAt<WernerMoogModule>(system, kModuleHost);
    ASSERT_NE(woog, nullptr);
    const LadderCore& ladder = woog->ladder;
    ASSERT_EQ(ladder.Factor(), 2);
    // A cast to a reference throws when the type does not match, so the factor is asserted first.
    auto& os = dynamic_cast<Oversampling<2, 4>&>(woog->ladder.Oversampler());
    // The filters run at twice the rate, where the same 1 kHz advances half the angle per sample.
    const double w = omega / 2.0;
    double cascades = 0.0;
    for (const auto* cascade : {&os.antiImaging, &os.antiAliasing})
        for (const BiquadSection& s : *cascade)
            cascades += BiquadGroupDelay(s, w);
    const double ladderDelay = StateSpaceAt(ladder.phi, ladder.gamma, ladder.cd, ladder.dd, w).groupDelay;
    // The sum counts oversampled samples, so it is halved after the advance is taken off. A sum of
    // 21 would give (21 - 1) / 2 = 10 samples at the base rate.
    const double computed = (cascades + ladderDelay - 1.0) / 2.0;
    EXPECT_NEAR(measured, computed, 0.1) << "cascades " << cascades / 2.0 << ", ladder " << ladderDelay / 2.0
                                         << " samples at the base rate";
}

TEST_P(LadderPatchRun, TheVALadderTurnsAHundredthInto0Point0529)
{
    Load("VA Ladder", "");
    const StereoSignal out = RunEngine(system, std::vector<float>(static_cast<std::size_t>(rate / 4), 0.01f));
    // The settled output is about 5.29 times the input, roughly 14.5 dB of gain with no settings
    // given in the patch.
    EXPECT_NEAR(out.left.back(), 0.0529, 0.0005);
    EXPECT_EQ(out.right, out.left);
}

// Two rates and two block sizes make four runs of each test above.
INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, LadderPatchRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         RateAndBlockName);

struct LadderPatchText : ::testing::Test
{
    // The folder must be declared before the variable that points to it. It then exists when the
    // variable is set, and is removed only after the variable's scope has ended.
    TemporaryFolder home;
    ScopedEnvironment data{"XDG_DATA_HOME", home.path().string()};
};

// The WOOG's knobs travel with the patch: written by the patch writer, read by the loader.
TEST_F(LadderPatchText, TheWoogsKnobsRoundTripThroughThePatch)
{
    SystemRig first;
    const std::string folder = first.patches.GetPatchesFolder();
    WriteArchive(folder + "/A.patch", "A",
                 OneModulePatch("A", "WOOG Filter",
                                "         cutoff : 0.25\n         resonance : 0.60\n         damping : 0.40\n"
                                "         drive : 0.75\n"));
    first.patches.LoadDefaultModules();
    std::string message;
    ASSERT_TRUE(first.patches.LoadPatch(folder + "/A.patch", message)) << message;
    std::string text;
    {
        // The lock covers only the writing of the text and is released before the archive is saved
        // below.
        std::lock_guard<RecursivePriorityMutex> hold(first.player->playerLock);
        text = WritePatchText(*first.player, "B", nullptr);
    }
    // Without the blanks that indentation marks leave at the ends of lines.
    std::string lines;
    for (std::size_t at = 0; at < text.size();)
    {
        // A last line without a newline makes find return npos, which the minimum turns into the
        // end of the text.
        const std::size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        // For a line of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, which
        // leaves an empty line.
        lines += line.substr(0, line.find_last_not_of(' ') + 1) + "\n";
        at = end + 1;
    }
    EXPECT_NE(lines.find("host 6 : WOOG Filter\n   {\n      cutoff : 0.25\n      resonance : 0.60\n"
                         "      damping : 0.40\n      drive : 0.75\n   }\n"),
              std::string::npos)
        << text;
    ASSERT_EQ(SavePatchArchive(*first.player, "B", folder + "/B.patch"), "");

    SystemRig second;
    second.patches.LoadDefaultModules();
    ASSERT_TRUE(second.patches.LoadPatch(folder + "/B.patch", message)) << message;
    auto* woog = ModuleAt<WernerMoogModule>(second, kModuleHost);
    ASSERT_NE(woog, nullptr);
    // The slots are cutoff 0, resonance 2, damping 4 and drive 6. Four different values make a
    // mix-up between two knobs visible.
    const std::pair<int, float> expected[] = {{0, 0.25f}, {2, 0.6f}, {4, 0.4f}, {6, 0.75f}};
    for (auto [slot, v] : expected)
        EXPECT_FLOAT_EQ(woog->editRow[slot].a, v) << slot;

    // Without the entries the slots stay as the grid makes them.
    WriteArchive(folder + "/C.patch", "C", OneModulePatch("C", "WOOG Filter", ""));
    SystemRig third;
    third.patches.LoadDefaultModules();
    ASSERT_TRUE(third.patches.LoadPatch(folder + "/C.patch", message)) << message;
    woog = ModuleAt<WernerMoogModule>(third, kModuleHost);
    ASSERT_NE(woog, nullptr);
    for (auto [slot, v] : expected)
        EXPECT_EQ(woog->editRow[slot].a, ParameterSlot{}.a) << slot;
}

} // namespace

} // namespace ambrin
