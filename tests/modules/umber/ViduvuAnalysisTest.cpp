// The Viduvu's harmonic analysis: window lengths, the windowed spectra, peak masking and
// assignment to harmonics, the repair passes and the measured fundamental.

#include "modules/umber/viduvu/HarmonicAnalysis.h"
#include "tests/modules/umber/UmberRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <numbers>
#include <vector>

namespace ambrin {

namespace {

using namespace Viduvu;
using namespace ambrin::test;

// A sum of sines at the given frequencies and amplitudes, from sample `from` on.
struct Tone
{
    std::vector<std::pair<double, double>> partials; // (Hz, amplitude)
    double rate;

    // The phase comes from the absolute sample number from + i, so blocks filled with a running
    // `from` join without a jump: with blocks of 256 the second starts at sample 256, where the
    // first left off. The sum is formed in double and rounded to float once per sample.
    void Fill(float* out, int count, long from) const
    {
        for (int i = 0; i < count; ++i)
        {
            double x = 0.0;
            for (const auto& [f, a] : partials)
                x += a * std::sin(2.0 * std::numbers::pi * f * static_cast<double>(from + i) / rate);
            out[i] = static_cast<float>(x);
        }
    }
};

// googletest builds a new fixture for each TEST_F, so the analysis, the sample count and the age
// start afresh there. Within one test they run on across calls of Play, and a test that wants a
// new start in between puts them back itself.
class ViduvuAnalysisTest : public ::testing::Test
{
protected:
    // Blocks of the tone through the analysis after a set-up of note; the note ages one
    // frame per block.
    void Play(const Tone& tone, int blocks, int block = 256, int firstAge = 1)
    {
        std::vector<float> x(static_cast<std::size_t>(block));
        // The frame's length follows the rate the analysis holds, so SetRate comes before Play. A
        // block of 256 at 44100 Hz gives 5.805 ms.
        const float frameMs = static_cast<float>(block / analysis->Rate() * 1000.0);
        for (int b = 0; b < blocks; ++b)
        {
            tone.Fill(x.data(), block, played);
            played += block;
            // age is raised before onBlock runs: the first block is analysed at firstAge + 0 and
            // the hook then sees age == 1. With firstAge at 1 the hook reads the very age its
            // block was analysed with.
            analysis->AnalyseBlock(x.data(), block, frameMs, firstAge + age++);
            onBlock();
        }
    }

