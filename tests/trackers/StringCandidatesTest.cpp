#include "trackers/StringCandidates.h"
#include "recognition/NoteSupport.h" // with BowedCandidates.h: the two region-slot constants coexist
#include "tests/trackers/TrackerFixtures.h"
#include "trackers/BowedCandidates.h"
#include "trackers/Pitch.h"
#include "trackers/SpectralFrontEnd.h"
#include "trackers/StringChains.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace ambrin {
namespace {

using test::kTestRate;

static_assert(kBowedRegionSlots == 400 && kRegionSlots == 200, "the bowed and recognition constants stay apart");

// Three spectra of 4096 floats and a front end that only carries them and the floor.
struct Spectra
{
    explicit Spectra(double floorDb = -80.0)
    {
        dft.noiseFloorDb = floorDb;
        dft.spectra = {longBins.data(), mediumBins.data(), shortBins.data()};
    }

    // A three-bin peak whose vertex is exactly at `bin` with height `height`.
    static void Peak(std::vector<float>& s, int bin, float height)
    {
        s[std::size_t(bin - 1)] = std::max(s[std::size_t(bin - 1)], 0.5f * height);
        s[std::size_t(bin)] = std::max(s[std::size_t(bin)], height);
        s[std::size_t(bin + 1)] = std::max(s[std::size_t(bin + 1)], 0.5f * height);
    }

    // A three-bin peak whose vertex lies exactly at `hz` (at the test rate) with `height`.
    static void PeakAt(std::vector<float>& s, double hz, float height)
    {
        const double position = hz * 4096.0 / kTestRate;
        const long centre = std::lround(position);
        for (long b = centre - 1; b <= centre + 1; ++b)
        {
            const double d = double(b) - position;
            s[std::size_t(b)] = std::max(s[std::size_t(b)], float(height * (1.0 - 0.4 * d * d)));
        }
    }

    void Build(StringRules rules = StringRules::SingleString, double rate = kTestRate)
    {
        BuildStringCandidates(dft.spectra, dft.noiseFloorDb, rate, rules, 20, stage);
    }

