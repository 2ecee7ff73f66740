/*
 * Checks how three spectra become peaks, harmonic ratio records, region maps, histories and a
 * spectral-change verdict. Some tests call the helper functions on small hand-made inputs; others
 * pass synthetic spectra through Gather, or through the tracker's Step, which returns the verdict,
 * and then read the evidence left behind. That evidence carries over from frame to frame, so the
 * order and number of calls decide what the history rows and the similarity ring hold.
 */
#include "trackers/ExpressiveEvidence.h"

#include "trackers/ExpressiveTracker.h"
#include "trackers/SpectralRegions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace ambrin {
namespace {

constexpr double kRate = 44100.0;
// About 0.093 bins per Hz, which makes one bin about 10.8 Hz wide.
constexpr double kBinsPerHz = 4096.0 / kRate;

using Spectrum = std::vector<float>;

Spectrum Flat(float level) { return Spectrum(kSpectrumSize, level); }

// A three-bin peak whose log-parabola vertex sits exactly on `bin` with height `m`.
void AddPeak(Spectrum& s, int bin, float m)
{
    s[size_t(bin)] = m;
    // Equal shoulders on both sides put the vertex on the bin itself. Taking the maximum keeps a
    // stronger value that is already there, and the bin must have a neighbour on each side.
    s[size_t(bin - 1)] = std::max(s[size_t(bin - 1)], 0.5f * m);
    s[size_t(bin + 1)] = std::max(s[size_t(bin + 1)], 0.5f * m);
}

TEST(ExpressiveEvidence, SilenceGivesNoPeaksNoRegionsAndASpectralChange)
{
    auto tracker = std::make_unique<ExpressiveTracker>();
    const Spectrum zero = Flat(0.0f);
    TidewellFrame out;
    ExpressiveInputs in{zero.data(), zero.data(), zero.data(), -80.0, kRate, 0.0f, 0};
    // More steps than the steady-spectrum test needs to settle, so silence is shown never to pass
    // for a steady sound within them.
    for (int step = 0; step < 25; ++step)
    {
        EXPECT_TRUE(tracker->Step(in, nullptr, out));
        const ExpressiveEvidence& e = tracker->evidence;
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_TRUE(e.peaks[r].empty());
            EXPECT_TRUE(e.ratios[r].empty());
            EXPECT_TRUE(std::all_of(e.regionMaps[r].begin(), e.regionMaps[r].end(), [](int v) { return v == 0; }));
        }
        EXPECT_EQ(e.similarityRing[e.similarityIndex], 0.0f);
        EXPECT_EQ(e.minSimilarity.load(), 0.0f);
    }
}

TEST(ExpressiveEvidence, ASteadySpectrumStopsCountingAsChangeOnlyAfterTwentySteps)
{
    auto tracker = std::make_unique<ExpressiveTracker>();
    Spectrum s = Flat(1e-3f);
    for (int bin = 10; bin < 250; bin += 20)
        AddPeak(s, bin, 0.05f);
    TidewellFrame out;
    ExpressiveInputs in{s.data(), s.data(), s.data(), -80.0, kRate, 0.0f, 0};
    // Step 4 stores the last zero similarity. With twenty entries, the ring holds steps 5 to 24 at
    // step 24, so that is the first step whose minimum is free of zeros.
    for (int step = 1; step <= 30; ++step)
    {
        SCOPED_TRACE(step);
        const bool change = tracker->Step(in, nullptr, out);
        // The first four steps have no row four frames back; the ring starts with zeros.
        if (step <= 23)
        {
            EXPECT_TRUE(change);
            EXPECT_EQ(tracker->evidence.minSimilarity.load(), 0.0f);
        }
        else
        {
            EXPECT_FALSE(change);
            EXPECT_NEAR(tracker->evidence.minSimilarity.load(), 1.0f, 1e-5f);
        }
    }
}

