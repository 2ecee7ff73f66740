// The "Viduvu" built by name, alone in one chain of a patch, with a scripted tracker's
// frames, through engine, player and output stage at 44.1 and 48 kHz in 128- and 256-sample
// blocks.

#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/modules/umber/UmberRig.h"
#include "tests/modules/umber/ViduvuRig.h"

#include <gtest/gtest.h>

namespace ambrin {

namespace {

using namespace ambrin::test;

class ViduvuPatchTest : public ::testing::TestWithParam<PlayConfig>
{};

TEST_P(ViduvuPatchTest, TheNote69ToneComesOutResynthesisedWithItsFundamentalAt440Hz)
{
    const PlayConfig c = GetParam();
    InstrumentPatch patch("Viduvu", c);
    auto* viduvu = patch.Module<Viduvu::ViduvuModule>();
    ASSERT_NE(viduvu, nullptr) << patch.factory.error;
    patch.Notes({{5001, 69.0f, 80.0f}});
    const HarmonicTone tone; // five harmonics of 440 Hz
    const double blockSeconds = static_cast<double>(c.block) / c.rate;
    long played = 0;
    const int blocks = static_cast<int>(1.0 / blockSeconds);
    for (int b = 0; b < blocks; ++b)
    {
        MonoBlock* m = patch.input.ToMono();
        for (int i = 0; i < c.block; ++i)
            m->samples[i] = static_cast<float>(tone.At(played + i, c.rate));
        played += c.block;
        patch.Run(blockSeconds);
    }
    ASSERT_EQ(patch.Now(), blocks * c.block);
    EXPECT_EQ(viduvu->Analysis().Note(), 69);
    EXPECT_NEAR(viduvu->Analysis().Measured(), 440.0, 1.0);
    EXPECT_NEAR(patch.Frequency(patch.Samples(0.4), 440.0), 440.0, 1.0);
    // The partials, not the input: the resynthesis sounds at the spectra's magnitudes.
    const double level = AmplitudeAt(patch.left, 440.0, c.rate, patch.Samples(0.4), patch.Samples(0.9));
    EXPECT_GT(level, 0.08);
    EXPECT_GT(AmplitudeAt(patch.right, 880.0, c.rate, patch.Samples(0.4), patch.Samples(0.9)), 0.08);
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, ViduvuPatchTest, ::testing::ValuesIn(kPlayConfigs),
                         [](const ::testing::TestParamInfo<PlayConfig>& p) {
                             return std::to_string(p.param.rate) + "Hz" + std::to_string(p.param.block);
                         });

} // namespace

} // namespace ambrin
