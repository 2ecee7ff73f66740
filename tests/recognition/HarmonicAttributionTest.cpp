#include "recognition/HarmonicAttribution.h"
#include "recognition/NoteSupport.h"
#include "tests/recognition/RecognitionFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ambrin {
namespace {

using test::Analyse;
using test::MaskOf;
using test::SpectrumOf;

struct Attribution
{
    HarmonicTable owned;
    HarmonicLevelTable levels;

    explicit Attribution(std::int32_t sentinel = 7)
    {
        for (auto& row : owned)
            std::fill(std::begin(row), std::end(row), sentinel);
        for (auto& row : levels)
            std::fill(std::begin(row), std::end(row), float(sentinel));
    }
};

TEST(AttributeHarmonics, OnlyTheSixHighestNotesGetRows)
{
    const auto r = Analyse(SpectrumOf(44100, {40, 45, 50, 55, 59, 64, 69}));
    auto a = std::make_unique<Attribution>();
    AttributeHarmonics(*r, MaskOf({40, 45, 50, 55, 59, 64, 69}), a->owned, a->levels);
    for (int n = 0; n < 92; ++n)
    {
        SCOPED_TRACE(n);
        const bool listed = n == 45 || n == 50 || n == 55 || n == 59 || n == 64 || n == 69;
        if (n < 28)
        {
            EXPECT_EQ(a->owned[n][1], 7); // rows below 28 are not touched
            EXPECT_EQ(a->levels[n][1], 7.0f);
            continue;
        }
        EXPECT_EQ(a->owned[n][0], 0);
        EXPECT_EQ(a->levels[n][0], 0.0f);
        if (!listed)
        {
            for (int h = 0; h < 12; ++h)
            {
                ASSERT_EQ(a->owned[n][h], 0);
                ASSERT_EQ(a->levels[n][h], 0.0f);
            }
            continue;
        }
        EXPECT_EQ(a->owned[n][1], r->harmonicBins[n][1]);
        EXPECT_GT(a->levels[n][1], 0.0f);
        for (int h = 1; h < 12; ++h)
            ASSERT_LE(a->levels[n][h], r->magnitude[r->harmonicBins[n][h]]);
    }

    auto empty = std::make_unique<Attribution>();
    AttributeHarmonics(*r, 0, empty->owned, empty->levels);
    EXPECT_EQ(empty->owned[50][1], 0);
    EXPECT_EQ(empty->levels[50][1], 0.0f);
}

TEST(AttributeHarmonics, TheUpperOfTwoOctaveNotesOwnsTheSharedHarmonics)
{
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        const auto r = Analyse(SpectrumOf(rate, {45, 57}), rate);
        auto a = std::make_unique<Attribution>();
        AttributeHarmonics(*r, MaskOf({45, 57}), a->owned, a->levels);
        for (int h = 1; h <= 11; ++h)
        {
            SCOPED_TRACE(h);
            const int upper = r->harmonicBins[57][h];
            const int lower = r->harmonicBins[45][h];
            if (h % 2 == 1)
            {
                // Odd harmonics of the upper note, and of the lower one, which fall between.
                EXPECT_EQ(a->owned[57][h], upper);
                EXPECT_EQ(a->owned[45][h], lower);
            }
            else
            {
                // Even harmonics take no ownership; the lower note's even ones lie on the
                // upper note's harmonics.
                EXPECT_EQ(a->owned[57][h], 0);
                EXPECT_EQ(a->owned[45][h], 0);
            }
        }
    }
}

// Note 50 at f0 = 20 bins with unit peaks in regions of their own, and a higher note whose
// entries sit on 50's harmonics 2..11 so that it claims them all first.
test::HandRecord ClaimedRecord()
{
    test::HandRecord hand(0.1f);
    hand.SetHarmonics(50, 20.0f);
    for (int h = 1; h <= 11; ++h)
        hand.AddRegion(20 * h - 5, 20 * h + 5, 20 * h, 1.0f);
    const int upperEntries[] = {60, 40, 100, 80, 140, 120, 180, 160, 220, 200};
    for (int k = 0; k < 10; ++k)
        hand.pc->harmonicBins[70][k + 1] = upperEntries[k];
    return hand;
}

