// The Expressor built by name through the program's factory table, alone in one chain after a
// scripted tracker reporting one note, through engine, player and output stage.

#include "modules/umber/expressor/UmberExpressorModule.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/modules/umber/UmberRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using namespace ambrin::test;

// Plays a scripted note through the complete chain at one rate and block size. Play builds a new
// patch for each call, so two runs start from the same state and differ just in the level of
// harmonic 2.
class ExpressorPatchTest : public ::testing::TestWithParam<PlayConfig>
{
protected:
    // The left output for seconds of a 220 Hz tone of four harmonics (0.1 each) on note 57,
    // with harmonic 2's level at level2.
    std::vector<float> Play(double level2, double seconds)
    {
        const PlayConfig c = GetParam();
        InstrumentPatch patch("Umber Expressor", c);
        auto* expressor = patch.Module<UmberExpressorModule>();
        EXPECT_NE(expressor, nullptr);
        // A fatal GoogleTest assertion cannot be used in a function that returns a value, so the
        // null case is left by hand with an empty result.
        if (expressor == nullptr)
            return {};
        expressor->callbacks.set(expressor->callbacks.context, ExpressorEngine::kFirstLevel + 1, level2);
        patch.Notes({{4321, 57.0f}});
        // The division truncates to whole blocks. One second at 48000 Hz in blocks of 256 would
        // give 187 blocks, or 47872 samples.
        const int blocks = static_cast<int>(seconds * c.rate / c.block);
        std::size_t n = 0;
        for (int b = 0; b < blocks; ++b)
        {
            // The running index n is not reset here, so the sines continue in phase over block
            // borders and no clicks enter the measured spectrum.
            MonoBlock* in = patch.input.ToMono();
            patch.input.count = c.block;
            for (int t = 0; t < c.block; ++t, ++n)
            {
                double x = 0.0;
                for (int h = 1; h <= 4; ++h)
                    x += 0.1 * std::sin(2.0 * M_PI * 220.0 * h * static_cast<double>(n) / c.rate);
                in->samples[t] = static_cast<float>(x);
            }
            StereoBlock output{};
            output.count = c.block;
            // The scripted frame does not age by itself. Comparing the counter before and after
            // the block raises the note ages just when an analysis took place, not once per block.
            const int analyses = patch.tracker->analyses;
            patch.rig.engine.ProcessBlock(&patch.input, &output, -1, {}, nullptr, -1);
            if (patch.tracker->analyses != analyses)
                for (int i = 0; i < patch.tracker->frame.noteCount; ++i)
                    ++patch.tracker->frame.notes[i].age;
            patch.left.insert(patch.left.end(), output.left, output.left + c.block);
            EXPECT_EQ(std::vector<float>(output.left, output.left + c.block),
                      std::vector<float>(output.right, output.right + c.block));
        }
        // A count of one shows that the repeated reports of the note kept feeding the same voice
        // and did not start further ones.
        EXPECT_EQ(expressor->Voices().size(), 1u);
        return patch.left;
    }
};

TEST_P(ExpressorPatchTest, WithHarmonic2AtLevel0ThatHarmonicIsLoweredByAtLeast20dB)
{
    const int rate = GetParam().rate;
    const std::vector<float> full = Play(1.0, 1.0);
    const std::vector<float> without = Play(0.0, 1.0);
    ASSERT_EQ(full.size(), without.size());
    // Measuring the second half keeps the note's start and fade-in out of the amplitudes.
    const std::size_t from = full.size() / 2;
    const double h2Full = AmplitudeAt(full, 440.0, rate, from, full.size());
    const double h2Without = AmplitudeAt(without, 440.0, rate, from, without.size());
    // This guards the ratio below: if the full run were nearly silent, a drop of 20 dB, a factor
    // of 10, would mean nothing.
    EXPECT_GT(h2Full, 0.02);
    EXPECT_LT(Db(h2Without / h2Full), -20.0);
    // The other harmonics keep their level.
    for (double f : {220.0, 660.0, 880.0})
        EXPECT_NEAR(
            Db(AmplitudeAt(without, f, rate, from, without.size()) / AmplitudeAt(full, f, rate, from, full.size())),
            0.0, 1.0)
            << f;
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, ExpressorPatchTest, ::testing::ValuesIn(kPlayConfigs),
                         [](const ::testing::TestParamInfo<PlayConfig>& p) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so rate and block size are joined without a separator sign.
                             return std::to_string(p.param.rate) + "Hz" + std::to_string(p.param.block);
                         });

} // namespace

} // namespace ambrin
