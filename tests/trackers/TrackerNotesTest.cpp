/*
 * Checks how a magnitude spectrum becomes pitches, harmonic levels, a strike value and note
 * records. Most spectra here are flat or hold a few set bins, so the expected sums can be worked
 * out by hand. MeasureHarmonics is tested by itself first, and its results then serve as the
 * reference for MeasureNoteHarmonics and AdmitNote. Note ids come from the shared counter
 * g_nextNoteId, which other cases advance too, so each check compares it with a value read just
 * before the call.
 */
#include "trackers/TrackerNotes.h"

#include "tests/support/AllocationCounter.h"
#include "trackers/Pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {
namespace {

constexpr double kBinsPerHz = 4096.0 / 44100.0;

std::vector<float> flatSpectrum(float value)
{
    // Only the lower 2048 bins carry the value. At 44.1 kHz they reach 22050 Hz, so a harmonic at
    // or above 20 kHz that reads as silent was cut by the frequency limit and not by an empty bin.
    std::vector<float> s(4096, 0.0f);
    std::fill(s.begin(), s.begin() + 2048, value);
    return s;
}

TEST(TrackerNotes, PitchAndFrequency)
{
    EXPECT_EQ(PitchToFrequency(69.0f), 440.0f);
    EXPECT_EQ(PitchToFrequency(57.0f), 220.0f);
    EXPECT_NEAR(PitchOfFrequency(440.0), 69.0f, 1e-5);
    EXPECT_NEAR(PitchOfFrequency(PitchToFrequency(40.3f)), 40.3f, 1e-4);
    // Below 1 Hz, and for NaN, the result is exactly 0. At 1 Hz the formula applies again and
    // gives about -36.4, which is why the last of these checks asks only for a value other than 0.
    EXPECT_EQ(PitchOfFrequency(0.99), 0.0f);
    EXPECT_EQ(PitchOfFrequency(0.0), 0.0f);
    EXPECT_EQ(PitchOfFrequency(std::nan("")), 0.0f);
    EXPECT_NE(PitchOfFrequency(1.0), 0.0f);
    EXPECT_EQ(RoundedNote(10.5), 11);
    EXPECT_EQ(RoundedNote(10.49), 10);
}

TEST(TrackerNotes, MeasureHarmonicsInterpolatesAndSumsTheStrike)
{
    // One bin per Hz, f = 10.25: harmonic h sits at bin 10.25 h.
    std::vector<float> s(4096, 0.0f);
    s[10] = 1.0f;
    s[11] = 3.0f;
    s[20] = 2.0f;
    s[21] = 4.0f;
    HarmonicMeasurement m{};
    const float strike = MeasureHarmonics(s.data(), &m, 10.25f, 1.0);
    // Harmonic 1 sits at 10.25, a quarter of the way from bin 10 to bin 11, which gives 1.5.
    // Harmonic 2 sits at 20.5, halfway between its bins, which gives 3.0. Their sum is what the
    // strike below takes the root of.
    EXPECT_FLOAT_EQ(m[0].measuredLevel, 1.0f * 0.75f + 3.0f * 0.25f);
    EXPECT_FLOAT_EQ(m[1].measuredLevel, 2.0f * 0.5f + 4.0f * 0.5f);
    EXPECT_EQ(m[2].measuredLevel, 0.0f);
    EXPECT_EQ(m[0].heldLevel, m[0].measuredLevel);
    EXPECT_EQ(m[0].frequency, 10.25);
    EXPECT_EQ(m[10].frequency, double(11.0f * 10.25f));
    EXPECT_FLOAT_EQ(strike, float(200.0 * std::sqrt(1.5 + 3.0)));
    EXPECT_FLOAT_EQ(MeasureHarmonics(s.data(), nullptr, 10.25f, 1.0), strike);
}

TEST(TrackerNotes, HarmonicsFromTwentyKilohertzAreSilent)
{
    const auto s = flatSpectrum(0.01f);
    struct Case
    {
        float f;
        int counted; // harmonics below 20 kHz
    };
    // The limit itself is excluded: the 10th harmonic of 2000 Hz falls exactly on 20 kHz, so nine
    // count, while 1900 Hz keeps its 10th at 19 kHz and loses the 11th at 20.9 kHz.
    const Case cases[] = {{1000.0f, 11}, {2000.0f, 9}, {1900.0f, 10}, {10000.0f, 1}, {20000.0f, 0}, {25000.0f, 0}};
    for (const auto& c : cases)
    {
        HarmonicMeasurement m{};
        const float strike = MeasureHarmonics(s.data(), &m, c.f, kBinsPerHz);
        EXPECT_FLOAT_EQ(strike, float(200.0 * std::sqrt(c.counted * double(0.01f)))) << c.f;
        for (int h = 0; h < kHarmonicCount; ++h)
            EXPECT_EQ(m[h].measuredLevel > 0.0f, h < c.counted) << c.f << " harmonic " << h + 1;
    }
}

TEST(TrackerNotes, BrightnessOfMeasurements)
{
    HarmonicMeasurement equal{};
    MeasureHarmonics(flatSpectrum(0.2f).data(), &equal, 440.0f, kBinsPerHz);
    EXPECT_FLOAT_EQ(HarmonicBrightness(equal.entries), 1.0f); // centroid at the 6th harmonic

    std::vector<float> fundamentalOnly(4096, 0.0f);
    // 440 Hz lies at about bin 40.87, so bins 40 and 41 are the two that interpolation reads. The
    // second harmonic, near bin 81.7, finds only zeros.
    const auto bin = std::size_t(440.0 * kBinsPerHz);
    fundamentalOnly[bin] = fundamentalOnly[bin + 1] = 0.5f;
    HarmonicMeasurement first{};
    MeasureHarmonics(fundamentalOnly.data(), &first, 440.0f, kBinsPerHz);
    EXPECT_GT(first[0].measuredLevel, 0.0f);
    EXPECT_EQ(first[1].measuredLevel, 0.0f);
    EXPECT_EQ(HarmonicBrightness(first.entries), 0.0f);

    HarmonicMeasurement silent{};
    EXPECT_EQ(MeasureHarmonics(std::vector<float>(4096, 0.0f).data(), &silent, 440.0f, kBinsPerHz), 0.0f);
    EXPECT_EQ(HarmonicBrightness(silent.entries), 0.0f);
}

TEST(TrackerNotes, PositionsPastTheSpectrumReadAsZero)
{
    // At 8 kHz the upper harmonics of 3 kHz lie past the 4096 floats.
    const auto s = flatSpectrum(0.01f);
    HarmonicMeasurement m{};
    // At 0.512 bins per Hz the 11th harmonic is 16.5 kHz, still under the 20 kHz limit, so its
    // zero comes from the bounds of the array.
    MeasureHarmonics(s.data(), &m, 1500.0f, 4096.0 / 8000.0);
    EXPECT_GT(m[0].measuredLevel, 0.0f);  // bin 768
    EXPECT_EQ(m[2].measuredLevel, 0.0f);  // bin 2304: the empty upper half
    EXPECT_EQ(m[10].measuredLevel, 0.0f); // bin 8448: outside
    EXPECT_EQ(MeasureHarmonics(s.data(), &m, std::nanf(""), kBinsPerHz), 0.0f);
}

TEST(TrackerNotes, MeasureNoteHarmonicsUsesTheLatestPitch)
{
    const auto s = flatSpectrum(0.03f);
    TidewellFrame frame;
    NoteRecord* note = AdmitNote(frame, s.data(), 440.0f, kBinsPerHz);
    ASSERT_NE(note, nullptr);
    // The note was admitted at 440 Hz. Appending 57 makes 220 Hz its latest pitch, so a
    // measurement that still used the admission pitch would fail both checks.
    note->pitchRing.Append(57.0f);
    HarmonicMeasurement byNote{}, direct{};
    EXPECT_EQ(MeasureNoteHarmonics(*note, s.data(), &byNote, kBinsPerHz),
              MeasureHarmonics(s.data(), &direct, 220.0f, kBinsPerHz));
    EXPECT_EQ(byNote[3].frequency, 880.0);
}

TEST(TrackerNotes, AdmissionByRoundedPitchStrikeAndRoom)
{
    const auto s = flatSpectrum(0.02f);
    struct Case
    {
        float pitch;
        int note; // 0: rejected
    };
    // The frequencies are nudged up so that the measured pitch is not below the one named.
    const Case cases[] = {{10.4f, 0}, {10.5f, 11}, {127.4f, 127}, {127.6f, 0}, {69.0f, 69}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pitch);
        TidewellFrame frame;
        const float f = PitchToFrequency(c.pitch) * 1.000001f;
        const std::int32_t id = g_nextNoteId.load();
        NoteRecord* r = AdmitNote(frame, s.data(), f, kBinsPerHz);
        EXPECT_EQ(g_nextNoteId.load(), id + 1); // taken whether admitted or not
        if (c.note == 0)
        {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(frame.noteCount, 0);
            continue;
        }
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(frame.noteCount, 1);
        const float strike = MeasureHarmonics(s.data(), nullptr, f, kBinsPerHz);
        EXPECT_EQ(r->id, id);
        EXPECT_EQ(r->age, 1);
        EXPECT_EQ(r->note, c.note);
        EXPECT_EQ(r->stringIndex, 0);
        EXPECT_EQ(r->flag, 0);
        EXPECT_EQ(r->startLevel, strike);
        EXPECT_NEAR(r->pitchRing.Latest(), c.pitch, 1e-4); // fractional pitch last
        EXPECT_EQ(r->pitchRing.Back(1), float(c.note));    // after sixteen rounded ones
        EXPECT_EQ(r->levelRing.Latest(), strike);
        EXPECT_EQ(r->harmonics[0].frequency, double(f));
        EXPECT_EQ(r->brightnessRing.Latest(), HarmonicBrightness(r->harmonics));
    }

