/*
 * Checks the chain that turns a 1024-bin power spectrum into note candidates: floor estimate, peak
 * regions, whitening, masking, harmonic sums per note, ranking and acceptance. Whole-chain tests
 * feed synthetic spectra through Analyse and read the resulting record. The HarmonicRatioTest
 * cases skip the chain and fill a record by hand, so that each input to the decision is known
 * exactly. The two harmonic-sum kernels run on raw arrays and must agree bit for bit with a slow
 * reference loop. Their evaluation tables are then checked for coverage, rounding and order,
 * because order decides which fundamental wins a tie.
 */
#include "recognition/PitchCandidates.h"
#include "recognition/HarmonicSumPlan.h"
#include "tests/recognition/RecognitionFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <vector>

namespace ambrin {
namespace {

using test::Analyse;
using test::SpectrumOf;

// The analysis takes power and works on its square root, so squaring here makes the record's
// magnitudes come out as the values a test wrote. Input past bin 1023 is dropped, and a short
// input is padded with zeros.
std::array<float, 1024> Squared(const std::vector<float>& magnitudes)
{
    std::array<float, 1024> spectrum{};
    for (std::size_t b = 0; b < magnitudes.size() && b < 1024; ++b)
        spectrum[b] = magnitudes[b] * magnitudes[b];
    return spectrum;
}

TEST(WhitenAndPickPeaks, AllZeroSpectrumFindsNothing)
{
    const std::array<float, 1024> zero{};
    for (int rate : {44100, 48000})
    {
        SCOPED_TRACE(rate);
        const auto r = Analyse(zero, rate);
        EXPECT_EQ(r->peakBins.size(), 0);
        EXPECT_EQ(r->regionStart.size(), 0);
        EXPECT_EQ(r->regionEnd.size(), 0);
        for (int b = 0; b < 1024; ++b)
        {
            ASSERT_EQ(r->whitened[b], 0.0f);
            ASSERT_EQ(r->floor[b], 0.0f);
            ASSERT_EQ(r->binMask[b], 0.0f);
        }
        const auto* plan = rate == 48000 ? harmonic_sum::kPlan48k.data() : harmonic_sum::kPlan44k.data();
        const auto* planEnd = plan + (rate == 48000 ? harmonic_sum::kPlan48k.size() : harmonic_sum::kPlan44k.size());
        // One below the note at which each plan's upward tail stops, 90 at 48 kHz and 89 at 44.1
        // kHz.
        const int lastNote = rate == 48000 ? 89 : 88;
        for (int n = 0; n < 92; ++n)
        {
            // No fundamental in the plan maps to these notes, so they keep the starting values. A
            // note that was evaluated scores 0 on silence, which still beats -10000.
            if (n < 36 || n > lastNote)
            {
                EXPECT_EQ(r->bestSum[n], -10000.0f) << n;
                EXPECT_EQ(r->bestF0[n], 0.0f) << n;
                continue;
            }
            // Ties keep the first fundamental evaluated for the note.
            const auto first = std::find_if(plan, planEnd, [&](const auto& e) { return e.note == n; });
            ASSERT_NE(first, planEnd);
            EXPECT_EQ(r->bestSum[n], 0.0f) << n;
            EXPECT_EQ(r->bestF0[n], first->f0) << n;
        }
        // One entry for each note from 28 to 91, even when nothing sounds.
        ASSERT_EQ(r->ranked.size(), 64);
        for (const auto& entry : r->ranked)
            EXPECT_EQ(entry.salience, 0.0f);
        EXPECT_TRUE(r->accepted.empty());
        EXPECT_EQ(r->strongestNote, 0);
        EXPECT_EQ(r->regionTotal, 0.0f);
    }
}

TEST(WhitenAndPickPeaks, FloorIsTheWeightedRunningMeans)
{
    const auto spectrum = test::NoiseSpectrum(7, 4.0f);
    const auto r = Analyse(spectrum);
    // Both ends are inclusive, so the divisor is to - from + 1.
    auto mean = [&](int from, int to) {
        double sum = 0.0;
        for (int b = from; b <= to; ++b)
            sum += r->magnitude[b];
        return sum / double(to - from + 1);
    };
    // Centred windows while their upper end is inside the spectrum, then the last bins.
    auto window = [&](int k, int below, int above, int width) {
        // At the low end the window is cut and its divisor shrinks with it: for k = 0 the narrow
        // window is the mean of the ten bins 0..9. At the high end the width stays whole and the
        // window stops moving: for k = 1000 the 70-bin window would reach 1035, so it stays on
        // 954..1023.
        return k + above <= 1023 ? mean(std::max(0, k - below), k + above) : mean(1024 - width, 1023);
    };
    auto expected = [&](int k) {
        // The weights add up to 1, so a flat spectrum is its own floor. Each width is below + 1 +
        // above, for example 34 + 1 + 35 = 70.
        return 0.5 * window(k, 9, 9, 19) + 0.25 * window(k, 34, 35, 70) + 0.25 * window(k, 74, 75, 150);
    };
    EXPECT_NEAR(r->floor[0], 0.5 * mean(0, 9) + 0.25 * mean(0, 35) + 0.25 * mean(0, 75), 1e-5);
    // 948 and 988 are the last centred positions of the 150-bin and 70-bin windows (1023 - 75 and
    // 1023 - 35); 1013 is the last bin before the 19-bin window reaches the end.
    for (int k : {1, 9, 10, 40, 100, 500, 900, 948, 988, 1000, 1013})
        EXPECT_NEAR(r->floor[k], expected(k), 1e-4) << k;
    // Once the last bin has entered every window, the floor no longer moves.
    EXPECT_NEAR(r->floor[1023], 0.5 * mean(1005, 1023) + 0.25 * mean(954, 1023) + 0.25 * mean(874, 1023), 1e-5);
    // At 1014 the narrow window already covers 1005..1023 and the wider ones have stopped earlier.
    // The comparison is exact: later bins must repeat the value without any rounding drift.
    for (int k = 1014; k < 1024; ++k)
        EXPECT_EQ(r->floor[k], r->floor[1014]) << k;
}

TEST(WhitenAndPickPeaks, SinglePeakMakesOneRegionUpToTheEnd)
{
    // A valley at bin 1, then one smooth peak at bin 100.
    std::vector<float> m(1024);
    for (int b = 2; b < 1024; ++b)
        m[std::size_t(b)] = float(2.0 / (1.0 + 0.01 * (b - 100.0) * (b - 100.0)));
    const auto r = Analyse(Squared(m));
    ASSERT_EQ(r->peakBins.size(), 1);
    EXPECT_EQ(r->peakBins[0], 100);
    // A region begins on the bin after the valley, here 1 + 1, and its end is exclusive. With no
    // later peak to close it, the region runs to 1024.
    EXPECT_EQ(r->regionStart[0], 2);
    EXPECT_EQ(r->regionEnd[0], 1024);
    EXPECT_FLOAT_EQ(r->whitened[100], r->magnitude[100]);
    // Inside the region: magnitude (magnitude / maximum)^8.
    const double top = r->magnitude[100];
    // Bin 90 shows how steep this is: its magnitude is 2 / (1 + 1) = 1, half the maximum, so it
    // keeps 1 / 256 of its level. At the peak the ratio is 1 and the level is unchanged.
    for (int b : {2, 90, 120, 1023})
        EXPECT_FLOAT_EQ(r->whitened[b], float(r->magnitude[b] * std::pow(r->magnitude[b] / top, 8))) << b;
    EXPECT_EQ(r->regionOfBin[1023], 0);
    EXPECT_FLOAT_EQ(r->regionTotal, r->whitened[100]);
}

// Single-bin spikes of the given heights on a zero spectrum.
std::unique_ptr<PitchCandidates> Spikes(std::initializer_list<std::pair<int, float>> spikes)
{
    std::vector<float> m(1024, 0.0f);
    for (auto [bin, height] : spikes)
        m[std::size_t(bin)] = height;
    return Analyse(Squared(m));
}

// Masking applies to whole regions, so the value at the peak must hold for every bin of the
// region. A mixed region is reported as a failure here, while the return value still follows the
// peak's bin.
bool RegionMasked(const PitchCandidates& r, int peak)
{
    const float v = r.binMask[r.peakBins[peak]];
    for (int b = r.regionStart[peak]; b < r.regionEnd[peak]; ++b)
        EXPECT_EQ(r.binMask[b], v) << "region " << peak << " masked in part";
    return v == 1.0f;
}

TEST(WhitenAndPickPeaks, NearbyPeaksMaskEachOther)
{
    {
        const auto r = Spikes({{100, 1.0f}, {200, 1.0f}, {204, 1.0f}});
        ASSERT_EQ(r->peakBins.size(), 3);
        EXPECT_FALSE(RegionMasked(*r, 1)); // 4 G / 4 is not above G
        EXPECT_FALSE(RegionMasked(*r, 2));
    }
    {
        // One bin closer than above, 4 * 1 / 3 exceeds 1. The heights are equal, so each peak
        // masks the other, while the peak at 100 is too far away: 4 / 100 is below 1.
        const auto r = Spikes({{100, 1.0f}, {200, 1.0f}, {203, 1.0f}});
        EXPECT_TRUE(RegionMasked(*r, 1));
        EXPECT_TRUE(RegionMasked(*r, 2));
        EXPECT_FALSE(RegionMasked(*r, 0));
    }
    {
        // Peak 0 stays unmasked under a far stronger neighbour two bins away, which it
        // cannot mask in turn; a peak two list places away is looked at too.
        const auto r = Spikes({{100, 0.01f}, {102, 50.0f}, {500, 1.0f}, {502, 0.1f}});
        EXPECT_FALSE(RegionMasked(*r, 0));
        EXPECT_FALSE(RegionMasked(*r, 1));
        // Peak 1 is strong but 398 bins away, giving 4 * 50 / 398, about 0.5, which is below 1.
        // Peak 3 gives only 4 * 0.1 / 2 = 0.2, yet is itself masked by 4 * 1 / 2 = 2.
        EXPECT_FALSE(RegionMasked(*r, 2));
        EXPECT_TRUE(RegionMasked(*r, 3));
        // Neither direct neighbour can mask peak 1: peak 0 gives 4 * 0.5 / 300, about 0.007, and
        // peak 2 gives 4 * 0.01 / 100 = 0.0004, both below 0.01. Only a search that goes two
        // places along the list finds peak 3.
        const auto far = Spikes({{100, 0.5f}, {400, 0.01f}, {500, 0.01f}, {502, 30.0f}});
        EXPECT_TRUE(RegionMasked(*far, 1)); // by peak 3: 4 * 30 / 102 > 0.01
    }
}

TEST(WhitenAndPickPeaks, KeepsAtMost199PeaksAndEndsTheLastAtThe200thStart)
{
    std::vector<float> m(1024, 0.0f);
    // Every odd bin is a peak, far more than the list holds. Peak j sits at bin 2 j + 1, so the
    // last one kept, j = 198, is at 397.
    for (int b = 1; b < 1024; b += 2)
        m[std::size_t(b)] = 2.0f;
    const auto r = Analyse(Squared(m));
    ASSERT_EQ(r->peakBins.size(), 199);
    ASSERT_EQ(r->regionStart.size(), 199);
    ASSERT_EQ(r->regionEnd.size(), 199);
    EXPECT_EQ(r->peakBins[198], 397);
    EXPECT_EQ(r->regionStart[0], 0);
    EXPECT_EQ(r->regionStart[198], 397);
    EXPECT_EQ(r->regionEnd[198], 399); // where the 200th peak's region would start
    EXPECT_EQ(r->regionOfBin[398], 198);
    // Region 0 doubles as the value for bins outside every region, so regionOfBin alone cannot
    // tell the two apart; the bin has to be compared with regionStart and regionEnd.
    EXPECT_EQ(r->regionOfBin[399], 0);
    // Bins after the last kept region are outside every region: magnitude^(exponent + 1).
    EXPECT_EQ(r->whitened[399], 512.0f);
    // Inside its region the peak is divided by itself and stays at 2. Bin 399 has the same height
    // but no region maximum to divide by, hence 2^9 = 512.
    EXPECT_EQ(r->whitened[397], 2.0f);
    // The kept regions leave no gaps and do not overlap: each ends exactly where the next starts.
    for (int j = 0; j + 1 < 199; ++j)
        ASSERT_EQ(r->regionEnd[j], r->regionStart[j + 1]);
}

TEST(WhitenAndPickPeaks, ATwoBinPlateauIsOnePeakAtItsFirstBin)
{
    // The rise ends at 51 and the fall starts after 52. A comparison strict on both sides would
    // find no peak here, and one that allows equality on both sides would find two.
    std::vector<float> m(1024, 0.0f);
    m[50] = 0.5f;
    m[51] = 1.0f;
    m[52] = 1.0f;
    m[53] = 0.2f;
    const auto r = Analyse(Squared(m));
    ASSERT_EQ(r->peakBins.size(), 1);
    EXPECT_EQ(r->peakBins[0], 51);
}

TEST(WhitenAndPickPeaks, HarmonicToneIsTheStrongestAcceptedNote)
{
    for (int rate : {44100, 48000})
        for (int note : {45, 57, 64})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, MIDI " << note);
            const auto r = Analyse(SpectrumOf(rate, {double(note)}), rate);
            EXPECT_EQ(r->strongestNote, note);
            ASSERT_FALSE(r->accepted.empty());
            EXPECT_EQ(r->accepted[0].note, note);
            EXPECT_EQ(r->ranked[0].note, note);
            // Fundamentals are tried in steps of a quarter bin, so the estimate may be off by up
            // to one step.
            EXPECT_NEAR(r->bestF0[note] * r->binWidth, test::MidiToHz(note), 0.25 * r->binWidth);
            for (int h = 1; h <= 11; ++h)
            {
                const int bin = r->harmonicBins[note][h];
                // The multiple is rounded, not the fundamental, with halves going up. Harmonics
                // are indexed from 1 in the record. For note 64 at 44.1 kHz harmonic 11 lies near
                // bin 673, so all eleven fit.
                EXPECT_EQ(bin, int(std::floor(h * r->bestF0[note] + 0.5f)));
                EXPECT_EQ(r->harmonicLevels[note][h], r->whitened[bin]);
            }
            for (int i = 1; i < r->ranked.size(); ++i)
                ASSERT_GE(r->ranked[i - 1].salience, r->ranked[i].salience);
            for (int n = 28; n <= 91; ++n)
                ASSERT_EQ(r->rankedByNote[n], r->salience[n]);
        }
}

TEST(WhitenAndPickPeaks, BinWidthFollowsTheRateFamily)
{
    // The width comes from the family, not from the exact rate: 5.859375 is 48000 / 8192 and
    // 5.38330078125 is 44100 / 8192. 48199 therefore still gets the 48 kHz value, and the switch
    // falls between 48199 and 48200.
    const std::array<float, 1024> zero{};
    EXPECT_EQ(Analyse(zero, 48000)->binWidth, 5.859375f);
    EXPECT_EQ(Analyse(zero, 48199)->binWidth, 5.859375f);
    EXPECT_EQ(Analyse(zero, 48200)->binWidth, 5.38330078125f);
    EXPECT_EQ(Analyse(zero, 44100)->binWidth, 5.38330078125f);
}

TEST(WhitenAndPickPeaks, ALevelAtTheThresholdIsAccepted)
{
    const auto spectrum = SpectrumOf(44100, {57});
    const auto probe = Analyse(spectrum);
    ASSERT_EQ(probe->strongestNote, 57);
    const int n = 57;
    // Rebuilds the level that is compared with the threshold. For note 57, f is 32 * 6.875 = 220
    // Hz and all 11 harmonics fit below 5000 Hz, so the first factor is 1 and the second about
    // 0.81. The threshold is hit exactly, so the types and the order of operations matter: a
    // regrouped expression may round differently and fail the test.
    const double f = std::exp((n + 3) / 12.0 * 0.69314718055995) * 6.875;
    const int nh = std::min(11, int(5000.0 / f));
    const float level = (11.0f / float(nh)) * ((float(n - 40) / 47.0f * 0.3f + 0.7f) * probe->salience[n]);

    const auto at = Analyse(spectrum, 44100, 8, level);
    ASSERT_FALSE(at->accepted.empty());
    EXPECT_EQ(at->accepted[0].note, 57);
    // The next float up is the smallest possible increase, so the two runs together pin the
    // comparison as "at least", not "greater than".
    const auto above = Analyse(spectrum, 44100, 8, std::nextafter(level, 1e9f));
    EXPECT_EQ(above->strongestNote, 57); // the strongest note is kept, just not accepted
    for (const auto& entry : above->accepted)
        EXPECT_NE(entry.note, 57);
}

TEST(WhitenAndPickPeaks, HostileSpectraStayInBoundsAndFinite)
{
    std::vector<std::array<float, 1024>> spectra;
    std::array<float, 1024> edges{};
    // Puts a peak beside bin 0 and a plateau on the last two bins, where looking at a neighbour
    // could leave the array.
    edges[1] = 1e6f;
    edges[1022] = 1e6f;
    edges[1023] = 1e6f;
    spectra.push_back(edges);
    std::array<float, 1024> hostile = test::NoiseSpectrum(3, 1e30f);
    // A plain square root would turn these three into NaN, infinity and NaN. One NaN entering a
    // running sum would stay in the floor of every later bin.
    hostile[5] = std::numeric_limits<float>::quiet_NaN();
    hostile[6] = std::numeric_limits<float>::infinity();
    hostile[7] = -1.0f;
    spectra.push_back(hostile);
    spectra.push_back(test::NoiseSpectrum(11));
    for (const auto& s : spectra)
        for (int rate : {44100, 48000})
        {
            const auto r = Analyse(s, rate, 18);
            for (int b = 0; b < 1024; ++b)
            {
                ASSERT_TRUE(std::isfinite(r->magnitude[b])) << b;
                ASSERT_TRUE(std::isfinite(r->floor[b])) << b;
            }
            EXPECT_LE(r->peakBins.size(), 199);
        }
}

TEST(WhitenAndPickPeaks, AnalysisAllocatesNothing)
{
    const auto spectrum = SpectrumOf(48000, {45, 52, 57});
    // The record is created before the counter, so its own allocation is not counted. Repeated
    // runs on one record also cover clearing and refilling its lists.
    auto r = std::make_unique<PitchCandidates>();
    test::AllocationCounter counter;
    for (int i = 0; i < 3; ++i)
        WhitenAndPickPeaks(*r, spectrum.data(), 48000, 8, 1.5f);
    EXPECT_EQ(counter.count(), 0);
}

// A hand-built record for the acceptance test: note 50 with f0 = 20 bins, unit magnitudes on
// its harmonics and 0.1 between, and template levels given as multiples of a floor of 1.
test::HandRecord RatioRecord(std::initializer_list<float> templateOverFloor)
{
    test::HandRecord hand(0.1f);
    PitchCandidates& pc = *hand.pc;
    // Notes 62 and 69 lie an octave and a twelfth above 50, at two and three times its
    // fundamental. OctaveTwelfthScore compares a note with these two, so they need harmonic bins
    // as well.
    for (int n : {50, 62, 69})
        hand.SetHarmonics(n, n == 50 ? 20.0f : n == 62 ? 40.0f : 60.0f);
    for (int h = 1; h <= 11; ++h)
    {
        pc.magnitude[20 * h] = 1.0f;
        pc.whitened[20 * h] = 1.0f;
    }
    // With a floor of 1 the template levels are themselves the ratios to the floor.
    for (int b = 0; b < 1024; ++b)
        pc.floor[b] = 1.0f;
    // Harmonic slots count from 1. Harmonics beyond the end of the list keep the level the fresh
    // record gave them.
    int h = 1;
    for (float ratio : templateOverFloor)
        pc.templateLevels[50][h++] = ratio;
    return hand;
}

TEST(HarmonicRatioTest, CountsHarmonicsAboveTheFloorAndStopsEarly)
{
    // Three times the floor at harmonics 1 and 2: the walk stops there (up 2, down 0), so the
    // nine silent harmonics after them are never counted against the note.
    EXPECT_TRUE(HarmonicRatioTest(*RatioRecord({3.0f, 3.0f}).pc, 50));
    // Without the early stop the same note would fail the count: one harmonic up, ten down.
    EXPECT_FALSE(HarmonicRatioTest(*RatioRecord({3.0f}).pc, 50));
    // 1.1 times the floor everywhere: every harmonic counts up, but the ratio never passes 1.2.
    EXPECT_FALSE(
        HarmonicRatioTest(*RatioRecord({1.1f, 1.1f, 1.1f, 1.1f, 1.1f, 1.1f, 1.1f, 1.1f, 1.1f, 1.1f, 1.1f}).pc, 50));
    // Out-of-range notes are never accepted.
    EXPECT_FALSE(HarmonicRatioTest(*RatioRecord({3.0f, 3.0f}).pc, 27));
    EXPECT_FALSE(HarmonicRatioTest(*RatioRecord({3.0f, 3.0f}).pc, 92));
}

TEST(HarmonicRatioTest, RejectsAFundamentalAnOctaveTooLow)
{
    // Even harmonics dominating a weak fundamental: the sign of a fundamental an octave
    // below the real one. At 0.4 the fundamental is under half of harmonics 2 and 3.
    for (float fundamental : {0.4f, 0.6f})
    {
        // The template levels still pass the count as in the test above; only the magnitudes
        // change, so a rejection must come from comparing the fundamental with its harmonics.
        auto hand = RatioRecord({3.0f, 3.0f});
        hand.pc->magnitude[20] = fundamental;
        for (int h = 2; h <= 10; h += 2)
            hand.pc->magnitude[20 * h] = 2.5f;
        // Harmonic 2 is 2.5 and harmonic 3 stays at 1, so the half-levels are 1.25 and 0.5. 0.4 is
        // below both and fails. 0.6 is below the first only and passes, so one dominant harmonic
        // is not enough to reject.
        EXPECT_EQ(HarmonicRatioTest(*hand.pc, 50), fundamental > 0.5f) << fundamental;
    }
    // Energy half-way between the harmonics fails the offset contrasts.
    auto between = RatioRecord({3.0f, 3.0f});
    // Each harmonic of 1 now stands beside half-way points of 2, a ratio of 0.5. Only bin 10,
    // below the first harmonic, keeps the background, which cannot move the median.
    for (int h = 1; h <= 11; ++h)
        between.pc->magnitude[20 * h + 10] = 2.0f;
    EXPECT_FALSE(HarmonicRatioTest(*between.pc, 50));
}

// The plain reading of the kernels: every fundamental in the documented order, note and bins
// computed at run time, harmonics summed in ascending order from 0.
void OracleKernel(const float* whitened, double binWidth, double tailStart, int stopNote, double top, double bottom,
                  double lowest, float* bestSum, float* bestF0)
{
    // The start value lies below any sum of these inputs, so the first fundamental tried for a
    // note is stored even if its sum is 0.
    std::fill(bestSum, bestSum + 92, -10000.0f);
    std::fill(bestF0, bestF0 + 92, 0.0f);
    // Rounds to the nearest note: 440 Hz is 64 * 6.875 Hz, so 12 * 6 - 3 = 69.
    auto noteOf = [&](double f) { return int(std::floor(12.0 * std::log2(f * binWidth / 6.875) - 3.0 + 0.5)); };
    auto evaluate = [&](double f) {
        const int note = noteOf(f);
        // Must stay a float added up in ascending order, since a double or another order would
        // round differently and break the bitwise comparison.
        float sum = 0.0f;
        for (int h = 1; h <= 11; ++h)
        {
            const int bin = int(std::floor(h * f + 0.5));
            if (bin <= 1022)
                sum += whitened[bin];
        }
        // Strictly greater, so on a tie the fundamental evaluated first stays. This is what makes
        // the evaluation order part of the result.
        if (sum > bestSum[note])
        {
            bestSum[note] = sum;
            bestF0[note] = float(f);
        }
    };
    // The tail climbs until its note reaches stopNote, which happens before 260 for both rates.
    for (double f = tailStart; f < 260.0 && noteOf(f) < stopNote; f += 0.25)
        evaluate(f);
    // Each top is followed by its halves. bottom is one step above top / 2, because anything at or
    // below top / 2 is reached by halving some higher top; starting lower would evaluate those
    // fundamentals twice.
    for (double f = top; f >= bottom; f -= 0.25)
        for (double g = f; g >= lowest; g /= 2.0)
        {
            evaluate(g);
            // Halving stops when it leaves the quarter-bin grid: 218.5 gives 109.25, but 54.625 is
            // off the grid. Quarters are exact in binary, so comparing with 0 is reliable.
            if (std::fmod(g / 2.0, 0.25) != 0.0)
                break;
        }
}

TEST(HarmonicSumKernels, MatchThePlainLoopBitForBit)
{
    std::vector<std::array<float, 1024>> inputs;
    for (unsigned seed = 1; seed <= 6; ++seed)
        inputs.push_back(test::NoiseSpectrum(seed));
    inputs.push_back(std::array<float, 1024>{});
    // Whitened spectra of real tones have the near-ties the order has to settle.
    for (int rate : {44100, 48000})
    {
        const auto r = Analyse(SpectrumOf(rate, {40, 47, 52, 56}), rate);
        std::array<float, 1024> w{};
        std::copy(std::begin(r->whitened), std::end(r->whitened), w.begin());
        inputs.push_back(w);
    }
    // Equal values on every third bin give many fundamentals the same sum, so a kernel that visits
    // them in another order stores a different bestF0.
    std::array<float, 1024> ties{};
    for (int b = 1; b < 1024; b += 3)
        ties[std::size_t(b)] = 1.0f;
    inputs.push_back(ties);

    for (const auto& w : inputs)
    {
        auto r = std::make_unique<PitchCandidates>();
        float sum[92], f0[92];
        HarmonicSum48k(*r, w.data());
        OracleKernel(w.data(), 5.859375, 218.75, 90, 218.5, 109.5, 11.0, sum, f0);
        // Compares all 92 entries, including the start values of notes without a fundamental. The
        // record is reused for the second kernel below, so that one must reset both arrays itself.
        ASSERT_EQ(std::memcmp(sum, r->bestSum, sizeof sum), 0);
        ASSERT_EQ(std::memcmp(f0, r->bestF0, sizeof f0), 0);
        HarmonicSum44k(*r, w.data());
        OracleKernel(w.data(), 5.38330078125, 230.25, 89, 230.0, 115.25, 12.0, sum, f0);
        ASSERT_EQ(std::memcmp(sum, r->bestSum, sizeof sum), 0);
        ASSERT_EQ(std::memcmp(f0, r->bestF0, sizeof f0), 0);
    }
}

// Exact float comparison works because fundamentals are multiples of 0.25, which a float holds
// exactly. Returns null when the plan has no such entry.
template <std::size_t N>
const harmonic_sum::Evaluation* Find(const std::array<harmonic_sum::Evaluation, N>& plan, float f0)
{
    for (const auto& e : plan)
        if (e.f0 == f0)
            return &e;
    return nullptr;
}

TEST(HarmonicSumPlan, CoversTheGridOnceInOrder)
{
    struct Case
    {
        const harmonic_sum::Evaluation* begin;
        std::size_t size;
        harmonic_sum::Family family;
        float tailFirst, tailLast, lowest, top;
        // chainCount is the number of quarter-bin steps from lowest to top, both included: (218.5
        // - 11) / 0.25 + 1 = 831.
        int lastNote, chainCount;
    };
    const Case cases[] = {
        {harmonic_sum::kPlan48k.data(), harmonic_sum::kPlan48k.size(), harmonic_sum::kFamily48k, 218.75f, 245.25f,
         11.0f, 218.5f, 89, 831},
        {harmonic_sum::kPlan44k.data(), harmonic_sum::kPlan44k.size(), harmonic_sum::kFamily44k, 230.25f, 252.0f, 12.0f,
         230.0f, 88, 873},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.family.stopNote);
        // For 48 kHz this is 26.5 / 0.25 + 1 = 107 entries, which come before the chains in the
        // plan.
        const int tail = int((c.tailLast - c.tailFirst) / 0.25f) + 1;
        ASSERT_EQ(int(c.size), tail + c.chainCount);
        EXPECT_EQ(c.begin[0].f0, c.tailFirst);
        EXPECT_EQ(c.begin[tail - 1].f0, c.tailLast);
        // The tail stops at the first fundamental whose note reaches the stop note.
        EXPECT_LT(c.begin[tail - 1].note, c.family.stopNote);
        EXPECT_EQ(harmonic_sum::NoteOfQuarterBins(int((c.tailLast + 0.25f) * 4), c.family.binWidth), c.family.stopNote);
        EXPECT_EQ(c.begin[tail].f0, c.top);
        // Together with the size check above and the grid and range checks below, distinct values
        // prove full coverage: 831 different quarter-bin values between 11 and 218.5 leave none
        // out.
        std::set<float> seen;
        int lowestNote = 100, highestNote = 0;
        for (std::size_t i = 0; i < c.size; ++i)
        {
            const auto& e = c.begin[i];
            ASSERT_TRUE(seen.insert(e.f0).second) << "evaluated twice: " << e.f0;
            ASSERT_EQ(e.f0 * 4.0f, std::floor(e.f0 * 4.0f));
            lowestNote = std::min(lowestNote, int(e.note));
            highestNote = std::max(highestNote, int(e.note));
            // The compile-time note is the run-time formula's.
            const double hz = double(e.f0) * c.family.binWidth;
            ASSERT_EQ(e.note, int(std::floor(12.0 * std::log2(hz / 6.875) - 3.0 + 0.5))) << e.f0;
            // Here bins[0] is the fundamental, unlike harmonicBins in the record, which starts at
            // index 1.
            for (int h = 0; h < e.harmonics; ++h)
                ASSERT_EQ(e.bins[h], int(std::floor((h + 1) * e.f0 + 0.5f)));
            // A shorter list is allowed only if the next harmonic would pass bin 1022, the last
            // one the kernels read.
            ASSERT_TRUE(e.harmonics == 11 || int(std::floor((e.harmonics + 1) * e.f0 + 0.5f)) > 1022);
            if (i >= std::size_t(tail))
            {
                ASSERT_GE(e.f0, c.lowest);
                ASSERT_LE(e.f0, c.top);
            }
        }
        EXPECT_EQ(lowestNote, 36);
        EXPECT_EQ(highestNote, c.lastNote);
        EXPECT_EQ(int(seen.size()), int(c.size));
    }

