#include "trackers/BowedCandidates.h"

#include "tests/trackers/TrackerFixtures.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"
#include "trackers/SpectrumAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

namespace ambrin {
namespace {

using test::AnalysedSource;
using test::CraftedSpectrum;
using test::kTestRate;
using test::ToneSource;

TEST(BowedCandidates, LevelsAboveTheNoiseFloor)
{
    struct Case
    {
        double x, floorDb, expected;
    };
    const Case cases[] = {
        {1.0, -80.0, 1.0},  {1e-2, -80.0, 0.5}, {1e-4, -80.0, 0.0},
        {1e-5, -80.0, 0.0}, {0.0, -80.0, 0.0},  {std::pow(10.0, -1.5), -60.0, 0.5},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(dBAbove(c.x, c.floorDb), c.expected, 1e-12) << c.x << " over " << c.floorDb;

    EXPECT_FLOAT_EQ(LevelAboveFloor(-80.0, 10.0), float(std::pow(10.0, -3.5)));
    EXPECT_FLOAT_EQ(LevelAboveFloor(-90.0, 1.0), float(std::pow(10.0, -4.45)));
    EXPECT_EQ(LevelAboveFloor(-110.0, 10.0), 0.0f); // at or below -100 dB: no threshold
}

TEST(BowedCandidates, SpectrumReadsOutsideTheArrayAreZero)
{
    std::vector<float> s(kSpectrumSize, 0.0f);
    s[10] = 2.0f;
    s[11] = 4.0f;
    s[4095] = 8.0f;
    EXPECT_DOUBLE_EQ(InterpolateSpectrum(s.data(), 10.25), 2.5);
    EXPECT_DOUBLE_EQ(InterpolateSpectrum(s.data(), 4095.5), 4.0);
    EXPECT_EQ(InterpolateSpectrum(s.data(), 4096.0), 0.0);
    EXPECT_EQ(InterpolateSpectrum(s.data(), 1e9), 0.0);
    EXPECT_EQ(InterpolateSpectrum(s.data(), -0.5), 0.0);
    EXPECT_EQ(InterpolateSpectrum(s.data(), std::nan("")), 0.0);
    EXPECT_EQ(SpectrumBin(s.data(), -1), 0.0f);
    EXPECT_EQ(SpectrumBin(s.data(), 4096), 0.0f);
}

TEST(BowedCandidates, BinPositionsRoundHalvesAwayFromZero)
{
    const double positions[] = {0.0,  0.49999999999999994, 0.5,  1.5,  2.5,   2.4999999, 1023.5, -0.5,
                                -1.5, -2.4999999,          -0.3, 1e17, -1e17, 4.5e15,    7.0};
    for (const double p : positions)
        EXPECT_EQ(RoundedBin(p), std::lround(p)) << p;
}

TEST(BowedCandidates, InterpolatedPeaksAtParabolaVertexStrongestFirst)
{
    std::vector<float> s(kSpectrumSize, 0.0f);
    s[99] = 1.0f, s[100] = 2.0f, s[101] = 1.5f; // vertex 100 + 1/6, height 2 + 1/48
    s[300] = 3.0f;                              // symmetric: vertex on the bin
    s[500] = 0.05f;                             // below the threshold
    s[2] = 9.0f, s[2046] = 9.0f;                // outside bins 3..2045
    PeakList peaks;
    const double hzPerBin = kTestRate / 4096.0;
    FindInterpolatedPeaks(hzPerBin, 0.1, s.data(), peaks);
    ASSERT_EQ(peaks.size(), 2u);
    EXPECT_FLOAT_EQ(peaks[0].frequency, float(300.0 * hzPerBin));
    EXPECT_FLOAT_EQ(peaks[0].value, 3.0f);
    EXPECT_FLOAT_EQ(peaks[1].frequency, float(double(float(100.0 + 1.0 / 6.0)) * hzPerBin));
    EXPECT_FLOAT_EQ(peaks[1].value, float(2.0 + 1.0 / 48.0));
}

TEST(BowedCandidates, PeakListsKeepTwentyStrongestPlusAnchor)
{
    // Silence: only the anchor, no chains, nothing in the tables.
    SpectralFrontEnd silent;
    silent.Prepare(0, kTestRate, 256);
    silent.ProcessAudio(std::vector<float>(256, 0.0f).data());
    CandidateWorkspace work;
    NoteCandidateTables tables;
    EXPECT_EQ(RunCandidateStage(silent, kTestRate, 28, 76, work, tables), 0.0f);
    for (const PeakList* list : {&work.mediumPeaks, &work.longPeaks, &work.shortPeaks})
    {
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0].frequency, 0.0f);
        EXPECT_EQ((*list)[0].value, 100.0f);
    }
    EXPECT_TRUE(std::all_of(tables.noteStrength.begin(), tables.noteStrength.end(), [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(
        std::all_of(tables.noteChain.begin(), tables.noteChain.end(), [](const PeakList& c) { return c.empty(); }));
    EXPECT_EQ(work.explainable, 0.00001);

    // A rich tone with noise: more than twenty peaks, of which the strongest twenty stay.
    SpectralFrontEnd dft;
    ToneSource source;
    source.AddNote(33.0, test::SawAmplitudes(40)).AddNoise(0.01);
    test::PrimeFrontEnd(dft, source);
    dft.noiseFloorDb = -90.0;
    BuildPeakLists(dft, kTestRate, work);
    EXPECT_FLOAT_EQ(work.peakThreshold, float(std::pow(10.0, -4.0)));
    for (const PeakList* list : {&work.mediumPeaks, &work.longPeaks, &work.shortPeaks})
    {
        ASSERT_EQ(list->size(), 21u);
        EXPECT_EQ((*list)[0].frequency, 0.0f);
        EXPECT_TRUE(std::is_sorted(list->begin(), list->end(), [](const SpectralPeak& a, const SpectralPeak& b) {
            return a.frequency < b.frequency;
        }));
    }
    PeakList all;
    FindInterpolatedPeaks(kTestRate / 4096.0, work.peakThreshold, dft.spectra.mediumSpectrum, all);
    ASSERT_GT(all.size(), 20u);
    const float twentieth = all[19].value;
    for (std::size_t i = 1; i < work.mediumPeaks.size(); ++i)
        EXPECT_GE(work.mediumPeaks[i].value, twentieth);
}

// The lists hold exactly the twenty strongest maxima of the full list (and the anchor), bit
// for bit, on spectra full of maxima whose heights lie close together, where skipping the
// maxima that cannot beat the weakest kept decides most of them; also with negative bins,
// where no bound on the vertex holds.
TEST(BowedCandidates, PeakListsAreTheStrongestTwentyOfAllMaxima)
{
    std::mt19937 random(23);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Case
    {
        const char* name;
        double noise;    // of every bin
        double negative; // share of bins pulled below 0
        int tones;
    };
    const Case cases[] = {{"noise", 1e-3, 0.0, 0},
                          {"tones in noise", 1e-3, 0.0, 4},
                          {"close heights", 1e-5, 0.0, 0},
                          {"negative bins", 1e-3, 0.3, 2}};
    for (const Case& c : cases)
        for (int trial = 0; trial < 5; ++trial)
        {
            SCOPED_TRACE(testing::Message() << c.name << ", trial " << trial);
            std::array<CraftedSpectrum, 3> spectra;
            for (CraftedSpectrum& spectrum : spectra)
            {
                for (int t = 0; t < c.tones; ++t)
                    spectrum.AddPeak(100.0 + unit(random) * 5000.0, float(0.1 * unit(random)));
                for (auto& bin : spectrum.bins)
                {
                    bin += float(1e-3 + c.noise * unit(random));
                    if (unit(random) < c.negative)
                        bin = -bin;
                }
            }
            SpectralFrontEnd dft;
            dft.rate = kTestRate;
            dft.noiseFloorDb = -90.0;
            dft.spectra = {spectra[0].bins.data(), spectra[1].bins.data(), spectra[2].bins.data()};
            CandidateWorkspace work;
            BuildPeakLists(dft, kTestRate, work);
            const std::pair<const PeakList*, const float*> lists[] = {{&work.longPeaks, dft.spectra.longSpectrum},
                                                                      {&work.mediumPeaks, dft.spectra.mediumSpectrum},
                                                                      {&work.shortPeaks, dft.spectra.shortSpectrum}};
            for (const auto& [list, spectrum] : lists)
            {
                PeakList all;
                FindInterpolatedPeaks(kTestRate / 4096.0, work.peakThreshold, spectrum, all);
                ASSERT_GT(all.size(), 40u);
                PeakList expected(all.begin(), all.begin() + 20);
                expected.push_back({0.0f, 100.0f});
                std::sort(expected.begin(), expected.end(), [](const SpectralPeak& a, const SpectralPeak& b) {
                    return a.frequency < b.frequency || (a.frequency == b.frequency && a.value > b.value);
                });
                ASSERT_EQ(list->size(), expected.size());
                for (std::size_t i = 0; i < expected.size(); ++i)
                {
                    EXPECT_EQ((*list)[i].frequency, expected[i].frequency) << i;
                    EXPECT_EQ((*list)[i].value, expected[i].value) << i;
                }
            }
        }
}

// Spectra of digital silence skip the searches: the lists, maps and region peaks are those
// the searches find on the same zeros, frame by frame as the silence reaches the short, the
// medium and the long window after a tone (whose regions the maps held).
TEST(BowedCandidates, SilentSpectraGiveWhatTheSearchesFind)
{
    SpectralFrontEnd dft;
    ToneSource source;
    source.AddNote(45.0, test::SawAmplitudes(12)).AddNoise(0.01);
    test::PrimeFrontEnd(dft, source);
    CandidateWorkspace skipped;
    BuildPeakLists(dft, kTestRate, skipped);
    CandidateWorkspace searched = skipped;
    for (int f = 0; f < 17; ++f)
    {
        dft.ProcessAudio(std::vector<float>(256, 0.0f).data());
        SCOPED_TRACE(f);
        BuildPeakLists(dft, kTestRate, skipped);
        SpectralFrontEnd plain; // the same spectra, not marked
        plain.noiseFloorDb = dft.noiseFloorDb;
        plain.spectra = {dft.spectra.longSpectrum, dft.spectra.mediumSpectrum, dft.spectra.shortSpectrum};
        BuildPeakLists(plain, kTestRate, searched);
        const auto samePeaks = [](const PeakList& a, const PeakList& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SpectralPeak& x, const SpectralPeak& y) {
                return x.frequency == y.frequency && x.value == y.value;
            });
        };
        EXPECT_TRUE(samePeaks(skipped.shortPeaks, searched.shortPeaks));
        EXPECT_TRUE(samePeaks(skipped.mediumPeaks, searched.mediumPeaks));
        EXPECT_TRUE(samePeaks(skipped.longPeaks, searched.longPeaks));
        EXPECT_EQ(skipped.shortRegionOf, searched.shortRegionOf);
        EXPECT_EQ(skipped.mediumRegionOf, searched.mediumRegionOf);
        EXPECT_EQ(skipped.regionPeak, searched.regionPeak);
        EXPECT_EQ(skipped.explainable, searched.explainable);
    }
    EXPECT_TRUE(dft.spectra.shortSilent && dft.spectra.mediumSilent && dft.spectra.longSilent);
    EXPECT_EQ(skipped.longPeaks.size(), 1u);
}

TEST(BowedCandidates, RegionMapsNumberThePeakRegions)
{
    AnalysedSource a(ToneSource().AddNote(45.0, test::SawAmplitudes(8)));
    const SpectralFrontEnd& dft = a.dft;
    CandidateWorkspace& work = a.state.work;
    BuildPeakLists(dft, kTestRate, work);

    IndexList starts, peaks, ends;
    FindSpectralPeaks(dft.spectra.mediumSpectrum, starts, peaks);
    FindRegionEnds(starts, ends);
    ASSERT_GT(peaks.size(), 8u);
    // Every bin a note-set score can read (harmonics up to 10 kHz) is mapped; the top bins,
    // which none reads, hold a region past the weighed ones.
    ASSERT_GE(work.mappedRegionBins, int(std::ceil(10000.0 * 4096.0 / kTestRate)) + 1);
    for (std::size_t k = 0; k < peaks.size() && peaks[k] < work.mappedRegionBins; ++k)
        EXPECT_EQ(work.mediumRegionOf[std::size_t(peaks[k])], int(k));
    EXPECT_EQ(work.mediumRegionOf[0], 0);
    EXPECT_EQ(work.mediumRegionOf[2047], kBowedRegionSlots);
    EXPECT_EQ(work.shortRegionOf[2047], kBowedRegionSlots);

    // Harmonic 1 of 110 Hz is bin 10.2: its medium region is the widest low region and keeps
    // its peak, so explainable is at least its square root.
    const int r = work.mediumRegionOf[10];
    EXPECT_GT(work.regionPeak[std::size_t(r)], 0.0f);
    EXPECT_GE(work.explainable, std::sqrt(double(work.regionPeak[std::size_t(r)])));
}

// Chains over hand-made peak lists: each peak has level 1 above a -80 dB floor and the
// spectrum between peaks is empty, so a chain scores one per peak.
struct ChainCase
{
    const char* name;
    std::vector<int> harmonics;
    bool accepted;
};

TEST(BowedCandidates, HarmonicChainsAndTheirAcceptance)
{
    SpectralFrontEnd dft;
    dft.noiseFloorDb = -80.0;
    const std::vector<float> empty(kSpectrumSize, 0.0f);
    const float f = 110.0f;
    const ChainCase cases[] = {
        {"fundamental", {1, 2, 3}, true},
        {"second and fourth only", {2, 4}, false},
        {"third and fifth without fundamental", {3, 5}, true},
        {"one odd harmonic", {2, 3, 4}, false},
        {"two odd harmonics above the second", {2, 3, 5}, true},
        {"even harmonics up the series", {4, 8}, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PeakList peaks{{0.0f, 100.0f}};
        for (const int h : c.harmonics)
            peaks.push_back({f * float(h), 1.0f});
        PeakList chain;
        float chainScore = -1.0f;
        const ChainEstimate estimate = HarmonicChainMatch(f, kTestRate, dft, peaks, empty.data(), chain, chainScore);
        ASSERT_EQ(chain.size(), c.harmonics.size());
        EXPECT_EQ(chain.front().frequency, f * float(c.harmonics.back())); // highest partial first
        EXPECT_FLOAT_EQ(chainScore, float(c.harmonics.size()));
        EXPECT_NEAR(estimate.estimatedHz, f, 0.01);
        EXPECT_FLOAT_EQ(estimate.strength, std::sqrt(estimate.estimatedHz) * chainScore);
        EXPECT_EQ(IsChainAccepted(chain, estimate.estimatedHz), c.accepted);
    }
}

TEST(BowedCandidates, ChainEdgeCases)
{
    SpectralFrontEnd dft;
    dft.noiseFloorDb = -80.0;
    std::vector<float> spectrum(kSpectrumSize, 0.0f);
    PeakList chain;
    float chainScore = -1.0f;

    // Only the anchor: empty chain, score 0.
    const PeakList anchorOnly{{0.0f, 100.0f}};
    auto estimate = HarmonicChainMatch(110.0f, kTestRate, dft, anchorOnly, spectrum.data(), chain, chainScore);
    EXPECT_TRUE(chain.empty());
    EXPECT_EQ(chainScore, 0.0f);
    EXPECT_EQ(estimate.strength, 0.0f);

    // A chain at or below 20 Hz has strength 0.
    const PeakList low{{0.0f, 100.0f}, {10.0f, 1.0f}, {20.0f, 1.0f}, {30.0f, 1.0f}};
    estimate = HarmonicChainMatch(10.0f, kTestRate, dft, low, spectrum.data(), chain, chainScore);
    EXPECT_EQ(chain.size(), 3u);
    EXPECT_GT(chainScore, 0.0f);
    EXPECT_EQ(estimate.strength, 0.0f);

    // A deep dip costs nothing, a filled gap between two peaks costs its level.
    const PeakList pair{{0.0f, 100.0f}, {110.0f, 1.0f}, {220.0f, 1.0f}};
    HarmonicChainMatch(110.0f, kTestRate, dft, pair, spectrum.data(), chain, chainScore);
    EXPECT_FLOAT_EQ(chainScore, 2.0f);
    const long midpoint = std::lround(165.0 * 4096.0 / kTestRate);
    spectrum[std::size_t(midpoint)] = spectrum[std::size_t(midpoint + 1)] = 1e-2f; // half way up
    HarmonicChainMatch(110.0f, kTestRate, dft, pair, spectrum.data(), chain, chainScore);
    EXPECT_NEAR(chainScore, 1.5f, 1e-5);

    // Peaks off the harmonic series are left out of the chain.
    const PeakList stray{{0.0f, 100.0f}, {110.0f, 1.0f}, {160.0f, 1.0f}, {220.0f, 1.0f}};
    std::fill(spectrum.begin(), spectrum.end(), 0.0f);
    HarmonicChainMatch(110.0f, kTestRate, dft, stray, spectrum.data(), chain, chainScore);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0].frequency, 220.0f);
    EXPECT_EQ(chain[1].frequency, 110.0f);
}

TEST(BowedCandidates, ScanFindsAToneAndAveragesChainLengths)
{
    AnalysedSource a(ToneSource().AddNote(45.0, test::SawAmplitudes(10)));
    NoteCandidateTables& tables = a.state.notes;
    const float largest = RunCandidateStage(a.dft, kTestRate, 28, 76, a.state.work, tables);
    EXPECT_GT(largest, 0.0f);

    const auto strongest = std::max_element(tables.noteStrength.begin(), tables.noteStrength.end());
    EXPECT_EQ(strongest - tables.noteStrength.begin(), 45);
    EXPECT_NEAR(tables.noteFrequency[45], 110.0, 0.5);
    const std::size_t length = tables.noteChain[45].size();
    EXPECT_GE(length, 8u);
    EXPECT_FLOAT_EQ(tables.chainLengthAverage[45], float(length));
    EXPECT_EQ(tables.noteStrength[27], 0.0f); // below 28 nothing is filed

    a.source.Feed(a.dft, 1);
    a.Frame();
    EXPECT_FLOAT_EQ(tables.chainLengthAverage[45], 0.5f * float(length) + float(tables.noteChain[45].size()));
}

// Which spectra the scan consults: the medium one always, the long one up to note 40, the
// short one from note 40. Each case puts a note's harmonics into one spectrum only.
TEST(BowedCandidates, GridPointsConsultLongBelowAndShortAboveForty)
{
    struct Case
    {
        double pitch;
        int spectrum; // 0 short, 1 medium, 2 long
        int lowestNote;
        bool found;
    };
    // From note 28 the grid point next to 40 is 39.99998 (float steps of a third); from
    // note 40 the grid starts on 40 itself, which consults both windows.
    const Case cases[] = {
        {35.0, 2, 28, true}, {35.0, 0, 28, false}, {35.0, 1, 28, true}, {50.0, 2, 28, false},
        {50.0, 0, 28, true}, {50.0, 1, 28, true},  {40.0, 2, 40, true}, {40.0, 0, 40, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.pitch << " in spectrum " << c.spectrum << " from " << c.lowestNote);
        CraftedSpectrum withNote;
        withNote.AddHarmonics(c.pitch, {1, 2, 3, 4, 5}, 0.1f);
        const std::vector<float> empty(kSpectrumSize, 0.0f);
        SpectralFrontEnd dft;
        dft.rate = kTestRate;
        dft.spectra.shortSpectrum = c.spectrum == 0 ? withNote.bins.data() : empty.data();
        dft.spectra.mediumSpectrum = c.spectrum == 1 ? withNote.bins.data() : empty.data();
        dft.spectra.longSpectrum = c.spectrum == 2 ? withNote.bins.data() : empty.data();
        CandidateWorkspace work;
        NoteCandidateTables tables;
        RunCandidateStage(dft, kTestRate, c.lowestNote, 76, work, tables);
        EXPECT_EQ(tables.noteStrength[std::size_t(c.pitch)] > 0.0f, c.found);
    }
}

// The scan against the plain rule it follows, HarmonicChainMatch on each list at every grid
// point: the same tables and the same largest score, bit for bit, on random spectra of
// inharmonic tones, close partials and noise, from a grid start far below the notes (where
// the fundamentals are a few hertz), from 28 and from 40.
TEST(BowedCandidates, ScanEqualsAChainMatchAtEveryGridPoint)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto randomSpectrum = [&] {
        CraftedSpectrum s;
        const int tones = int(unit(random) * 6.0);
        for (int t = 0; t < tones; ++t)
        {
            const double f = 40.0 + unit(random) * 900.0;
            const double stretch = 1.0 + (unit(random) - 0.5) * 0.04;
            for (int h = 1; h <= 12; ++h)
                if (unit(random) < 0.8 && h * f * stretch < 10000.0)
                    s.AddPeak(h * f * stretch, float(0.2 * unit(random) / h));
        }
        for (auto& bin : s.bins)
            bin += float(1e-3 * unit(random) * unit(random)); // maxima of noise
        return s;
    };
    struct Reference
    {
        std::array<float, kNoteCount> strength{}, frequency{};
        std::array<PeakList, kNoteCount> chain;
        float largest = 0.0f;
    };
    CandidateWorkspace work; // one for all, as the range changes from trial to trial
    for (int trial = 0; trial < 90; ++trial)
    {
        const int lowestNote = trial % 3 == 0 ? -24 : (trial % 3 == 1 ? 28 : 40);
        SCOPED_TRACE(testing::Message() << "trial " << trial << " from note " << lowestNote);
        const CraftedSpectrum shortS = randomSpectrum(), mediumS = randomSpectrum(), longS = randomSpectrum();
        SpectralFrontEnd dft;
        dft.rate = kTestRate;
        dft.noiseFloorDb = -90.0;
        dft.spectra = {longS.bins.data(), mediumS.bins.data(), shortS.bins.data()};
        NoteCandidateTables tables;
        const float largest = RunCandidateStage(dft, kTestRate, lowestNote, 100, work, tables);

        Reference r;
        PeakList chain, bestChain;
        for (float n = float(lowestNote); n <= 100.0f; n = float(double(n) + 0.3333333333333333))
        {
            const float f = PitchToFrequency(n);
            float bestScore = 0.0f;
            ChainEstimate best;
            bool found = false;
            const auto consider = [&](const PeakList& peaks, const float* spectrum) {
                float chainScore = 0.0f;
                const ChainEstimate e = HarmonicChainMatch(f, kTestRate, dft, peaks, spectrum, chain, chainScore);
                if (chainScore > bestScore && IsChainAccepted(chain, e.estimatedHz))
                {
                    found = true;
                    bestScore = chainScore;
                    best = e;
                    bestChain = chain;
                }
            };
            consider(work.mediumPeaks, mediumS.bins.data());
            if (n <= 40.0f)
                consider(work.longPeaks, longS.bins.data());
            if (n >= 40.0f)
                consider(work.shortPeaks, shortS.bins.data());
            if (!found)
                continue;
            r.largest = std::max(r.largest, bestScore);
            const int k = RoundedNote(PitchOfFrequency(best.estimatedHz));
            if (k >= 28 && k < kNoteCount && best.strength > r.strength[std::size_t(k)])
            {
                r.strength[std::size_t(k)] = best.strength;
                r.frequency[std::size_t(k)] = best.estimatedHz;
                r.chain[std::size_t(k)] = bestChain;
            }
        }
        EXPECT_EQ(largest, r.largest);
        for (int k = 0; k < kNoteCount; ++k)
        {
            SCOPED_TRACE(testing::Message() << "note " << k);
            EXPECT_EQ(tables.noteStrength[std::size_t(k)], r.strength[std::size_t(k)]);
            EXPECT_EQ(tables.noteFrequency[std::size_t(k)], r.frequency[std::size_t(k)]);
            const PeakList& got = tables.noteChain[std::size_t(k)];
            const PeakList& want = r.chain[std::size_t(k)];
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t e = 0; e < got.size(); ++e)
                EXPECT_EQ(got[e].frequency, want[e].frequency);
        }
    }
}

