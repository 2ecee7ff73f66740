// The synthesisers in the engine: a scripted tracker at host 1 and a chain holding the synth
// that the program's factory builds from its type name, run block by block through engine,
// player and output stage at both sample rates and both block sizes.

#include "modules/instruments/BuiltInSynths.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Voices sounding in the synth's engine.
int SoundingVoices(const InstrumentPatch& patch)
{
    // A null pointer or another kind of processor fails all three casts and gives -1, which cannot
    // be mistaken for a count. The DX10's voices are counted here by envelope, and one at or below
    // 0.0003 counts as silent; the two sampled engines report their own activeVoices.
    if (auto* dx = dynamic_cast<DX10Synth*>(patch.instrument.get()))
        return static_cast<int>(std::count_if(std::begin(dx->engine.voices), std::end(dx->engine.voices),
                                              [](const DX10Voice& v) { return v.env > 0.0003f; }));
    if (auto* e = dynamic_cast<EPianoSynth*>(patch.instrument.get()))
        return e->engine.activeVoices;
    if (auto* p = dynamic_cast<PianoSynth*>(patch.instrument.get()))
        return p->engine.activeVoices;
    return -1;
}

// The DX10 with the modulator, vibrato and mod-thru off: a plain carrier.
void PlainCarrier(Processor2& dx)
{
    // The zeros go into the program that is current at the call, so a test that also selects a
    // program has to do so first.
    for (int p : {5, 7, 10, 14})
        dx.SetParameter(p, 0.0);
}

// The detuning of a sampled note by the program's fine and random tuning (and the piano's
// stretch) in semitones.
double Detuning(Processor2& synth, int note)
{
    // Random tuning and stretch are both computed from the squared distance to note 60. For note
    // 64, k is 16 and 16 % 13 - 6.5 is -3.5; with parameter 10 at 0.5 the factor is 0.077 x 0.25 =
    // 0.01925, so the note lies about 0.067 semitones flat before fine tuning. At note 60 the
    // bracket is -6.5, not zero.
    const int k = (note - 60) * (note - 60);
    const float fine = static_cast<float>(synth.GetParameter(9)) - 0.5f;
    const float p10 = static_cast<float>(synth.GetParameter(10));
    const float random = 0.077f * p10 * p10;
    double t = fine + random * (static_cast<float>(k % 13) - 6.5f);
    // Stretch applies to the piano above note 60: with parameter 11 at 1.0, note 72 has k = 144
    // and rises by 144 x 0.5 x 0.000434, about 0.031 semitones.
    if (dynamic_cast<PianoSynth*>(&synth) != nullptr && note > 60)
        t += k * (static_cast<float>(synth.GetParameter(11)) - 0.5f) * 0.000434f;
    return t;
}

TEST(SynthPlayerTest, TheDX10PlaysNote69At440HzOnBothChannels)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        InstrumentPatch patch("mda DX10", c);
        ASSERT_NE(patch.instrument, nullptr);
        PlainCarrier(*patch.instrument);
        patch.Notes({{5001, 69.0f, 100.0f}});
        patch.Run(0.4);
        const int onset = FirstSoundingSample(patch.left);
        ASSERT_GE(onset, 0);
        EXPECT_NEAR(patch.Frequency(onset + patch.Samples(0.05), 440.0), 440.0, 1.0);
        EXPECT_EQ(patch.left, patch.right);
        EXPECT_EQ(SoundingVoices(patch), 1);
    }
}

TEST(SynthPlayerTest, TheDX10TakesANotesBendAtItsStartAndKeepsItsPitch)
{
    for (const PlayConfig& c : kPlayConfigs)
    {
        SCOPED_TRACE(Describe(c));
        InstrumentPatch patch("DX10 FM Synth", c);
        PlainCarrier(*patch.instrument);
        // The fractional pitch has to be honoured at note-on: 69.5 is about 452.9 Hz, 50 cents
        // from either neighbouring note and so far outside the tolerance of 3 cents.
        patch.Notes({{5002, 69.5f, 100.0f}});
        patch.Run(0.25);
        const int onset = FirstSoundingSample(patch.left);
        const double bent = NoteFrequency(69.5);
        EXPECT_NEAR(Cents(patch.Frequency(onset + patch.Samples(0.05), bent), bent), 0.0, 3.0);
        const int later = patch.Now();
        // The same id now asks for a pitch 90 cents higher. The expected frequency stays that of
        // 69.5 and the voice count stays 1, so a followed bend and a second strike would both
        // fail.
        patch.Notes({{5002, 70.4f, 100.0f}});
        patch.Run(0.25);
        EXPECT_NEAR(Cents(patch.Frequency(later + patch.Samples(0.05), bent), bent), 0.0, 3.0);
        EXPECT_EQ(SoundingVoices(patch), 1);
    }
}

TEST(SynthPlayerTest, SampledNotesAtAndBetweenTheirRootsSoundInTune)
{
    struct Case
    {
        const char* typeName;
        std::vector<int> notes;
    } cases[] = {
        {"mda ePiano", {43, 46, 60, 64, 70, 96, 98}},
        {"MDA Piano", {36, 38, 60, 62, 70, 93, 95}},
    };
    for (const Case& s : cases)
        for (const PlayConfig& c : kPlayConfigs)
        {
            InstrumentPatch patch(s.typeName, c);
            ASSERT_NE(patch.instrument, nullptr);
            for (int note : s.notes)
            {
                SCOPED_TRACE(std::string(s.typeName) + ", " + Describe(c) + ", note " + std::to_string(note));
                // FirstSoundingSample is given the whole buffer and the voice count must be 1, so
                // what the previous note left has to be gone before the next is struck.
                patch.Renew();
                patch.Notes({{6000 + note, static_cast<float>(note), 100.0f}});
                patch.Run(0.3);
                const int onset = FirstSoundingSample(patch.left);
                ASSERT_GE(onset, 0);
                const double expected = NoteFrequency(note + Detuning(*patch.instrument, note));
                const double measured =
                    MeasureFrequency(patch.left, c.rate, onset + patch.Samples(0.02), expected, 0.06);
                EXPECT_NEAR(Cents(measured, expected), 0.0, 2.0);
                EXPECT_EQ(SoundingVoices(patch), 1);
            }
        }
}