    std::unique_ptr<HarmonicAnalysis> analysis = std::make_unique<HarmonicAnalysis>();
    // Samples fed so far, which is where the next block starts in the tone.
    long played = 0;
    int age = 0;
    // Holds the checks that must be true block by block. The default does nothing, so Play can
    // call it without asking whether it is set; an empty std::function would throw.
    std::function<void()> onBlock = [] {};
};

TEST_F(ViduvuAnalysisTest, WindowsSpanFourTwoThreeAndEightPeriodsHalvedToFit)
{
    analysis->SetRate(44100.0);
    struct Case
    {
        int note;
        int lengths[4];
    };
    // Lengths are the periods times the rate over the note's frequency, rounded to the nearest
    // sample. Note 40 has 82.41 Hz, so a period is 535.15 samples: four make 2140.6, hence 2141,
    // and two make 1070.3, hence 1070.
    const Case cases[] = {
        {40, {2141, 1070, 1605, 4281}},
        {64, {535, 268, 401, 1070}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.note);
        analysis->SetUpNote(c.note, 80.7f);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(analysis->Window(k).length, c.lengths[k]) << k;
        // The pressure 80.7 is cut to a whole number, not rounded.
        EXPECT_EQ(analysis->Level(), 80);
        EXPECT_EQ(analysis->Note(), c.note);
    }
    // Note 28 has 41.2 Hz, so 8 periods take 8562 samples; half of that is 4281, the length that
    // note 40 an octave higher gets for its full 8 periods.
    analysis->SetUpNote(28, 1.0f); // 8 periods are more than 8192 samples: halved
    EXPECT_EQ(analysis->Window(3).length, 4281);
    EXPECT_FLOAT_EQ(NominalFundamental(69), 440.0f);
    analysis->SetUpNote(69, 0.3f);
    EXPECT_EQ(analysis->Level(), 1) << "pressures below 1 count as 1";
}

TEST_F(ViduvuAnalysisTest, AWindowedSineReadsItsAmplitudeTimesTheWindowSumAtItsBin)
{
    analysis->SetRate(44100.0);
    analysis->SetUpNote(40, 1.0f);
    // One gain per window, in the order of the window index; the expected value below carries it
    // as a factor.
    const double gains[4] = {50.0 / 33.0, 0.9, 1.0, 1.5};
    const double A = 0.4;
    for (const int b : {200, 731})
        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(testing::Message() << "bin " << b << " window " << k);
            const SpectrumWindow& w = analysis->Window(k);
            std::vector<float> x(static_cast<std::size_t>(w.length));
            double sum = 0.0;
            for (int i = 0; i < w.length; ++i)
            {
                // The sine has exactly b periods in 8192 samples, so it lies on bin b and no loss
                // between bins enters the expected value.
                x[static_cast<std::size_t>(i)] =
                    static_cast<float>(A * std::sin(2.0 * std::numbers::pi * b * i / 8192.0));
                sum += w.weights[static_cast<std::size_t>(i)];
            }
            Spectrum s;
            // Stale values on purpose: a bin the analysis failed to write would still read 7 and
            // fail the checks for zero.
            s.fill(7.0f);
            analysis->AnalyseWindow(w, x.data(), w.length, s);
            // A sine of amplitude A on its bin gives a transform of A times the sum of the weights
            // over 2. The spectrum scales that by 5 / length and by the window's gain. The 1 %
            // allowed leaves room for what leaks over from the mirrored negative frequency.
            const double expected = A * sum * gains[k] * 5.0 / (2.0 * w.length);
            EXPECT_NEAR(s[static_cast<std::size_t>(b)], expected, 0.01 * expected);
            EXPECT_EQ(s[4095], 0.0f);
            // A length other than the window's clears the spectrum.
            analysis->AnalyseWindow(w, x.data(), w.length - 1, s);
            EXPECT_EQ(s[static_cast<std::size_t>(b)], 0.0f);
        }
}

// The wide loops' magnitudes are the portable loop's, bin for bin, on a spectrum full of
// detail (a tone of many partials over noise).
TEST_F(ViduvuAnalysisTest, TheWideLoopsGiveTheSameMagnitudesAsThePortableOne)
{
    // Without wide loops both runs below would take the same path, and their equality would show
    // nothing.
    if (!HasUmberLoops(UmberLoops::Portable))
        GTEST_SKIP() << "the processor has no wide loops";
    analysis->SetRate(48000.0);
    analysis->SetUpNote(45, 1.0f);
    std::vector<float> x(kFftSize);
    // A fixed seed gives the same noise on every run, so a difference found once can be found
    // again.
    std::uint32_t noise = 1u;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        noise = noise * 1664525u + 1013904223u;
        // The upper 24 bits over 2^23, less 1, lie in -1 .. 1, so the noise stays within 0.001.
        // The + h in the partials' phases below keeps the 40 sines from all starting at zero
        // together.
        double v = 1e-3 * (static_cast<double>(noise >> 8) / 8388608.0 - 1.0);
        for (int h = 1; h <= 40; ++h)
            v += 0.3 / h * std::sin(2.0 * std::numbers::pi * 110.0 * h * static_cast<double>(i) / 48000.0 + h);
        x[i] = static_cast<float>(v);
    }
    for (int k = 0; k < kWindows; ++k)
    {
        SCOPED_TRACE(k);
        const SpectrumWindow& w = analysis->Window(k);
        Spectrum wide, portable;
        analysis->AnalyseWindow(w, x.data(), w.length, wide);
        {
            // The choice lives in a block of its own: its destructor puts the wide loops back
            // before the next window is analysed.
            const UmberLoopsChoice choice(UmberLoops::Portable);
            analysis->AnalyseWindow(w, x.data(), w.length, portable);
        }
        EXPECT_EQ(wide, portable);
        // Two spectra of zeros would also be equal, so one side must hold a real level.
        EXPECT_GT(*std::max_element(wide.begin(), wide.end()), 0.01f);
    }
}