TEST(BowedCandidates, NoteSetScoreCountsEachRegionOnce)
{
    AnalysedSource a(ToneSource().AddNote(45.0, test::SawAmplitudes(10)));
    BuildPeakLists(a.dft, kTestRate, a.state.work);
    const auto score = [&](std::vector<float> pitches) {
        return NoteSetScore(kTestRate, pitches, a.dft.spectra.mediumSpectrum, a.state.work.mediumRegionOf.data());
    };
    const double single = score({45.0f});
    EXPECT_GT(single, 1.0);
    EXPECT_EQ(score({}), 0.0);
    EXPECT_EQ(score({45, 45, 45, 45, 45, 45, 45}), 0.0); // seven pitches
    EXPECT_DOUBLE_EQ(score({45.0f, 45.0f}), single);
    EXPECT_DOUBLE_EQ(score({45, 45, 45, 45, 45, 45}), single);
    // The octave's harmonics lie in regions the note already explains: it adds little of
    // its own score (only the regions past the note's tenth harmonic).
    const double octave = score({57.0f});
    EXPECT_LT(octave, single);
    EXPECT_GE(score({45.0f, 57.0f}), single);
    EXPECT_LT(score({45.0f, 57.0f}) - single, 0.1 * octave);
    // A note between the harmonics explains little.
    EXPECT_LT(score({51.0f}), 0.5 * single);
}

TEST(BowedCandidates, PositionsPastTheSpectrumReadAsNothing)
{
    // At a low sample rate the harmonics of a high note lie past bin 2047 (and past 4095).
    std::vector<float> spectrum(kSpectrumSize, 0.0f);
    std::vector<std::int32_t> regionOf(2048, 3);
    const std::vector<float> high{100.0f};
    EXPECT_EQ(NoteSetScore(4000.0, high, spectrum.data(), regionOf.data()), 0.0);

    SpectralFrontEnd dft;
    const PeakList beyond{{0.0f, 100.0f}, {3000.0f, 1.0f}, {6000.0f, 1.0f}};
    PeakList chain;
    float chainScore = 0.0f;
    HarmonicChainMatch(3000.0f, 4000.0, dft, beyond, spectrum.data(), chain, chainScore);
    EXPECT_EQ(chain.size(), 2u);
}

} // namespace
} // namespace ambrin