TEST(ExpressiveEvidence, ConfirmationNeedsTheOtherSpectrumStrictlyWithinAFactorTwo)
{
    // binsPerHz 1: a peak at an integer frequency reads exactly one bin of the other spectrum.
    struct Case
    {
        float hz;
        float other;
        double binsPerHz;
        bool taken;
    };
    // The peak has height 1, so levels of exactly 2 and 0.5 fail while 1.99 and 0.51 pass. The
    // 21000 Hz peak reads an equal level near bin 1950 and is still refused, so the frequency
    // itself is limited too.
    const Case cases[] = {
        {100.0f, 1.0f, 1.0, true},   {100.0f, 2.0f, 1.0, false}, {100.0f, 0.5f, 1.0, false},
        {100.0f, 1.99f, 1.0, true},  {100.0f, 0.51f, 1.0, true}, {21000.0f, 1.0f, kBinsPerHz, false},
        {5000.0f, 1.0f, 1.0, false}, // past the spectrum: reads 0
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hz);
        Spectrum other = Flat(c.other);
        EXPECT_EQ(IsPeakConfirmed({c.hz, 1.0f}, other.data(), c.binsPerHz), c.taken);
    }
}

TEST(ExpressiveEvidence, OnlyTheFiftyStrongestLongPeaksAndTenShortPeaksAreKept)
{
    // 60 peaks of rising strength, 8 bins apart.
    Spectrum withPeaks = Flat(1e-6f);
    std::vector<float> levels;
    // Peaks sit on bins 6 to 478 with heights from 0.01 to 0.0159; the spacing of 8 keeps their
    // shoulders from touching.
    for (int k = 0; k < 60; ++k)
    {
        levels.push_back(0.01f * (1.0f + 0.01f * float(k)));
        AddPeak(withPeaks, 6 + 8 * k, levels.back());
    }
    // Confirms only the ten weakest.
    Spectrum weakOnly = Flat(1e-6f);
    for (int k = 0; k < 10; ++k)
        AddPeak(weakOnly, 6 + 8 * k, levels[size_t(k)]);

    ExpressiveEvidence e;
    e.Gather(withPeaks.data(), withPeaks.data(), withPeaks.data(), -80.0, kRate, nullptr);
    ASSERT_EQ(e.peaks[kLong].size(), 50u);
    ASSERT_EQ(e.peaks[kMedium].size(), 50u);
    ASSERT_EQ(e.peaks[kShort].size(), 10u);
    EXPECT_EQ(e.ratios[kLong].size(), 50u);
    EXPECT_EQ(e.ratios[kShort].size(), 10u);
    EXPECT_TRUE(std::is_sorted(e.peaks[kLong].begin(), e.peaks[kLong].end(), PeakAmplitudeGreater));
    EXPECT_FLOAT_EQ(e.peaks[kLong].front().value, levels.back());
    // Dropping the ten weakest of 60 leaves index 10 as the weakest one kept.
    EXPECT_FLOAT_EQ(e.peaks[kLong].back().value, levels[10]);
    EXPECT_NEAR(e.peaks[kShort].front().frequency, float((6 + 8 * 59) * kRate / 4096.0), 1e-2);

    // The long list is cut to its fifty strongest before confirmation: those are peaks 10 to 59,
    // which weakOnly does not contain, so none survives and the ten weaker ones do not move up.
    // The medium list starts from weakOnly's own ten peaks, and all of them are confirmed.
    e.Gather(withPeaks.data(), weakOnly.data(), weakOnly.data(), -80.0, kRate, nullptr);
    EXPECT_TRUE(e.peaks[kLong].empty());
    EXPECT_EQ(e.peaks[kMedium].size(), 10u);
}