    std::vector<float> longBins = std::vector<float>(4096, 0.0f);
    std::vector<float> mediumBins = std::vector<float>(4096, 0.0f);
    std::vector<float> shortBins = std::vector<float>(4096, 0.0f);
    SpectralFrontEnd dft;
    StringCandidateStage stage;
};

bool HoldsOnlyRoot(const PeakList& list)
{
    return list.size() == 1 && list[0].frequency == 0.0f && list[0].value == 100.0f;
}

// The magnitude dB above a floor in the level scale of dBAbove.
float LevelAbove(double floorDb, double fraction) { return float(std::pow(10.0, floorDb * (1.0 - fraction) / 20.0)); }

TEST(StringCandidates, CandidateAndChainCases)
{
    struct Case
    {
        std::string name;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"silence gives root-only lists and the smallest explainable",
         [] {
             Spectra s;
             s.Build();
             EXPECT_TRUE(HoldsOnlyRoot(s.stage.mediumCandidates));
             EXPECT_TRUE(HoldsOnlyRoot(s.stage.longCandidates));
             EXPECT_TRUE(HoldsOnlyRoot(s.stage.shortCandidates));
             EXPECT_EQ(s.stage.explainable, 0.00001);
             s.Build(StringRules::Edition20);
             EXPECT_TRUE(HoldsOnlyRoot(s.stage.mediumCandidates));
             EXPECT_TRUE(HoldsOnlyRoot(s.stage.longCandidates));
         }},
        {"a long peak needs the medium spectrum strictly within a factor 1.2",
         [] {
             for (const auto& [medium, taken] : std::vector<std::pair<float, bool>>{
                      {120.0f, false}, {float(100.0 / 1.2), false}, {110.0f, true}, {84.0f, true}})
             {
                 Spectra s;
                 Spectra::Peak(s.longBins, 200, 100.0f);
                 std::fill(s.mediumBins.begin(), s.mediumBins.begin() + 2048, medium); // flat: no medium peaks
                 s.Build();
                 EXPECT_EQ(s.stage.longCandidates.size(), taken ? 2u : 1u) << medium;
             }
         }},
        {"the 51st medium, 11th long and 31st short peaks are never candidates",
         [] {
             Spectra s;
             for (int p = 0; p < 60; ++p)
                 for (auto* bins : {&s.longBins, &s.mediumBins, &s.shortBins})
                     Spectra::Peak(*bins, 20 + 8 * p, 1.0f - 0.01f * float(p));
             s.Build();
             EXPECT_EQ(s.stage.mediumCandidates.size(), 51u);
             EXPECT_EQ(s.stage.longCandidates.size(), 11u);
             EXPECT_EQ(s.stage.shortCandidates.size(), 31u);
             // The kept ones are the strongest: the highest-frequency kept peak is the weakest kept.
             const double hzPerBin = kTestRate / 4096.0;
             EXPECT_NEAR(s.stage.longCandidates.back().frequency, (20 + 8 * 9) * hzPerBin, 0.01);
             EXPECT_NEAR(s.stage.shortCandidates.back().frequency, (20 + 8 * 29) * hzPerBin, 0.01);
             EXPECT_NEAR(s.stage.mediumCandidates.back().frequency, (20 + 8 * 49) * hzPerBin, 0.01);
         }},
        {"interpolation covers bins 3..2046, strict maxima only, highest first",
         [] {
             std::vector<float> bins(4096, 0.0f);
             bins[2] = 5.0f;               // bin 2 is never reported
             bins[2046] = 4.0f;            // the last bin reported
             bins[100] = bins[101] = 3.0f; // a flat top is no strict maximum
             Spectra::Peak(bins, 500, 2.0f);
             PeakList out;
             InterpolateSpectralPeaks(bins.data(), out, kTestRate / 4096.0);
             ASSERT_EQ(out.size(), 2u);
             EXPECT_EQ(out[0].value, 4.0f);
             EXPECT_FLOAT_EQ(out[0].frequency, float(2046 * kTestRate / 4096.0));
             EXPECT_FLOAT_EQ(out[1].frequency, float(500 * kTestRate / 4096.0));
             EXPECT_FLOAT_EQ(out[1].value, 2.0f);
         }},
        {"narrow medium regions below bin 256 add nothing to explainable",
         [] {
             Spectra s;
             // Peaks at bins 10 and 13: the first region spans bins 0..11, only 12 wide
             // when the run started at 0, so it counts; the 2-bin valley-bounded region of
             // the second peak (12..14) is narrower than 6 and counts 0.
             s.mediumBins[10] = 4.0f;
             s.mediumBins[13] = 9.0f;
             s.mediumBins[15] = 0.0f;
             s.mediumBins[16] = 0.5f;
             s.mediumBins[17] = 1.0f; // a third region from bin 15 on reaches far past 255
             s.Build();
             float peaks[kRegionPeakSlots];
             MapLowRegionPeaks(s.mediumBins.data(), s.stage.mediumRegionOf.data(), peaks);
             double expected = 0.0;
             for (const float p : peaks)
                 expected += double(std::sqrt(p));
             EXPECT_EQ(s.stage.explainable, expected);
             EXPECT_EQ(peaks[1], 0.0f); // the narrow region of the peak at 13
             EXPECT_EQ(peaks[2], 1.0f); // the open run keeps its maximum
         }},
        {"one peak at f0 half above the floor: value 100.5, chainScore 0.5, g at the peak",
         [] {
             for (const bool oddStronger : {true, false})
             {
                 Spectra s;
                 const float f0 = StringNoteFrequency(57.0);
                 const PeakList candidates = {kRootEntry, {f0, LevelAbove(-80.0, 0.5)}};
                 std::vector<float> spectrum(4096, 0.0f);
                 const double bin = f0 * 4096.0 / kTestRate;
                 const auto b = std::size_t(bin);
                 // Energy at f0 only: the odd sum wins; at the even multiples only: it does not.
                 // The midpoint f0 / 2 stays at the floor.
                 const int first = oddStronger ? 1 : 2;
                 for (int h = first; h <= (oddStronger ? 1 : 14); h += 2)
                 {
                     const auto bh = std::size_t(h * bin);
                     spectrum[bh] = spectrum[bh + 1] = 1.0f;
                 }
                 (void)b;
                 PeakList chain;
                 float chainScore[2] = {-1.0f, -1.0f};
                 const ChainResult r =
                     EvaluateHarmonicChain(s.dft, candidates, spectrum.data(), chain, chainScore, f0, kTestRate);
                 EXPECT_EQ(chainScore[0], 0.5f);
                 EXPECT_EQ(chainScore[1], 0.5f);
                 ASSERT_EQ(chain.size(), 1u);
                 EXPECT_NEAR(r.frequency, f0, 1e-3 * f0);
                 if (oddStronger)
                     EXPECT_NEAR(r.score, std::sqrt(double(r.frequency)) * 0.5, 1e-3);
                 else
                     EXPECT_EQ(r.score, 0.0f);
             }
         }},
        {"a gap of 2.5 fundamentals never links",
         [] {
             Spectra s;
             const std::vector<float> zero(4096, 0.0f);
             for (const float f0 : {4.0f, 110.0f, 523.0f})
             {
                 const float level = LevelAbove(-80.0, 0.5);
                 PeakList chain;
                 float chainScore[2];
                 EvaluateHarmonicChain(s.dft, {kRootEntry, {2.5f * f0, level}}, zero.data(), chain, chainScore, f0,
                                       kTestRate);
                 EXPECT_EQ(chainScore[0], 0.0f) << f0;
                 EXPECT_TRUE(chain.empty());
                 // From a chain member: f0 links, 3.5 f0 is 2.5 above it and stays out.
                 EvaluateHarmonicChain(s.dft, {kRootEntry, {f0, level}, {3.5f * f0, level}}, zero.data(), chain,
                                       chainScore, f0, kTestRate);
                 EXPECT_EQ(chain.size(), 1u) << f0;
             }
         }},
        {"a root-only list gives no chain, frequency or score",
         [] {
             Spectra s;
             PeakList chain;
             float chainScore[2] = {1.0f, 1.0f};
             const ChainResult r =
                 EvaluateHarmonicChain(s.dft, {kRootEntry}, s.mediumBins.data(), chain, chainScore, 110.0f, kTestRate);
             EXPECT_EQ(chainScore[0], 0.0f);
             EXPECT_EQ(r.frequency, 0.0f);
             EXPECT_EQ(r.score, 0.0f);
         }},
        {"a result is filed under the note nearest its refined frequency",
         [] {
             // Harmonics of 113.3 Hz (pitch 45.5 and a little): note 45's chain refines to
             // them and is filed under 46.
             Spectra s;
             const double f = 113.4;
             for (int h = 1; h <= 8; ++h)
                 for (auto* bins : {&s.longBins, &s.mediumBins, &s.shortBins})
                     Spectra::PeakAt(*bins, h * f, 0.1f);
             s.Build();
             FinalTrackerState state;
             state.candidates = s.stage;
             const SweepResult sweep = RunNoteSweep(s.dft, kTestRate, 45, 45, 0.0f, StringRules::SingleString, state);
             EXPECT_EQ(state.noteStrength[45], 0.0f);
             EXPECT_GT(state.noteStrength[46], 0.0f);
             EXPECT_EQ(sweep.topNote, 46);
             EXPECT_NEAR(state.noteFrequency[46], f, 0.5);
             EXPECT_FALSE(state.noteChain[46].empty());
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        c.check();
    }
}

TEST(StringCandidates, Edition20LooksUpAtTheFixedBinScale)
{
    // At 48 kHz a medium peak at bin 100 is confirmed by the short spectrum at bin 108.84,
    // 8.84 % above its true bin.
    constexpr double kRate = 48000.0;
    EXPECT_NEAR(kRate / 44100.0 - 1.0, 0.0884, 0.0001);
    for (const auto& [shortBin, taken] : std::vector<std::pair<int, bool>>{{100, false}, {109, true}})
    {
        Spectra s;
        Spectra::Peak(s.mediumBins, 100, 1.0f);
        std::fill(s.shortBins.begin() + shortBin - 3, s.shortBins.begin() + shortBin + 3, 1.0f);
        s.Build(StringRules::Edition20, kRate);
        EXPECT_EQ(s.stage.mediumCandidates.size(), taken ? 2u : 1u) << shortBin;
        // The peak's frequency itself uses the true rate.
        if (taken)
        {
            EXPECT_NEAR(s.stage.mediumCandidates[1].frequency, 100 * kRate / 4096.0, 0.01);
        }
    }
}

TEST(StringCandidates, Edition20GateDropsChainsBelowIt)
{
    for (const auto& [gate, filed] : std::vector<std::pair<float, bool>>{{0.6f, false}, {0.5f, true}, {0.0f, true}})
    {
        Spectra s;
        const float f0 = StringNoteFrequency(57.0);
        const int bin = int(std::lround(f0 * 4096.0 / kTestRate));
        const float level = LevelAbove(-80.0, 0.5);
        for (auto* bins : {&s.longBins, &s.mediumBins, &s.shortBins})
            Spectra::Peak(*bins, bin, level);
        s.Build(StringRules::Edition20);
        FinalTrackerState state;
        state.candidates = s.stage;
        RunNoteSweep(s.dft, kTestRate, 57, 57, gate, StringRules::Edition20, state);
        EXPECT_EQ(state.noteStrength[57] > 0.0f, filed) << gate;
        if (filed)
        {
            EXPECT_EQ(state.chainScores[57], 0.5f);
        }
    }
}

TEST(StringCandidates, PositionsPastTheSpectrumAndMapReadAsZero)
{
    // At 8 kHz harmonics of high notes lie past bin 2047; at 96 kHz low ones crowd the first
    // bins. Nothing reads outside the arrays (the sanitizer build checks) and the results
    // stay finite.
    for (const double rate : {8000.0, 96000.0})
    {
        Spectra s;
        for (int b = 5; b < 2040; b += 37)
            for (auto* bins : {&s.longBins, &s.mediumBins, &s.shortBins})
                Spectra::Peak(*bins, b, 0.2f);
        for (const StringRules rules : {StringRules::SingleString, StringRules::Edition20})
        {
            s.Build(rules, rate);
            FinalTrackerState state;
            state.candidates = s.stage;
            const SweepResult sweep = RunNoteSweep(s.dft, rate, 0, 127, 0.0f, rules, state);
            EXPECT_TRUE(std::isfinite(sweep.largestScore));
            for (const float note : {0.0f, 60.0f, 127.0f, 300.0f, -50.0f})
            {
                const double v =
                    EvaluateNoteSet(&note, &note + 1, s.mediumBins.data(), s.stage.mediumRegionOf.data(), state, rate);
                EXPECT_TRUE(std::isfinite(v)) << note;
            }
        }
    }
}

// The maps reach only as far as note sets read them: every note's evaluation, at each rate,
// on a spectrum dense with peaks up to the top bin, is what the whole map gives, with one
// note and with six.
TEST(StringCandidates, NoteSetsReadTheBoundedMapsAsTheWholeOnes)
{
    std::vector<float> spectrum(4096, 0.0f);
    std::mt19937 random(5);
    std::uniform_real_distribution<float> height(0.01f, 1.0f);
    for (int b = 3; b < 2046; b += 3)
        Spectra::Peak(spectrum, b, height(random));
    FinalTrackerState state;
    std::array<std::int32_t, 2048> whole{}, bounded{};
    MapSpectralRegions(spectrum.data(), whole.data());
    for (const double rate : {8000.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        MapNoteSetRegions(spectrum.data(), rate, bounded);
        for (int note = 0; note < 128; ++note)
        {
            const float one = float(note);
            const float six[6] = {float(note),      float(note + 4),  float(note + 7),
                                  float(note + 12), float(note + 19), float(note + 24)};
            EXPECT_EQ(EvaluateNoteSet(&one, &one + 1, spectrum.data(), bounded.data(), state, rate),
                      EvaluateNoteSet(&one, &one + 1, spectrum.data(), whole.data(), state, rate))
                << note;
            EXPECT_EQ(EvaluateNoteSet(six, six + 6, spectrum.data(), bounded.data(), state, rate),
                      EvaluateNoteSet(six, six + 6, spectrum.data(), whole.data(), state, rate))
                << note;
        }
    }
}

TEST(StringCandidates, NoteSetEvaluationCountsEachRegionOnceAndRefusesLargeSets)
{
    Spectra s;
    const double f = StringNoteFrequency(45.0);
    for (int h = 1; h <= 8; ++h)
        Spectra::Peak(s.mediumBins, int(std::lround(h * f * 4096.0 / kTestRate)), 0.04f);
    s.Build();
    FinalTrackerState state;
    const float one[] = {45.0f};
    const float twice[] = {45.0f, 45.2f}; // the same note twice: the same regions
    const float seven[] = {40, 41, 42, 43, 44, 45, 46};
    const double single =
        EvaluateNoteSet(one, one + 1, s.mediumBins.data(), s.stage.mediumRegionOf.data(), state, kTestRate);
    EXPECT_GT(single, 0.0);
    EXPECT_EQ(EvaluateNoteSet(twice, twice + 2, s.mediumBins.data(), s.stage.mediumRegionOf.data(), state, kTestRate),
              single);
    EXPECT_EQ(EvaluateNoteSet(seven, seven + 7, s.mediumBins.data(), s.stage.mediumRegionOf.data(), state, kTestRate),
              0.0);
    EXPECT_EQ(EvaluateNoteSet(one, one, s.mediumBins.data(), s.stage.mediumRegionOf.data(), state, kTestRate), 0.0);
}

TEST(StringCandidates, RememberedLevelsGiveTheSameChainsBitForBit)
{
    // Noise-like spectra with many peaks: every note's chain on every list, computed afresh
    // and with the stage's levels and the frame's remembered midpoints, agrees exactly.
    std::mt19937 random(5);
    std::uniform_real_distribution<float> level(0.0f, 0.05f);
    for (const StringRules rules : {StringRules::SingleString, StringRules::Edition20})
    {
        Spectra s;
        for (auto* bins : {&s.longBins, &s.mediumBins, &s.shortBins})
            for (int b = 0; b < 2048; ++b)
                (*bins)[std::size_t(b)] = level(random);
        s.Build(rules);
        MidpointLevels midpoints[3];
        for (MidpointLevels& m : midpoints)
            m.Reset();
        const std::pair<const PeakList*, const std::vector<double>*> lists[3] = {
            {&s.stage.mediumCandidates, &s.stage.mediumLevels},
            {&s.stage.longCandidates, &s.stage.longLevels},
            {&s.stage.shortCandidates, &s.stage.shortLevels}};
        const float* spectra[3] = {s.mediumBins.data(), s.longBins.data(), s.shortBins.data()};
        for (int n = 28; n <= 104; ++n)
            for (int l = 0; l < 3; ++l)
            {
                PeakList plain, remembered;
                float plainScore[2], rememberedScore[2];
                const float f0 = StringNoteFrequency(n);
                const ChainResult a =
                    EvaluateHarmonicChain(s.dft, *lists[l].first, spectra[l], plain, plainScore, f0, kTestRate, rules);
                const ChainResult b =
                    EvaluateHarmonicChain(s.dft, *lists[l].first, lists[l].second->data(), &midpoints[l], spectra[l],
                                          remembered, rememberedScore, f0, kTestRate, rules);
                ASSERT_EQ(a.frequency, b.frequency) << n;
                ASSERT_EQ(a.score, b.score) << n;
                ASSERT_EQ(plainScore[0], rememberedScore[0]) << n;
                ASSERT_EQ(plain.size(), remembered.size()) << n;
            }
        EXPECT_GT(s.stage.mediumCandidates.size(), 40u);
    }
}

TEST(StringCandidates, FloorScaleGivesTheLevelsAboveTheFloorBitForBit)
{
    std::mt19937 random(11);
    std::uniform_real_distribution<double> exponent(-8.0, 1.0);
    for (const double floorDb : {-100.0, -80.0, -70.0, -43.5, -1.0})
    {
        const FloorScale scale(floorDb);
        const double threshold = std::pow(10.0, floorDb / 20.0);
        EXPECT_EQ(scale.Threshold(), threshold);
        for (const double x : {0.0, threshold, std::nextafter(threshold, 1.0), std::nextafter(threshold, 0.0), 1.0})
            EXPECT_EQ(scale(x), dBAbove(x, floorDb)) << floorDb << ' ' << x;
        for (int i = 0; i < 2000; ++i)
        {
            const double x = std::pow(10.0, exponent(random));
            ASSERT_EQ(scale(x), dBAbove(x, floorDb)) << floorDb << ' ' << x;
        }
    }
}

TEST(StringCandidates, ListsAreTheStrongestAudiblePeaksOfTheWholeSortedList)
{
    // The stage sorts only the peaks above the floor: its candidate lists are those a walk
    // down every peak, sorted, would take.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(0.0f, 0.002f);
    for (const double floorDb : {-80.0, -60.0, -50.0})
    {
        Spectra s(floorDb);
        for (auto* bins : {&s.longBins, &s.mediumBins, &s.shortBins})
            for (int b = 0; b < 2048; ++b)
                (*bins)[std::size_t(b)] = level(random) * float(1 + b % 7);
        s.Build();
        const auto walk = [&](const std::vector<float>& bins, std::size_t limit) {
            PeakList all;
            InterpolateSpectralPeaks(bins.data(), all, kTestRate / 4096.0);
            PeakList taken;
            for (const SpectralPeak& p : all)
                if (taken.size() < limit && dBAbove(p.value, floorDb) > 0.0)
                    taken.push_back(p);
            taken.push_back(kRootEntry);
            std::sort(taken.begin(), taken.end(), [](const SpectralPeak& a, const SpectralPeak& b) {
                return a.frequency < b.frequency || (a.frequency == b.frequency && a.value > b.value);
            });
            return taken;
        };
        const auto same = [](const PeakList& a, const PeakList& b) {
            ASSERT_EQ(a.size(), b.size());
            for (std::size_t i = 0; i < a.size(); ++i)
            {
                EXPECT_EQ(a[i].frequency, b[i].frequency) << i;
                EXPECT_EQ(a[i].value, b[i].value) << i;
            }
        };
        SCOPED_TRACE(floorDb);
        same(s.stage.mediumCandidates, walk(s.mediumBins, StringCandidateStage::kMediumLimit));
        same(s.stage.shortCandidates, walk(s.shortBins, StringCandidateStage::kShortLimit));
        PeakList all;
        InterpolateSpectralPeaks(s.longBins.data(), all, kTestRate / 4096.0);
        s.Build(StringRules::Edition20);
        EXPECT_EQ(s.stage.longPeaks.size(), all.size()); // every peak kept, for the release test
    }
}

TEST(StringCandidates, NoPeakRisesAboveAQuarterOverItsBin)
{
    // Maxima between neighbours that are not negative, some nearly flat, some sharp, at every
    // position of the spectrum: the interpolated height never exceeds 1.25 times the bin, the
    // bound by which the stage leaves out maxima that cannot reach the floor.
    std::mt19937 random(13);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> bins(4096, 0.0f);
    for (int trial = 0; trial < 40; ++trial)
    {
        std::fill(bins.begin(), bins.end(), 0.0f);
        const int first = 3 + trial % 4;
        for (int i = first; i + 2 <= 2046; i += 4)
        {
            const float top = std::pow(10.0f, -6.0f * unit(random));
            const int shape = (i / 4) % 3;
            const auto side = [&] {
                return shape == 0 ? top * unit(random) : shape == 1 ? std::nextafter(top, 0.0f) : 0.0f;
            };
            bins[std::size_t(i - 1)] = side();
            bins[std::size_t(i)] = top;
            bins[std::size_t(i + 1)] = side();
        }
        PeakList peaks;
        InterpolateSpectralPeaks(bins.data(), peaks, 1.0);
        ASSERT_GT(peaks.size(), 400u);
        for (const SpectralPeak& p : peaks)
        {
            const long bin = first + 4 * std::lround((p.frequency - float(first)) / 4.0f); // its maximum
            ASSERT_LE(p.value, 1.25f * bins[std::size_t(bin)]) << p.frequency;
        }
    }
}

TEST(StringCandidates, ChainsOfAnAscendingListAreThoseOfTheWholeWalk)
{
    // Candidates on harmonics of a few fundamentals with whole-number levels over an empty
    // spectrum, so that chain values tie often. A list whose frequencies ascend is searched
    // through the candidates that end chains; the same list with one more candidate at the
    // end, far below every other (it links to nothing and nothing links to it), no longer
    // ascends and is searched by the whole walk: every note's chain is the same.
    std::mt19937 random(3);
    std::uniform_int_distribution<int> harmonic(1, 24), whole(1, 6), fundamental(0, 3);
    std::uniform_real_distribution<float> jitter(-0.02f, 0.02f);
    const float fundamentals[] = {82.4f, 110.0f, 146.8f, 196.0f};
    Spectra s;
    const std::vector<float> zero(4096, 0.0f);
    for (int trial = 0; trial < 200; ++trial)
    {
        PeakList lists[2] = {{kRootEntry}, {}};
        std::vector<double> levels{100.0};
        const int count = 10 + trial % 40;
        for (int c = 1; c < count; ++c)
        {
            const float f = fundamentals[fundamental(random)] * float(harmonic(random)) * (1.0f + jitter(random));
            lists[0].push_back({f, 0.01f});
            levels.push_back(double(whole(random)));
        }
        std::sort(lists[0].begin() + 1, lists[0].end(),
                  [](const SpectralPeak& a, const SpectralPeak& b) { return a.frequency < b.frequency; });
        lists[1] = lists[0];
        lists[1].push_back({-1e30f, 0.01f});
        levels.push_back(6.0);
        for (const StringRules rules : {StringRules::SingleString, StringRules::Edition20})
            for (int n = 28; n <= 104; n += 3)
            {
                const float f0 = StringNoteFrequency(n);
                PeakList chains[2];
                float scores[2][2];
                ChainResult results[2];
                for (int l = 0; l < 2; ++l)
                    results[l] = EvaluateHarmonicChain(s.dft, lists[l], levels.data(), nullptr, zero.data(), chains[l],
                                                       scores[l], f0, kTestRate, rules);
                ASSERT_EQ(results[0].frequency, results[1].frequency) << trial << ' ' << n;
                ASSERT_EQ(results[0].score, results[1].score) << trial << ' ' << n;
                ASSERT_EQ(scores[0][0], scores[1][0]) << trial << ' ' << n;
                ASSERT_EQ(chains[0].size(), chains[1].size()) << trial << ' ' << n;
                for (std::size_t e = 0; e < chains[0].size(); ++e)
                    ASSERT_EQ(chains[0][e].frequency, chains[1][e].frequency) << trial << ' ' << n;
            }
    }
}

// The sweep as every list's chain evaluated in full for every note, the medium list's result
// kept unless another list's chainScore is larger: what the sweep files must equal this.
void ReferenceSweep(const Spectra& s, int lowest, int highest, float gate, StringRules rules, FinalTrackerState& out)
{
    out.ClearFrame();
    const bool single = rules == StringRules::SingleString;
    const StringCandidateStage& c = s.stage;
    for (int n = lowest; n <= highest; ++n)
    {
        const float f0 = StringNoteFrequency(n);
        PeakList taken, other;
        float takenScore[2], otherScore[2];
        ChainResult result = EvaluateHarmonicChain(s.dft, c.mediumCandidates, s.dft.spectra.mediumSpectrum, taken,
                                                   takenScore, f0, kTestRate, rules);
        const auto tryList = [&](const PeakList& list, const float* spectrum) {
            const ChainResult r = EvaluateHarmonicChain(s.dft, list, spectrum, other, otherScore, f0, kTestRate, rules);
            if (otherScore[0] > takenScore[0])
            {
                result = r;
                takenScore[0] = otherScore[0];
                taken = other;
            }
        };
        if (single ? n <= 40 : true)
            tryList(c.longCandidates, s.dft.spectra.longSpectrum);
        if (single ? n >= 40 : n >= 41)
            tryList(c.shortCandidates, s.dft.spectra.shortSpectrum);
        if (!single && gate > takenScore[0])
            continue;
        const int m =
            int(std::floor((result.frequency < 1.0f ? 0.0 : double(PitchOfFrequency(result.frequency))) + 0.5));
        if (m < 28 || m > kStringNotes - 1 || !(result.score > out.noteStrength[std::size_t(m)]))
            continue;
        out.noteStrength[std::size_t(m)] = result.score;
        out.noteFrequency[std::size_t(m)] = result.frequency;
        out.chainScores[std::size_t(m)] = takenScore[0];
        out.noteChain[std::size_t(m)] = taken;
    }
}

TEST(StringCandidates, SweepFilesWhatEveryListsWholeChainGives)
{
    // Noise with a few harmonic series on it, so that lists compete for notes, chains fail the
    // octave test and fundamentals fall out of range: the sweep refines only the winning
    // list's chain and must file the same notes, scores, frequencies and chains bit for bit.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> noise(0.0f, 0.004f);
    std::uniform_int_distribution<int> note(28, 90);
    std::uniform_real_distribution<float> height(0.01f, 0.3f);
    for (int trial = 0; trial < 24; ++trial)
        for (const StringRules rules : {StringRules::SingleString, StringRules::Edition20})
        {
            Spectra s(trial % 2 == 0 ? -80.0 : -60.0);
            for (auto* bins : {&s.longBins, &s.mediumBins, &s.shortBins})
            {
                for (int b = 0; b < 2048; ++b)
                    (*bins)[std::size_t(b)] = noise(random);
                for (int series = 0; series < 1 + trial % 3; ++series)
                {
                    const double f = StringNoteFrequency(note(random)) * (trial % 4 == 3 ? 0.5 : 1.0);
                    for (int h = 1; h * f < 9000.0; ++h)
                        if (f * h > 60.0)
                            Spectra::PeakAt(*bins, f * h, height(random) / float(h));
                }
            }
            s.Build(rules);
            const float gate = rules == StringRules::Edition20 && trial % 3 == 0 ? 1.0f : 0.0f;
            const int lowest = rules == StringRules::SingleString ? 28 + trial % 13 : 28;
            FinalTrackerState swept, reference;
            swept.candidates = s.stage;
            const SweepResult sweep = RunNoteSweep(s.dft, kTestRate, lowest, 104, gate, rules, swept);
            ReferenceSweep(s, lowest, 104, gate, rules, reference);
            int filed = 0;
            for (int m = 0; m < kStringNotes; ++m)
            {
                const std::size_t k = std::size_t(m);
                ASSERT_EQ(swept.noteStrength[k], reference.noteStrength[k]) << trial << ' ' << m;
                ASSERT_EQ(swept.noteFrequency[k], reference.noteFrequency[k]) << trial << ' ' << m;
                ASSERT_EQ(swept.chainScores[k], reference.chainScores[k]) << trial << ' ' << m;
                ASSERT_EQ(swept.noteChain[k].size(), reference.noteChain[k].size()) << trial << ' ' << m;
                for (std::size_t e = 0; e < swept.noteChain[k].size(); ++e)
                {
                    ASSERT_EQ(swept.noteChain[k][e].frequency, reference.noteChain[k][e].frequency);
                    ASSERT_EQ(swept.noteChain[k][e].value, reference.noteChain[k][e].value);
                }
                filed += reference.noteStrength[k] > 0.0f;
            }
            EXPECT_GT(filed, 0) << trial;
            EXPECT_TRUE(filed == 0 || sweep.largestScore > 0.0f) << trial;
        }
}

} // namespace
} // namespace ambrin