TEST(AttributeHarmonics, UnownedHarmonicsFollowTheLineToHarmonicEleven)
{
    auto hand = ClaimedRecord();
    hand.pc->magnitude[60] = 0.3f; // below the line: cut to its magnitude
    auto a = std::make_unique<Attribution>();
    AttributeHarmonics(*hand.pc, MaskOf({50, 70}), a->owned, a->levels);
    EXPECT_EQ(a->owned[50][1], 20);
    for (int h = 2; h <= 11; ++h)
        EXPECT_EQ(a->owned[50][h], 0) << h;
    for (int j = 1; j <= 11; ++j)
    {
        const float line = 1.0f + float(j - 1) * (0.01f - 1.0f) / 10.0f;
        EXPECT_NEAR(a->levels[50][j], j == 3 ? 0.3f : line, 1e-6f) << j;
    }

    // Owning harmonic 5 as well lifts the harmonics around it to the higher of the lines.
    hand.AddRegion(495, 505, 500, 1.0f);
    hand.pc->harmonicBins[70][3] = 500;
    auto b = std::make_unique<Attribution>();
    AttributeHarmonics(*hand.pc, MaskOf({50, 70}), b->owned, b->levels);
    EXPECT_EQ(b->owned[50][5], 100);
    EXPECT_FLOAT_EQ(b->levels[50][5], 1.0f);
    EXPECT_FLOAT_EQ(b->levels[50][4], 1.0f);                                // the line 1 -> 1 between 1 and 5
    EXPECT_FLOAT_EQ(b->levels[50][8], 1.0f + 3.0f * (0.01f - 1.0f) / 6.0f); // 5 -> 11
}

TEST(MaskFit, ExplainedAgainstNeighbouringRegions)
{
    const std::array<float, 1024> zero{};
    EXPECT_EQ(MaskFit(*Analyse(zero), MaskOf({57})), 0.0f); // no regions at all

    test::HandRecord hand(0.1f);
    hand.SetHarmonics(50, 20.0f);
    for (int h = 1; h <= 11; ++h)
        hand.AddRegion(20 * h - 5, 20 * h + 5, 20 * h, 1.0f);
    EXPECT_EQ(MaskFit(*hand.pc, 0), 0.0f);
    // Every region claimed: nothing unexplained nearby.
    for (int h = 1; h <= 11; ++h)
        hand.pc->regionLevels[50][h] = 1.0f;
    EXPECT_EQ(MaskFit(*hand.pc, NoteBit(50)), 1.0f);
    // Five regions claimed at level 1 (1 + 9 x 0.1 each), six unclaimed neighbours of the
    // same content.
    for (int h = 6; h <= 11; ++h)
        hand.pc->regionLevels[50][h] = 0.0f;
    EXPECT_FLOAT_EQ(MaskFit(*hand.pc, NoteBit(50)), 0.5f);
    // A claim at a lower level explains only that much of each bin.
    for (int h = 1; h <= 5; ++h)
        hand.pc->regionLevels[50][h] = 0.5f;
    EXPECT_NEAR(MaskFit(*hand.pc, NoteBit(50)), 1.4f / (1.4f + 1.9f), 1e-6f);
    // A note without harmonics claims nothing and changes nothing.
    EXPECT_EQ(MaskFit(*hand.pc, MaskOf({30, 50})), MaskFit(*hand.pc, NoteBit(50)));
}

TEST(MaskFit, RealChordsFitBetterThanWrongSets)
{
    const auto r = Analyse(SpectrumOf(48000, {45, 52, 57}), 48000);
    const float right = MaskFit(*r, MaskOf({45, 52, 57}));
    EXPECT_GT(right, 0.55f);
    EXPECT_LE(right, 1.0f);
    EXPECT_LT(MaskFit(*r, MaskOf({47, 54, 59})), right);
}

TEST(AttributeHarmonics, AttributionAndFitAllocateNothing)
{
    const auto r = Analyse(SpectrumOf(44100, {40, 47, 52, 56, 59, 64}));
    auto a = std::make_unique<Attribution>();
    test::AllocationCounter counter;
    AttributeHarmonics(*r, MaskOf({40, 47, 52, 56, 59, 64}), a->owned, a->levels);
    volatile float fit = MaskFit(*r, MaskOf({40, 47, 52, 56, 59, 64}));
    (void)fit;
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