TEST(ExpressiveEvidence, RatioRecordsSayWhichPeaksLieNearHarmonics)
{
    const PeakList peaks{{100.0f, 1.0f}, {200.0f, 0.5f}, {300.0f, 0.25f}, {200.0f, 0.5f}};
    HarmonicRatioList out;
    BuildHarmonicRatioRecords(peaks, out);
    ASSERT_EQ(out.size(), 4u);
    // Entry d takes this 200 Hz peak as harmonic d. For d = 2 the fundamental is 100 Hz and the
    // other peaks fit exactly. For d = 1 it is 200 Hz, whose harmonic at 400 is compared with the
    // peak at 300; counting the duplicate at 200 would have given a perfect 1 instead.
    const HarmonicRatioRecord& r = out[1];
    EXPECT_FLOAT_EQ(r.entry[2], 1.0f);            // 100 and 300 are harmonics 1 and 3 of 100
    EXPECT_FLOAT_EQ(r.entry[1], 400.0f / 300.0f); // the exact duplicate of the peak is skipped
    for (int d : {0, 6, 7, 11})
        EXPECT_EQ(r.entry[d], HarmonicRatioRecord::kNone);

    // A single peak has no other to be compared with, so its whole record stays at kNone.
    HarmonicRatioList alone;
    BuildHarmonicRatioRecords({{440.0f, 1.0f}}, alone);
    EXPECT_TRUE(std::all_of(std::begin(alone[0].entry), std::end(alone[0].entry),
                            [](float v) { return v == HarmonicRatioRecord::kNone; }));
}

#if defined(AMBRIN_AVX_PATHS)
// Lists of every length around the vector width, with repeated peaks, peaks of one frequency
// but another height, near-harmonic frequencies, and frequencies of 0, below 0, tiny, huge and
// not a number: the wide loop's records are the portable loop's, bit for bit.
TEST(ExpressiveEvidence, RatioRecordsAreTheSameOnVectorsAsPeakByPeak)
{
    // A fixed seed repeats the same lists on every run, so a failing size and trial can be
    // reproduced.
    std::uint32_t state = 7u;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly, which gives values from 0 up to but not including
        // 1.
        return float(state >> 8) / 16777216.0f;
    };
    const float odd[] = {0.0f, -220.0f, 1e-30f, 3e38f, std::nanf(""), 55.0f};
    for (const int size : {0, 1, 2, 7, 8, 9, 15, 16, 17, 31, 50, 63, 64, 65, 80})
        for (int trial = 0; trial < 20; ++trial)
        {
            PeakList peaks;
            for (int k = 0; k < size; ++k)
            {
                const float base = 40.0f + 400.0f * next();
                // A multiple from 1 to 7 of the base, detuned by at most one percent, so that many
                // peaks fall near harmonics of each other.
                float f = base * float(1 + int(7.0f * next())) * (1.0f + 0.02f * (next() - 0.5f));
                if (trial % 4 == 1 && next() < 0.2f)
                    f = odd[int(6.0f * next()) % 6];
                float v = next();
                if (k > 0 && next() < 0.15f) // a duplicate, or the same frequency at another height
                {
                    // The index stays below k, so it names a peak already in the list. The
                    // reference must be read before the push_back below, which may move the
                    // elements.
                    const SpectralPeak& earlier = peaks[size_t(int(next() * float(k)) % k)];
                    f = earlier.frequency;
                    v = next() < 0.5f ? earlier.value : v;
                }
                peaks.push_back({f, v});
            }
            HarmonicRatioList wide, portable;
            BuildHarmonicRatioRecords(peaks, wide);
            g_wideExpressiveLoops = false;
            BuildHarmonicRatioRecords(peaks, portable);
            // The flag is global, so it is restored before the assertions: a failing one returns
            // at once and would otherwise leave the portable loop on for later tests.
            g_wideExpressiveLoops = kProcessorHasAvx;
            ASSERT_EQ(wide.size(), portable.size());
            for (size_t i = 0; i < wide.size(); ++i)
                ASSERT_EQ(std::memcmp(wide[i].entry, portable[i].entry, sizeof(wide[i].entry)), 0)
                    << "size " << size << " trial " << trial << " peak " << i;
        }
}
#endif

