// The Mixer at the head of the output chain of a patch with three chains, and the Spectrum,
// Poly Tuner and Vivivadovo displays in a chain, through engine, player and output stage.

#include "modules/effects/MixerModule.h"
#include "modules/effects/PolyTunerModule.h"
#include "modules/effects/SpectrumModule.h"
#include "modules/effects/VivivadovoModule.h"
#include "tests/modules/effects/OneModulePatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// Runs for each pair of rate and block length in the list at the end. The helpers use ASSERT,
// which leaves only the helper it stands in; the calling test carries on after a failure.
class MixerPatchRun : public OneModulePatchRun
{
protected:
    // A patch of the given text loaded and prepared at the test's rate and block.
    void LoadText(const std::string& name, const std::string& body)
    {
        const std::string path = system.patches.GetPatchesFolder() + "/" + name + ".patch";
        WriteArchive(path, name, name + " : Patch\n{\n" + body + "}");
        // The default modules are loaded before the patch, and Prepare follows once the patch's
        // modules are in place.
        system.patches.LoadDefaultModules();
        std::string message;
        ASSERT_TRUE(system.patches.LoadPatch(path, message)) << message;
        system.keepMidi = false;
        system.Prepare(rate, block);
    }
    // The chains at 5, 12 and 19 are the mixer's A, B and C, and the one at 27 comes after it. The
    // state lines go inside the mixer's braces and must bring their own line ends.
    void LoadMixer(const std::string& state)
    {
        LoadText("Mixed", "   host 5 : Chain\n   {\n   }\n   host 12 : Chain\n   {\n   }\n"
                          "   host 19 : Chain\n   {\n   }\n   host 26 : Mixer\n   {\n" +
                              state + "   }\n   host 27 : Chain\n   {\n   }\n");
        ASSERT_EQ(system.NameAt(26), "Mixer");
        ASSERT_NE(ModuleAt<Mixer::MixerModule>(system, 26), nullptr);
    }
    // Every sample from the second block on is level on both sides.
    void ExpectLevelFromTheSecondBlock(const StereoSignal& y, double level)
    {
        for (std::size_t i = static_cast<std::size_t>(block); i < y.left.size(); ++i)
        {
            ASSERT_NEAR(y.left[i], level, 1e-5) << i;
            ASSERT_NEAR(y.right[i], level, 1e-5) << i;
        }
        EXPECT_LT(y.left[0], level * 0.5) << "the first block fades in";
    }
};

// With no state the faders of A and C are 0 and B's is at unity, so an input of 1.0 leaves as
// 0.7071 on each side.
TEST_P(MixerPatchRun, AConstantInChainBLeavesAtTheCentredShare)
{
    LoadMixer("");
    ExpectLevelFromTheSecondBlock(RunEngine(system, std::vector<float>(static_cast<std::size_t>(8 * block), 1.0f)),
                                  0.70710678);
}

// A at 0.70 joins B with the same gain and the same pan, so the two shares add up to 1.414.
TEST_P(MixerPatchRun, ChainAsFaderAtUnityAddsChainA)
{
    LoadMixer("      chainA :\n      {\n         gain : 0.70\n      }\n");
    ExpectLevelFromTheSecondBlock(RunEngine(system, std::vector<float>(static_cast<std::size_t>(8 * block), 1.0f)),
                                  2 * 0.70710678);
}

TEST_P(MixerPatchRun, TheDisplaysLeaveTheAudioAlone)
{
    const std::vector<float> x = Sine(440.0, rate, static_cast<std::size_t>(16 * block), 0.5);
    LoadText("Plain", "   host 5 : Chain\n   {\n   }\n");
    const StereoSignal plain = RunEngine(system, x);

    LoadText("Shown", "   host 5 : Chain\n   {\n   }\n   host 6 : Spectrum\n   {\n   }\n"
                      "   host 7 : Poly Tuner\n   {\n   }\n   host 8 : Vivivadovo\n   {\n   }\n");
    // A place whose module failed to load would also leave the audio unchanged, so each display is
    // first shown to be there with its own type.
    ASSERT_NE(ModuleAt<SpectrumModule>(system, 6), nullptr);
    ASSERT_NE(ModuleAt<PolyTunerModule>(system, 7), nullptr);
    ASSERT_NE(ModuleAt<Vivivadovo::VivivadovoModule>(system, 8), nullptr);
    const StereoSignal shown = RunEngine(system, x);
    // The comparison is exact, without a tolerance: even a tiny gain, a delay or a conversion that
    // costs a bit would fail it.
    EXPECT_EQ(shown.left, plain.left);
    EXPECT_EQ(shown.right, plain.right);
    EXPECT_NE(ModuleAt<SpectrumModule>(system, 6)->display[0].load(), 0.0f) << "the spectrum ran";
}

// Four combinations, named in the form 44100Hz128.
INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, MixerPatchRun,
                         ::testing::Combine(::testing::Values(44100, 48000), ::testing::Values(128, 256)),
                         RateAndBlockName);

} // namespace

} // namespace ambrin