TEST(SynthPlayerTest, HarderStrikesOfOneLayerAreLouderByTheEnvelopesRatio)
{
    struct Case
    {
        const char* typeName;
        int program;
        int note;
        // In decibels the two expectations are about 4.49 (1.5 x 20 log10(127/90)) and 1.74 (1.904
        // x 20 log10(100/90)), both well above the tolerance of 0.3 dB.
        double ratio; // of the envelopes at strikes 127 and 90
    } cases[] = {
        // Plain: velocity sense 1.5.
        {"MDA E-Piano", 0, 62, std::pow(127.0 / 90.0, 1.5)},
        // Plain: strikes above 100 count as 100; velocity sense 1 + 2 x 0.452.
        {"mda Piano", 1, 62, std::pow(100.0 / 90.0, static_cast<double>(1.0f + 2.0f * 0.452f))},
    };
    for (const Case& s : cases)
        for (const PlayConfig& c : kPlayConfigs)
        {
            SCOPED_TRACE(std::string(s.typeName) + ", " + Describe(c));
            double rms[2] = {};
            InstrumentPatch patch(s.typeName, c);
            for (int i = 0; i < 2; ++i)
            {
                patch.Renew();
                patch.instrument->SetProgram(s.program);
                patch.Notes({{7000, static_cast<float>(s.note), i == 0 ? 90.0f : 127.0f}});
                patch.Run(0.3);
                const int onset = FirstSoundingSample(patch.left);
                // Both strikes are measured over the first 200 ms from their own onset, so the
                // decay of the sample weighs equally on both and cancels in the ratio.
                rms[i] = Rms(patch.left, onset, onset + patch.Samples(0.2));
            }
            EXPECT_NEAR(20.0 * std::log10(rms[1] / rms[0]), 20.0 * std::log10(s.ratio), 0.3);
        }
}

// Around note-on and note-off the largest step between samples stays below 1.5 times the
// largest step of the note's steady part.
TEST(SynthPlayerTest, NotesStartAndEndWithoutClicks)
{
    for (const char* typeName : {"mda DX10", "mda ePiano", "mda Piano"})
        for (const PlayConfig& c : kPlayConfigs)
        {
            SCOPED_TRACE(std::string(typeName) + ", " + Describe(c));
            InstrumentPatch patch(typeName, c);
            // These indices belong to the DX10's table: the sampled synths have 12 parameters, so
            // 14 does not exist there, and 10 is their random tuning.
            if (std::string(typeName) == "mda DX10")
                PlainCarrier(*patch.instrument);
            patch.Notes({{8000, 60.0f, 100.0f}});
            patch.Run(0.3);
            const int onset = FirstSoundingSample(patch.left);
            const int off = patch.Now();
            patch.Notes({});
            patch.Run(0.2);
            const float steady = LargestStep(patch.left, onset + patch.Samples(0.05), onset + patch.Samples(0.25));
            ASSERT_GT(steady, 0.0f);
            // Starting one sample early includes the jump into the first sounding sample, where a
            // click would show.
            EXPECT_LT(LargestStep(patch.left, onset - 1, onset + patch.Samples(0.03)), 1.5f * steady);
            EXPECT_LT(LargestStep(patch.left, off - 1, off + patch.Samples(0.03)), 1.5f * steady);
        }
}

TEST(SynthPlayerTest, SampledInstrumentsStrikeANoteAgainWhenItsPitchCrossesHalfASemitone)
{
    for (const char* typeName : {"mda ePiano", "mda Piano"})
        for (const PlayConfig& c : kPlayConfigs)
        {
            SCOPED_TRACE(std::string(typeName) + ", " + Describe(c));
            InstrumentPatch patch(typeName, c);
            patch.instrument->SetParameter(1, 0.0); // a short release
            patch.Notes({{9000, 60.0f, 100.0f}});
            patch.Run(0.25);
            const int onset = FirstSoundingSample(patch.left);
            const double before = NoteFrequency(60 + Detuning(*patch.instrument, 60));
            EXPECT_NEAR(Cents(patch.Frequency(onset + patch.Samples(0.02), before), before), 0.0, 2.0);

            // 60.4 still rounds to 60 while 60.6 rounds to 61, so of the two changes the second is
            // the one that strikes.
            patch.Notes({{9000, 60.4f, 100.0f}});
            patch.Run(0.1);
            EXPECT_EQ(SoundingVoices(patch), 1); // a bend within the semitone strikes nothing
            patch.Notes({{9000, 60.6f, 100.0f}});
            const int crossed = patch.Now();
            patch.Run(0.6);
            // The new strike sounds at whole note 61 with that note's own detuning, not at 60.6; a
            // voice that was merely bent would miss by roughly 40 cents.
            const double after = NoteFrequency(61 + Detuning(*patch.instrument, 61));
            // Waiting 350 ms gives the released voice of note 60 time to fade, helped by the short
            // release set above, and leaves 250 ms of the 600 rendered for measuring the new one.
            EXPECT_NEAR(Cents(patch.Frequency(crossed + patch.Samples(0.35), after), after), 0.0, 2.0);
        }
}

} // namespace

} // namespace ambrin
