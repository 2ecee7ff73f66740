/*
 * Feeds the same two-tone signal to a DFTModule, as a stereo value, and to a bare
 * SpectralFrontEnd, as samples summed by hand, then compares their spectra bin by bin. Both keep
 * history between calls, so they must be prepared first and then given the blocks in step. A final
 * call without a value checks that this history outlives a missing input.
 */
#include "trackers/DFTModule.h"

#include "engine/core/SignalValue.h"
#include "tests/trackers/TrackerFixtures.h"
#include "tests/trackers/TrackerModuleFixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace ambrin {
namespace {

TEST(DFTModule, IsAKindZeroModuleThatAnalysesItsValueMixedToOneChannel)
{
    test::ModuleHost host;
    DFTModule fromValue(host.api);
    SpectralFrontEnd fromSamples;
    EXPECT_EQ(fromValue.kind, 0);
    fromValue.Prepare(30, test::kTestRate, 256);
    fromSamples.Prepare(0, test::kTestRate, 256);
    EXPECT_EQ(fromValue.rate, double(test::kTestRate));

    test::ToneSource left, right;
    left.AddNote(45.0, test::SawAmplitudes(6));
    right.AddNote(52.0, test::SawAmplitudes(6));
    TidewellFrame unused;
    for (int f = 0; f < 17; ++f)
    {
        const auto l = left.NextFrame(), r = right.NextFrame();
        SignalValue stereo(256);
        StereoBlock* block = stereo.ToStereo();
        std::vector<float> sum(256);
        for (std::size_t i = 0; i < 256; ++i)
        {
            block->left[i] = l[i];
            block->right[i] = r[i];
            // A plain sum, not an average: scaling it here would change the reference level and
            // break the exact comparisons below.
            sum[i] = l[i] + r[i];
        }
        // The returned pointer is the module's own frame, not the one passed in.
        EXPECT_EQ(fromValue.ProcessAudio(&stereo, &unused), &fromValue.frame);
        fromSamples.ProcessAudio(sum.data());
    }
    for (int k = 0; k < 4096; ++k)
    {
        ASSERT_EQ(fromValue.spectra.mediumSpectrum[k], fromSamples.spectra.mediumSpectrum[k]);
        ASSERT_EQ(fromValue.spectra.shortSpectrum[k], fromSamples.spectra.shortSpectrum[k]);
        ASSERT_EQ(fromValue.spectra.longSpectrum[k], fromSamples.spectra.longSpectrum[k]);
    }
    EXPECT_EQ(fromValue.frame.noteCount, 0);

    fromValue.ProcessAudio(nullptr, &unused);     // no value: a silent frame
    EXPECT_GT(fromValue.levelDb.load(), -100.0f); // the history still holds the tone
}

} // namespace
} // namespace ambrin
