#include "recognition/NoteSupport.h"
#include "tests/recognition/RecognitionFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace ambrin {
namespace {

using test::Analyse;
using test::MaskOf;
using test::SpectrumOf;

std::unique_ptr<PitchCandidates> ToneRecord(std::initializer_list<double> notes, int rate = 44100)
{
    auto r = Analyse(SpectrumOf(rate, notes), rate);
    for (const auto& entry : r->accepted)
        r->onsetWeight[entry.note] = 1.0f;
    return r;
}

TEST(IsNoteSupported, ADominantLoneNoteNeedsNoOnset)
{
    auto r = ToneRecord({57});
    std::fill(std::begin(r->onsetWeight), std::end(r->onsetWeight), 0.0f);
    ASSERT_EQ(r->ranked[0].note, 57);
    ASSERT_GT(r->ranked[0].salience, 1.5f * r->ranked[1].salience);
    EXPECT_TRUE(IsNoteSupported(*r, 57, 0, false));
    // The shortcut never reaches the memo.
    for (const auto& context : r->supportMemo)
        for (int v : context)
            ASSERT_EQ(v, 0);
    // Without a clear lead over the runner-up the onset weight decides.
    r->ranked[1].salience = r->ranked[0].salience;
    EXPECT_FALSE(IsNoteSupported(*r, 57, 0, false));
    // And with another note in the set there is no shortcut.
    auto s = ToneRecord({57});
    s->onsetWeight[57] = 0.0f;
    EXPECT_FALSE(IsNoteSupported(*s, 57, NoteBit(45), false));
}

TEST(IsNoteSupported, OnsetWeightBelowAThresholdRejectsUnlessForced)
{
    const struct
    {
        float weight;
        bool forced;
        bool supported;
    } cases[] = {
        {0.0f, false, false}, {0.049f, false, false}, {0.05f, false, true}, {0.75f, false, true}, {0.0f, true, true},
    };
    for (const auto& c : cases)
    {
        auto r = ToneRecord({45, 52});
        r->onsetWeight[52] = c.weight;
        EXPECT_EQ(IsNoteSupported(*r, 52, NoteBit(45), c.forced), c.supported) << c.weight << " " << c.forced;
    }
}

TEST(IsNoteSupported, CombTestsPassBelowMidi52)
{
    // Strong energy at 5.5 fundamentals sits in the half and third combs of the note, while
    // the medians of the offset contrasts shrug it off: only notes from MIDI 52 on (half
    // comb) and 59 on (third comb) look at it.
    const struct
    {
        int note;
        bool supported;
    } cases[] = {{45, true}, {50, true}, {57, false}, {64, false}};
    for (const auto& c : cases)
    {
        auto r = ToneRecord({double(c.note)});
        ASSERT_TRUE(IsNoteSupported(*r, c.note, 0, true)) << c.note;
        auto spoiled = ToneRecord({double(c.note)});
        const int at = int(std::floor(5.5f * FundamentalBinOf(*spoiled, c.note) + 0.5f));
        for (int b = at - 1; b <= at + 1; ++b)
            spoiled->magnitude[b] = 100.0f;
        EXPECT_GT(HalfOffsetContrast(*spoiled, c.note), 1.2f);
        EXPECT_EQ(IsNoteSupported(*spoiled, c.note, 0, true), c.supported) << c.note;
    }
}

TEST(IsNoteSupported, ANoteNotAcceptedIsNeverSupported)
{
    auto r = ToneRecord({57});
    ASSERT_TRUE(IsNoteSupported(*r, 57, 0, true));
    r->accepted.clear();
    EXPECT_FALSE(IsNoteSupported(*r, 57, 0, true));
    EXPECT_FALSE(IsNoteSupported(*r, 57, NoteBit(45), false));
    // Notes outside the mask range are never supported.
    EXPECT_FALSE(IsNoteSupported(*r, 27, 0, true));
    EXPECT_FALSE(IsNoteSupported(*r, 92, 0, true));
}

TEST(IsNoteSupported, AStrongerAcceptedSemitoneNeighbourWins)
{
    auto r = ToneRecord({57});
    ASSERT_TRUE(IsNoteSupported(*r, 57, 0, true));
    // 58 accepted with at least as much harmonic level as 57 on unowned bins.
    r->accepted.push_back({1.0f, 58});
    std::fill(std::begin(r->harmonicBins[58]), std::end(r->harmonicBins[58]), 0);
    r->harmonicBins[58][1] = 500;
    r->harmonicLevels[58][1] = UnownedHarmonicLevelSum(*r, 57, nullptr);
    EXPECT_FALSE(IsNoteSupported(*r, 57, 0, true));
    r->harmonicLevels[58][1] *= 0.99f;
    EXPECT_TRUE(IsNoteSupported(*r, 57, 0, true));
}

TEST(IsNoteSupported, TheMemoAnswersAsRecomputationWould)
{
    const auto fresh = ToneRecord({40, 45, 50, 55, 59, 64});
    auto memoised = std::make_unique<PitchCandidates>(*fresh);
    std::vector<int> notes;
    for (int n = 38; n <= 72; ++n)
        notes.push_back(n);
    std::mt19937 random(5);
    int supported = 0;
    for (int query = 0; query < 400; ++query)
    {
        const int c = notes[random() % notes.size()];
        NoteMask others = 0;
        for (int k = int(random() % 4); k > 0; --k)
            others |= NoteBit(notes[random() % notes.size()]);
        others &= ~NoteBit(c);
        const bool forced = random() % 4 == 0;
        auto recomputed = std::make_unique<PitchCandidates>(*fresh);
        const bool expected = IsNoteSupported(*recomputed, c, others, forced);
        ASSERT_EQ(IsNoteSupported(*memoised, c, others, forced), expected) << c << " " << others << " " << forced;
        supported += expected;
    }
    EXPECT_GT(supported, 10); // the queries exercise both answers
}

TEST(IsNoteSupported, TheContextOfTheEvidenceFollowsTheSet)
{
    // Context 1: the highest note; 2: an inner voice (notes 4..8 below and above within an
    // octave); 0: below another note.
    const struct
    {
        std::initializer_list<int> others;
        int context;
    } cases[] = {
        {{}, 1}, {{47}, 1}, {{47, 56}, 2}, {{47, 59}, 2}, {{45, 59}, 0}, {{64}, 0}, {{44, 60}, 0},
    };
    for (const auto& c : cases)
    {
        auto r = ToneRecord({52});
        r->ranked[1].salience = r->ranked[0].salience; // no lone-note shortcut
        for (int n = 28; n <= 91; ++n)
        {
            r->onsetWeight[n] = 1.0f;
            r->harmonicSum[n] = 1.0f;
        }
        IsNoteSupported(*r, 52, MaskOf(c.others), false);
        for (int context = 0; context < 3; ++context)
            EXPECT_EQ(r->supportMemo[context][52] != 0, context == c.context) << c.context;
    }
}

TEST(IsNoteSupported, AllocatesNothing)
{
    auto r = ToneRecord({40, 45, 50, 55, 59, 64});
    test::AllocationCounter counter;
    for (int c = 28; c <= 91; ++c)
        IsNoteSupported(*r, c, MaskOf({40, 45, 50}) & ~NoteBit(c), false);
    EXPECT_EQ(counter.count(), 0);
}

// Note 50 with f0 = 20 bins: unit peaks on its harmonics over a background of 0.1.
test::HandRecord CombRecord()
{
    test::HandRecord hand(0.1f);
    hand.SetHarmonics(50, 20.0f);
    for (int h = 1; h <= 11; ++h)
        hand.AddRegion(20 * h - 5, 20 * h + 5, 20 * h, 1.0f);
    return hand;
}

TEST(HarmonicMeasures, ContrastsAreMediansOfPeakOverNeighbour)
{
    struct Case
    {
        const char* name;
        float (*measure)(const PitchCandidates&, int);
        double neighbour; // where the raised neighbours are, relative to harmonic h
        int firstHarmonic;
        float raised; // the median once they are raised
    };
    const Case cases[] = {
        // One ratio per harmonic: all of them 2.
        {"semitone below", SemitoneBelowContrast, 1.0 / 1.05946309436, 3, 2.0f},
        {"semitone above", SemitoneAboveContrast, 1.05946309436, 3, 2.0f},
        // Two per harmonic, the upper ones untouched: the median of an even count is the
        // upper middle value, 10.
        {"two thirds", TwoThirdsOffsetContrast, -2.0 / 3.0, 1, 10.0f},
        {"third", ThirdOffsetContrast, -1.0 / 3.0, 1, 10.0f},
        // Half-way points are the lower neighbour of one harmonic and the upper of the next.
        {"half", HalfOffsetContrast, -0.5, 1, 2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto hand = CombRecord();
        EXPECT_FLOAT_EQ(c.measure(*hand.pc, 50), 10.0f);
        // Raise every neighbour on one side to half the peaks.
        for (int h = c.firstHarmonic; h <= 11; ++h)
        {
            const double at = c.firstHarmonic == 3 ? h * 20.0 * c.neighbour : (h + c.neighbour) * 20.0;
            hand.pc->magnitude[int(std::floor(at + 0.5))] = 0.5f;
        }
        EXPECT_FLOAT_EQ(c.measure(*hand.pc, 50), c.raised);
        EXPECT_EQ(c.measure(*hand.pc, 30), 0.0f); // no harmonic bins: no ratios
    }
}

TEST(HarmonicMeasures, OctaveTwelfthScoreComparesWithTheNotesAbove)
{
    auto hand = CombRecord();
    hand.SetHarmonics(62, 40.0f);
    hand.SetHarmonics(69, 60.0f);
    // Own harmonics 11; an octave up 5 harmonics + 3 background bins; a twelfth up 2 + 0.1.
    EXPECT_FLOAT_EQ(OctaveTwelfthScore(*hand.pc, 50), 11.0f / (5.0f + 0.3f + 2.1f));
    for (int note : {73, 80, 91})
        EXPECT_EQ(OctaveTwelfthScore(*hand.pc, note), 1.0f);
    const std::array<float, 1024> zero{};
    EXPECT_EQ(OctaveTwelfthScore(*Analyse(zero), 73), 1.0f);
}

TEST(HarmonicMeasures, GapRatioCountsHolesNotExplainedByOtherNotes)
{
    auto hand = CombRecord();
    const float none = HarmonicGapRatio(*hand.pc, 50, NoteBit(50));
    EXPECT_TRUE(std::isinf(none));
    EXPECT_FALSE(none < 1.75f);
    // A hole at harmonic 5: ten present, one hole.
    hand.pc->whitened[100] = 0.0f;
    EXPECT_FLOAT_EQ(HarmonicGapRatio(*hand.pc, 50, NoteBit(50)), 10.0f / 2.0f);
    // Another note of the set with a harmonic within 10 bins explains the hole.
    hand.pc->harmonicBins[70][1] = 109;
    EXPECT_TRUE(std::isinf(HarmonicGapRatio(*hand.pc, 50, MaskOf({50, 70}))));
    hand.pc->harmonicBins[70][1] = 110;
    EXPECT_FLOAT_EQ(HarmonicGapRatio(*hand.pc, 50, MaskOf({50, 70})), 5.0f);
}

TEST(HarmonicMeasures, IntervalExplainGainOfASilentLowerNoteIsOne)
{
    auto hand = CombRecord();
    for (int h = 1; h <= 11; ++h)
        hand.pc->regionLevels[50][h] = 1.0f;
    EXPECT_EQ(IntervalExplainGain(*hand.pc, 50, 12), 1.0f); // note 38 has no harmonics
    // Note 38 explaining the even harmonics (regions 1, 3, ..., 9) at level 1: note 50 adds
    // the six odd regions.
    hand.SetHarmonics(38, 40.0f, 5);
    for (int h = 1; h <= 11; ++h)
        hand.pc->regionLevels[38][h] = 1.0f;
    EXPECT_FLOAT_EQ(IntervalExplainGain(*hand.pc, 50, 12), 6.0f / 5.0f);
    // A masked bin adds nothing.
    hand.pc->binMask[20] = 1.0f;
    EXPECT_FLOAT_EQ(IntervalExplainGain(*hand.pc, 50, 12), 5.0f / 5.0f);
}

TEST(HarmonicMeasures, OwnerMapMarksSharedRegions)
{
    auto hand = CombRecord();
    hand.SetHarmonics(62, 40.0f, 5); // shares the regions of 50's even harmonics
    hand.AddRegion(295, 305, 300, 1.0f);
    hand.pc->harmonicBins[70][1] = 300; // a region of no other note
    const int notes[] = {50, 62, 70};
    std::int32_t owner[1024];
    BuildBinOwnerMap(*hand.pc, notes, 3, owner);
    EXPECT_EQ(owner[20], 50);
    EXPECT_EQ(owner[16], 50); // the whole region, 15..24
    EXPECT_EQ(owner[24], 50);
    EXPECT_EQ(owner[40], -1);
    EXPECT_EQ(owner[35], -1);
    EXPECT_EQ(owner[60], 50);
    EXPECT_EQ(owner[300], 70);
    // Bins outside every region carry region 0 and join the run of region 0's bins.
    EXPECT_EQ(owner[0], 50);
    EXPECT_EQ(owner[500], 0);

    // Unowned level: only harmonics in regions no other note claims.
    for (int h = 1; h <= 11; ++h)
        hand.pc->harmonicLevels[50][h] = float(h);
    EXPECT_FLOAT_EQ(UnownedHarmonicLevelSum(*hand.pc, 50, nullptr), 66.0f);
    const int upper[] = {62};
    BuildBinOwnerMap(*hand.pc, upper, 1, owner);
    EXPECT_FLOAT_EQ(UnownedHarmonicLevelSum(*hand.pc, 50, owner), 1.0f + 3.0f + 5.0f + 7.0f + 9.0f + 11.0f);
}

TEST(HarmonicMeasures, RegionLevelsTakeTheLargestPerRegionOfTheFirstSixNotes)
{
    auto hand = CombRecord();
    hand.SetHarmonics(62, 40.0f, 5);
    for (int h = 1; h <= 11; ++h)
    {
        hand.pc->regionLevels[50][h] = 1.0f;
        hand.pc->regionLevels[62][h] = 2.0f;
    }
    float regions[200] = {};
    CollectRegionLevels(*hand.pc, regions, MaskOf({50, 62}));
    EXPECT_EQ(regions[0], 1.0f);
    EXPECT_EQ(regions[1], 2.0f);
    // Notes beyond the first six are ignored.
    float capped[200] = {};
    CollectRegionLevels(*hand.pc, capped, MaskOf({30, 31, 32, 33, 34, 35, 50}));
    EXPECT_EQ(capped[0], 0.0f);
    EXPECT_FLOAT_EQ(FundamentalBinOf(*hand.pc, 50), 20.0f);
    EXPECT_EQ(FundamentalBinOf(*hand.pc, 30), 0.0f);
}

} // namespace
} // namespace ambrin