// The peaks and the masking spread eight bins at a time against bin by bin, bit for bit, with
// the candidates they let through: a harmonic series falling as 1 / h (long spreads that overwrite
// each other), a noise floor of many small peaks, strong peaks at both ends of the spectrum
// where the spreads meet its edges, and weak lone peaks whose spreads fade out.
TEST_F(ViduvuAnalysisTest, TheWideSpreadGivesTheSameMaskingAsThePortableOne)
{
    if (!HasUmberLoops(UmberLoops::Portable))
        GTEST_SKIP() << "the processor has no wide loops";
    analysis->SetRate(48000.0);
    analysis->SetUpNote(40, 1.0f);
    // Bins per harmonic, here 82.41 / 48000 * 8192 = 14.06. It depends on both the rate and the
    // note and so is read after they are set.
    const double J = analysis->FundamentalBins();
    std::uint32_t noise = 7u;
    // Values from 0 up to but not including 1, from the upper 24 bits, which a float holds
    // exactly. The state is shared by reference, so each shape and spectrum gets new noise.
    const auto next = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return static_cast<float>(noise >> 8) / 16777216.0f;
    };
    for (const int shape : {0, 1, 2, 3})
    {
        SCOPED_TRACE(shape);
        for (int k = 0; k < 3; ++k)
        {
            Spectrum& s = analysis->SpectrumAt(k);
            for (int b = 0; b < kSpectrumBins; ++b)
            {
                // h is the bin's place counted in harmonics and `near` its distance from the
                // closest whole one, 0 to 0.5. Bin 14 has h = 0.996 and lies almost on harmonic 1.
                const double h = b / J;
                const double near = std::abs(h - std::floor(h + 0.5));
                float v = 1e-6f * (1.0f + next());
                // Starting at h = 0.5 keeps the rounded harmonic at 1 or more, so nothing is
                // divided by zero. Each bump peaks at 0.5 / harmonic and falls to e^-10 of that
                // halfway to the next.
                if (shape == 0 && h >= 0.5 && h < 127.5)
                    v += static_cast<float>(0.5 / std::floor(h + 0.5) * std::exp(-40.0 * near * near));
                if (shape == 1)
                    v = 0.0002f * next() + 0.00005f;
                s[static_cast<std::size_t>(b)] = v;
            }
            if (shape == 2)
                for (const int b : {4, 5, 9, 4085, 4090, 4092})
                    s[static_cast<std::size_t>(b)] = 0.8f + 0.01f * static_cast<float>(b % 5);
            // Weak peaks 100 bins apart whose spreads fade out between them, at every distance.
            for (int p = 0; shape == 3 && p < 40; ++p)
                s[static_cast<std::size_t>(50 + 100 * p)] =
                    0.0005f + 0.00004f * static_cast<float>(p % 10) + 1e-5f * next();
        }
        for (int k = 0; k < 3; ++k)
        {
            PeakList wide, portable;
            PickPeaks(analysis->SpectrumAt(k), wide);
            {
                const UmberLoopsChoice choice(UmberLoops::Portable);
                PickPeaks(analysis->SpectrumAt(k), portable);
            }
            // The counts must agree before the items are compared, or the loop would run past the
            // filled part of the shorter list.
            ASSERT_EQ(wide.count, portable.count) << k;
            for (int c = 0; c < wide.count; ++c)
            {
                EXPECT_EQ(wide.items[c].bin, portable.items[c].bin) << c;
                EXPECT_EQ(wide.items[c].amplitude, portable.items[c].amplitude) << c;
            }
        }
        analysis->SearchCandidates(1000.0);
        // Masking and candidates are copied here because the portable search below writes its own
        // results over them in the same analysis.
        const std::vector<float> wide = analysis->Masking();
        const Candidates chosen = analysis->CandidatePairs();
        {
            const UmberLoopsChoice choice(UmberLoops::Portable);
            analysis->SearchCandidates(1000.0);
        }
        EXPECT_EQ(wide, analysis->Masking());
        ASSERT_EQ(chosen.count, analysis->CandidatePairs().count);
        for (int c = 0; c < chosen.count; ++c)
        {
            EXPECT_EQ(chosen.items[c].bin, analysis->CandidatePairs().items[c].bin) << c;
            EXPECT_EQ(chosen.items[c].amplitude, analysis->CandidatePairs().items[c].amplitude) << c;
        }
        // Keeps the comparison from passing on a masking that is zero everywhere.
        EXPECT_GT(*std::max_element(wide.begin(), wide.end()), 0.0f);
    }
}