    // Halves round up: 218.5 becomes 219 and 655.5 becomes 656. A fifth harmonic would be at
    // 1092.5, beyond the spectrum.
    const auto* a = Find(harmonic_sum::kPlan48k, 218.5f);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->note, 87);
    ASSERT_EQ(a->harmonics, 4);
    EXPECT_EQ(std::vector<int>(a->bins, a->bins + 4), (std::vector<int>{219, 437, 656, 874}));

    const auto* b = Find(harmonic_sum::kPlan48k, 27.25f);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->note, 51);
    ASSERT_EQ(b->harmonics, 11);
    // Rounding after multiplying keeps the error from growing: harmonic 11 is 299.75, rounded to
    // 300, whereas 11 times the rounded 27 would give 297.
    EXPECT_EQ(std::vector<int>(b->bins, b->bins + 11),
              (std::vector<int>{27, 55, 82, 109, 136, 164, 191, 218, 245, 273, 300}));

    const auto* c = Find(harmonic_sum::kPlan48k, 204.5f);
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->harmonics, 4); // the fifth would be bin 1023
    EXPECT_EQ(std::vector<int>(c->bins, c->bins + 4), (std::vector<int>{205, 409, 614, 818}));

    // The chains run from each top down through its halves before the next top.
    const auto& plan = harmonic_sum::kPlan48k;
    const std::size_t chain = std::size_t(
        std::find_if(plan.begin(), plan.end(), [](const auto& e) { return e.f0 == 176.0f; }) - plan.begin());
    EXPECT_EQ(plan[chain + 1].f0, 88.0f);
    EXPECT_EQ(plan[chain + 2].f0, 44.0f);
    EXPECT_EQ(plan[chain + 3].f0, 22.0f);
    EXPECT_EQ(plan[chain + 4].f0, 11.0f);
    // Half of 11 is 5.5, still on the grid but under the lowest fundamental, so the chain ends and
    // the next top follows.
    EXPECT_EQ(plan[chain + 5].f0, 175.75f);
}

} // namespace
} // namespace ambrin