TEST(ExpressiveEvidence, LogPeakInterpolationFindsAGaussiansVertex)
{
    struct Case
    {
        double centre;
        double height;
        double width;
    };
    // The logarithm of a Gaussian is a parabola, so three samples around the top determine the
    // vertex up to float rounding, even between bins: 57.81 is found from bin 58.
    for (const Case c : {Case{10.3, 0.7, 1.5}, Case{200.0, 0.01, 2.0}, Case{57.81, 3.0, 0.9}})
    {
        Spectrum s(kSpectrumSize);
        for (int k = 0; k < kSpectrumSize; ++k)
            s[size_t(k)] = float(c.height * std::exp(-(k - c.centre) * (k - c.centre) / (2.0 * c.width * c.width)));
        float position = 0.0f, magnitude = 0.0f;
        ASSERT_TRUE(InterpolateLogPeak(s.data(), int(std::lround(c.centre)), position, magnitude));
        EXPECT_NEAR(position, c.centre, 1e-3);
        EXPECT_NEAR(magnitude, c.height, 1e-4 * c.height);
    }
    // Bins 1 and 2 are equal, so neither rises above both its neighbours and neither counts as a
    // peak.
    const float plateau[] = {0.1f, 0.5f, 0.5f, 0.1f};
    float position = 0.0f, magnitude = 0.0f;
    EXPECT_FALSE(InterpolateLogPeak(plateau, 1, position, magnitude));
    EXPECT_FALSE(InterpolateLogPeak(plateau, 2, position, magnitude));
}

TEST(ExpressiveEvidence, RegionMapsMatchThePeakAndRegionLists)
{
    Spectrum s = Flat(1e-4f);
    for (int bin = 30; bin < 2000; bin += 37)
        AddPeak(s, bin, 0.01f + 1e-5f * float(bin));
    ExpressiveEvidence e;
    e.Gather(s.data(), s.data(), s.data(), -80.0, kRate, nullptr);

    IndexList starts, peakBins, ends;
    FindSpectralPeaks(s.data(), starts, peakBins);
    FindRegionEnds(starts, ends);
    // Bins outside the regions stay 0, which is also the index of the first region, so a 0 in the
    // map does not prove that a bin belongs to it.
    PeakRegionMap expected{};
    for (size_t k = 0; k < starts.size(); ++k)
        for (int v = starts[k]; v < ends[k]; ++v)
            expected[size_t(v)] = int(k);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(e.regionMaps[r], expected);
    EXPECT_EQ(e.regionMaps[kShort][10], 0); // below the first region
}

TEST(ExpressiveEvidence, HistoriesRunOldestFirstAndYoungCandidatesAreCapped)
{
    ExpressiveEvidence e;
    TidewellFrame recognised;
    recognised.noteCount = 12;
    for (int k = 0; k < 12; ++k)
    {
        recognised.notes[k] = NoteRecord::Prefilled(100 + k, float(40 + k), 1.0f);
        // Ages 9 and 10 bracket the limit: the six notes with even k pass, at pitches 40, 42 and
        // so on up to 50.
        recognised.notes[k].age = k % 2 == 0 ? 9 : 10; // every other note too old
    }
    for (int frame = 1; frame <= 14; ++frame)
    {
        Spectrum s = Flat(1e-3f * float(frame));
        e.Gather(s.data(), s.data(), s.data(), -80.0, kRate, &recognised);
    }
    // Fourteen frames overfill both histories. Frame n has level n * 1e-3, so a row's level names
    // its frame: the oldest medium row is frame 3, the oldest contour row frame 6.
    for (int row = 0; row < ExpressiveEvidence::kHistoryFrames; ++row)
        EXPECT_FLOAT_EQ(e.MediumHistory(row)[100], 1e-3f * float(3 + row));
    for (int row = 0; row < ExpressiveEvidence::kContourFrames; ++row)
        EXPECT_FLOAT_EQ(e.ContourHistory(row)[7], float(dBAbove(1e-3f * float(6 + row), -80.0)));

    // Still six after fourteen calls, since each Gather builds the candidates afresh instead of
    // adding to them.
    ASSERT_EQ(e.youngCount, 6);
    for (int k = 0; k < e.youngCount; ++k)
        EXPECT_EQ(e.youngCandidates[k], PitchToFrequency(float(40 + 2 * k)));

    for (int k = 0; k < 12; ++k)
        recognised.notes[k].age = 1;
    // The temporary spectra live only until this statement ends, so their pointers are good for
    // this call alone. Silence does not hold back the candidates, which come from the recognised
    // notes.
    e.Gather(Flat(0.0f).data(), Flat(0.0f).data(), Flat(0.0f).data(), -80.0, kRate, &recognised);
    EXPECT_EQ(e.youngCount, ExpressiveEvidence::kMaxYoungCandidates);
}

} // namespace
} // namespace ambrin