TEST_F(ViduvuAnalysisTest, ThePeakPositionIsTheVertexOfTheLogParabola)
{
    Spectrum s;
    // A flat floor has no peaks of its own, and being above zero it has a finite logarithm.
    s.fill(1e-6f);
    s[100] = 0.2f;
    s[101] = 0.5f;
    s[102] = 0.3f;
    s[2] = 0.9f; // below bin 3: never a peak
    PeakList peaks;
    PickPeaks(s, peaks);
    ASSERT_EQ(peaks.count, 1);
    const double a = std::log(0.2), b = std::log(0.5), c = std::log(0.3);
    // With these three values the offset is 0.5 * -0.405 / -1.427 = 0.142, so the peak lies at
    // 101.142, drawn towards the stronger neighbour at 102. The amplitude stays that of the middle
    // bin and is not raised to the vertex.
    EXPECT_FLOAT_EQ(peaks.items[0].bin, static_cast<float>(101.0 + 0.5 * (a - c) / (a - 2.0 * b + c)));
    EXPECT_EQ(peaks.items[0].amplitude, 0.5f);
}

TEST_F(ViduvuAnalysisTest, EveryBlockLeavesTrackZeroAtTwentyHertzAndSilent)
{
    for (const double rate : {44100.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        analysis->SetRate(rate);
        int blocks = 0;
        onBlock = [&] {
            ++blocks;
            // 20 Hz is bin 3.715 at 44100 Hz and bin 3.413 at 48000 Hz, so the position has to
            // follow the rate.
            EXPECT_FLOAT_EQ(analysis->Tracks()[0].bin, static_cast<float>(20.0 / rate * 8192.0));
            EXPECT_EQ(analysis->Tracks()[0].amplitude, 0.0f);
        };
        const Tone low{{{55.0, 0.3}, {110.0, 0.3}}, rate};
        Play(low, 3); // before any note
        analysis->SetUpNote(33, 60.0f);
        Play(low, 12);
        // Shows that the hook ran for all 3 + 12 blocks; its checks would otherwise pass by never
        // being made.
        EXPECT_EQ(blocks, 15);
    }
}

TEST_F(ViduvuAnalysisTest, AFundamentalOfOneBinOrLessLeavesEveryTrackSilent)
{
    analysis->SetRate(96000.0);
    analysis->SetUpNote(0, 50.0f); // 8.18 Hz: 0.7 bins at 96 kHz
    ASSERT_LE(analysis->FundamentalBins(), 1.0);
    // The tone has strong partials well above the fundamental, so silent tracks come from the low
    // fundamental and not from a silent input.
    Play({{{8.18, 0.5}, {400.0, 0.5}, {1000.0, 0.5}}, 96000.0}, 20);
    EXPECT_EQ(analysis->CandidatePairs().count, 0);
    for (int h = 0; h < kTracks; ++h)
        EXPECT_EQ(analysis->Tracks()[static_cast<std::size_t>(h)].amplitude, 0.0f) << h;
    EXPECT_EQ(analysis->Measured(), 0.0);
    EXPECT_GT(analysis->SpectrumAt(3)[static_cast<std::size_t>(std::lround(400.0 / 96000.0 * 8192.0))], 0.01f)
        << "the spectra are still computed";
}

TEST_F(ViduvuAnalysisTest, RepairPassesMoveAWeakPartialMidwayAndAWeakFundamentalToHalfItsOctave)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, PartialTrack>> tracks;
        int repaired;
        float bin;
        int readsBin;
    };
    // The first case moves harmonic 2 to the middle of its neighbours, (40.3 + 121.1) / 2 = 80.7,
    // and reads the level at bin 81. The second moves the fundamental to 81 / 2 = 40.5, where the
    // half rounds up to bin 41.
    const Case cases[] = {
        {"a weak second harmonic between strong first and third",
         {{1, {40.3f, 1.0f, 5}}, {2, {80.0f, 0.1f, 5}}, {3, {121.1f, 0.8f, 5}}},
         2,
         (40.3f + 121.1f) * 0.5f,
         81},
        {"a weak fundamental under a strong octave", {{1, {40.0f, 0.1f, 5}}, {2, {81.0f, 1.0f, 5}}}, 1, 40.5f, 41},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Spectrum s{};
        // Neighbouring bins differ, so a level read one bin off shows: bin 81 holds 0.013 and bin
        // 80 holds 0.012.
        for (int b = 0; b < kSpectrumBins; ++b)
            s[static_cast<std::size_t>(b)] = 0.001f * static_cast<float>(b % 17);
        PartialTracks tracks{};
        for (const auto& [h, t] : c.tracks)
            tracks[static_cast<std::size_t>(h)] = t;
        const PartialTracks before = tracks;
        // Repeated passes must settle: once moved, a track keeps its place and level, and the
        // others stay as they were.
        for (int pass = 0; pass < 3; ++pass)
            ResolvePartials(s, tracks, 40.0);
        for (int h = 0; h < kTracks; ++h)
        {
            const PartialTrack& t = tracks[static_cast<std::size_t>(h)];
            if (h == c.repaired)
            {
                EXPECT_FLOAT_EQ(t.bin, c.bin);
                EXPECT_EQ(t.amplitude, s[static_cast<std::size_t>(c.readsBin)]);
            }
            else
            {
                EXPECT_EQ(t.bin, before[static_cast<std::size_t>(h)].bin) << h;
                EXPECT_EQ(t.amplitude, before[static_cast<std::size_t>(h)].amplitude) << h;
            }
        }
    }
}