    // Nothing in the spectrum: strike 0, rejected, but the id is still used up.
    TidewellFrame frame;
    const std::int32_t id = g_nextNoteId.load();
    // The frame is still empty here, so lack of room cannot be the cause of the refusal.
    EXPECT_EQ(AdmitNote(frame, std::vector<float>(4096, 0.0f).data(), 440.0f, kBinsPerHz), nullptr);
    EXPECT_EQ(g_nextNoteId.load(), id + 1);

    // At most 32 notes are held.
    for (int i = 0; i < 32; ++i)
        ASSERT_NE(AdmitNote(frame, s.data(), 440.0f, kBinsPerHz), nullptr);
    const std::int32_t before = g_nextNoteId.load();
    // The 32 notes held all have the same pitch, so a duplicate is no ground for refusal; only the
    // full frame is.
    EXPECT_EQ(AdmitNote(frame, s.data(), 440.0f, kBinsPerHz), nullptr);
    EXPECT_EQ(frame.noteCount, 32);
    EXPECT_EQ(g_nextNoteId.load(), before + 1);
}

TEST(TrackerNotes, MeasuringAndAdmittingAllocateNothing)
{
    const auto s = flatSpectrum(0.02f);
    TidewellFrame frame;
    test::AllocationCounter counter;
    // Forty attempts exceed the 32 places, so the refusing path runs under the counter as well as
    // the admitting one.
    for (int i = 0; i < 40; ++i)
        AdmitNote(frame, s.data(), 100.0f + float(i), kBinsPerHz);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace
} // namespace ambrin