TEST_F(ViduvuAnalysisTest, OfTwoCandidatesOnOneHarmonicTheStrongerTakesIt)
{
    analysis->SetRate(44100.0);
    analysis->SetUpNote(57, 60.0f);
    const double J = analysis->FundamentalBins();
    // Spectra as an old note leaves them: two unmasked S2 peaks rounding to harmonic 3, the
    // stronger above; S0 and S1 flat, so neither fill-ins nor refinement change them.
    for (int k = 0; k < 4; ++k)
        analysis->SpectrumAt(k).fill(1e-6f);
    Spectrum& s2 = analysis->SpectrumAt(2);
    // J is 40.87, so 3 J rounds to 123 and the two peaks lie at bins 120 and 127. Those are 2.94
    // and 3.11 harmonics, and both round to 3.
    const int weak = static_cast<int>(std::lround(3.0 * J)) - 3;
    const int strong = weak + 7;
    for (const auto& [b, a] : {std::pair{weak, 0.3f}, std::pair{strong, 0.6f}})
    {
        // Equal neighbours put the vertex of the log parabola exactly on the bin, which is why the
        // track can be expected at `strong` itself.
        s2[static_cast<std::size_t>(b) - 1] = a / 2.0f;
        s2[static_cast<std::size_t>(b)] = a;
        s2[static_cast<std::size_t>(b) + 1] = a / 2.0f;
    }
    // The search has to come first, as the tracks are assigned from the candidates it leaves.
    analysis->SearchCandidates(1000.0);
    analysis->UpdateTracks();
    const PartialTrack& third = analysis->Tracks()[3];
    EXPECT_FLOAT_EQ(third.bin, static_cast<float>(strong));
    EXPECT_EQ(third.amplitude, 0.6f);
    for (int h = 1; h < kTracks; ++h)
    {
        if (h == 3)
            continue;
        EXPECT_EQ(analysis->Tracks()[static_cast<std::size_t>(h)].amplitude, 0.0f) << h;
    }
}

TEST_F(ViduvuAnalysisTest, ASineAtTheThirdHarmonicIsHeldAtThreeJUntilTheNoteIsOldThenFollowsTheS0Peak)
{
    const double rate = 44100.0;
    analysis->SetRate(rate);
    analysis->SetUpNote(57, 60.0f); // 220 Hz
    const double J = analysis->FundamentalBins();
    // The tone lies at bin 123.09 and 3 J at 122.60, half a bin apart, far enough to tell a held
    // track from one that follows the peak.
    const double f = 3.0 * 220.0 * 1.004; // a little sharp, so the S0 peak lies off 3 J
    const float frameMs = static_cast<float>(256.0 / rate * 1000.0);
    // Four periods of the note, 18.2 ms, and 30 ms more: 48.2 ms. With frames of 5.805 ms the ages
    // 1 to 8 are young and 9 to 30 old.
    const double youngMs = 4000.0 / 220.0 + 30.0;
    int youngBlocks = 0, oldBlocks = 0;
    onBlock = [&] {
        const double t = static_cast<double>(age) * frameMs;
        const PartialTrack& third = analysis->Tracks()[3];
        if (t <= youngMs)
        {
            ++youngBlocks;
            EXPECT_EQ(third.bin, static_cast<float>(3.0 * J)) << t;
            EXPECT_LE(third.amplitude, analysis->SpectrumAt(1)[static_cast<std::size_t>(std::lround(3.0 * J))]) << t;
            return;
        }
        ++oldBlocks;
        PeakList q;
        PickPeaks(analysis->SpectrumAt(0), q);
        // In a lambda a failed ASSERT ends just this call of the hook; Play goes on with the next
        // block.
        ASSERT_GT(q.count, 0);
        const Candidate* nearest = &q.items[0];
        for (const Candidate& p : q)
            if (std::abs(p.bin - f / rate * 8192.0) < std::abs(nearest->bin - f / rate * 8192.0))
                nearest = &p;
        if (t > youngMs + 60.0) // the window has filled with the tone
        {
            EXPECT_EQ(third.bin, nearest->bin) << t;
            EXPECT_NEAR(third.bin, f / rate * 8192.0, 0.05) << t;
        }
    };
    Play({{{f, 0.5}}, rate}, 30);
    // Makes sure both phases were really checked; by the ages above there are 8 young blocks and
    // 22 old ones.
    EXPECT_GE(youngBlocks, 8);
    EXPECT_GE(oldBlocks, 10);
}

TEST_F(ViduvuAnalysisTest, AFiveHarmonicToneOnNote69Measures440HzAfterTwentyBlocks)
{
    for (const double rate : {44100.0, 48000.0})
        for (const int block : {128, 256})
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, " << block);
            // Each pairing of rate and block size gets a new analysis, and the counters go back to
            // 0, so the note starts at age 1 and the tone at phase 0.
            analysis = std::make_unique<HarmonicAnalysis>();
            analysis->SetRate(rate);
            analysis->SetUpNote(69, 90.0f);
            played = 0;
            age = 0;
            Tone tone{{}, rate};
            for (int h = 1; h <= 5; ++h)
                tone.partials.emplace_back(440.0 * h, 0.1);
            Play(tone, 20, block);
            EXPECT_NEAR(analysis->Measured(), 440.0, 1.0);
            // The tolerance grows with h, since an error of 1 Hz in the fundamental is one of h Hz
            // at harmonic h.
            for (int h = 1; h <= 5; ++h)
                EXPECT_NEAR(analysis->Tracks()[static_cast<std::size_t>(h)].bin / 8192.0 * rate, 440.0 * h, h * 1.0)
                    << h;
        }
}

TEST_F(ViduvuAnalysisTest, ResetStopsTheAnalysisAndTheTracksFallSilent)
{
    analysis->SetRate(48000.0);
    analysis->SetUpNote(69, 70.0f);
    const Tone tone{{{440.0, 0.2}, {880.0, 0.1}}, 48000.0};
    Play(tone, 20);
    // The tracks must sound first, or their silence after the reset would prove nothing.
    ASSERT_GT(analysis->Tracks()[1].amplitude, 0.0f);
    // A copy, so that it can be held against the spectrum after the reset: the block played in
    // between must leave the spectrum untouched, though it silences the tracks.
    const Spectrum kept = analysis->SpectrumAt(3);
    analysis->Reset();
    Play(tone, 1);
    EXPECT_EQ(analysis->Fundamental(), 0.0f);
    EXPECT_EQ(analysis->Measured(), 0.0);
    EXPECT_EQ(analysis->Note(), 0);
    for (const PartialTrack& t : analysis->Tracks())
        EXPECT_EQ(t.amplitude, 0.0f);
    EXPECT_EQ(analysis->SpectrumAt(3), kept);
}

TEST_F(ViduvuAnalysisTest, SamplesThatAreNotNumbersEnterTheHistoryAsSilence)
{
    analysis->SetRate(48000.0);
    analysis->SetUpNote(69, 70.0f);
    std::vector<float> x(256, 0.1f);
    // A single NaN or infinity in a transform's input would spread to its other bins, so both must
    // be caught before the history is windowed.
    x[3] = std::nanf("");
    x[9] = INFINITY;
    analysis->AnalyseBlock(x.data(), 256, 5.33f, 1);
    for (const float v : analysis->History())
        ASSERT_TRUE(std::isfinite(v));
    for (int k = 0; k < 4; ++k)
        for (const float m : analysis->SpectrumAt(k))
            ASSERT_TRUE(std::isfinite(m)) << k;
    for (const PartialTrack& t : analysis->Tracks())
        ASSERT_TRUE(std::isfinite(t.bin) && std::isfinite(t.amplitude));
}

} // namespace

} // namespace ambrin
