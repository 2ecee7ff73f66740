// The FM engine: derived values, value texts, voice choice, bends, program changes, the
// sustain pedal and the silent early exit.

#include "modules/instruments/BuiltInSynths.h"
#include "tests/modules/instruments/FactoryRig.h"
#include "tests/modules/instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// The first voice whose note is note, or null.
const DX10Voice* VoiceOf(const DX10& dx, int note)
{
    // The envelope test passes over a silent voice that still carries the number of an old note.
    // The pointer refers into dx.voices and is good only as long as dx lives.
    for (const DX10Voice& v : dx.voices)
        if (v.note == note && v.env > 0.0f)
            return &v;
    return nullptr;
}

TEST(DX10Test, ValueTextsAndNamesAreTheEnginesOwn)
{
    FactoryRig rig;
    // The rig is declared first and so outlives the processor, which was created with the rig's
    // api and engine.
    auto p = rig.Create("mda DX10");
    ExpectParameterTexts(*p, {
                                 {0, 0.0, "0 %"},
                                 {11, 0.5, "0 "},
                                 {11, 1.0, "3 "},
                                 {11, 0.0, "-3 "},
                                 {12, 0.5, "0 cents"},
                                 {12, 1.0, "100 cents"},
                                 {3, 0.5, "10 ratio"},
                                 {4, 0.25, "0.013 ratio"},
                                 {4, 0.6, "0.333 ratio"},
                                 {4, 1.0, "0.750 ratio"},
                                 {15, 0.5, "6.25 Hz"},
                                 {13, 0.428, "43 %"},
                             });
    EXPECT_EQ(p->GetParameterName(0), "Attack  ");
    EXPECT_EQ(p->GetParameterName(12), "FineTune");
    EXPECT_EQ(p->GetParameterName(15), "LFO Rate");
    // An index below the table answers the last name, not the first.
    EXPECT_EQ(p->GetParameterName(-4), "LFO Rate");
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(p->GetParameterName(i).length(), 8) << i;
}

TEST(DX10Test, DerivedValuesFollowTheProgramAndTheRate)
{
    DX10 dx;
    dx.SetSampleRate(48000.0f);
    const double T = 1.0 / 48000.0;
    float* p = dx.programs[0].values;
    // From 0.985 upwards the decay factor is exactly 1, so a held note does not fade. Writing to
    // values has no effect on cdec until Update runs.
    for (float decay : {0.985f, 0.99f, 1.0f})
    {
        p[1] = decay;
        dx.Update();
        EXPECT_EQ(dx.cdec, 1.0f) << decay;
    }
    p[1] = 0.5f;
    p[11] = 0.5f;
    dx.Update();
    // cdec multiplies the level once per sample. At 0.5 the rate is e^1 = 2.718 per second, which
    // leaves exp(-2.718), about 0.066, after one second.
    EXPECT_EQ(dx.cdec, static_cast<float>(std::exp(-T * std::exp(1.0))));
    EXPECT_EQ(dx.tune, static_cast<float>(8.175798915644 * T * 2.0));

    // Octave 0.5 and FineTune 0.5: note 69 steps the phase (span 2) 440 times a second.
    dx.NoteOn(69, 100);
    const DX10Voice* v = VoiceOf(dx, 69);
    ASSERT_NE(v, nullptr);
    // The expected step per sample is 440 * 2 / 48000 = 0.01833, because one cycle covers a span
    // of 2.
    EXPECT_NEAR(v->dcar * 48000.0 / 2.0, 440.0, 0.01);
}

TEST(DX10Test, ProgramChangesOutsideTheTableAreIgnored)
{
    DX10 dx;
    RenderEngine(dx, Midi({{0xC0, 22, 0}}));
    EXPECT_EQ(dx.currentProgram, 0);
    // The low half of the status byte is the MIDI channel, so a program change on another channel
    // has to work too.
    RenderEngine(dx, Midi({{0xC3, 5, 0}}));
    EXPECT_EQ(dx.currentProgram, 5);
    EXPECT_EQ(dx.programs[5].Name(), "Tinkle");
    EXPECT_EQ(dx.rich, 0.5f); // Tinkle's waveform is 0
    // Direct calls face the same limits as the MIDI path: neither -1 nor 22 moves the selection.
    dx.SetProgram(-1);
    dx.SetProgram(22);
    EXPECT_EQ(dx.currentProgram, 5);
}

TEST(DX10Test, ABendIsTakenByTheNotesThatStartAfterIt)
{
    // The bend is lsb + 128 * msb - 8192, running from -8192 to 8191. The two slopes differ so
    // that both ends come to two semitones: 1.1225 upwards and 0.8909 downwards.
    struct Case
    {
        int lsb;
        int msb;
        float pbend;
    } cases[] = {
        {0x7F, 0x7F, 1.0f + 8191.0f * 1.4951e-5f},
        {0x00, 0x00, 1.0f - 8192.0f * 1.3318e-5f},
        {0x00, 0x40, 1.0f},
    };
    for (const Case& c : cases)
    {
        DX10 dx;
        // The bend is listed ahead of the note-on, since a note takes the bend factor in force
        // when it starts.
        RenderEngine(dx, Midi({{0xE2, c.lsb, c.msb}, {0x92, 60, 100}}));
        EXPECT_EQ(dx.pbend, c.pbend);
        const DX10Voice* v = VoiceOf(dx, 60);
        ASSERT_NE(v, nullptr);
        // 0.057762265 is ln 2 / 12, one semitone in the exponent, so note 60 gives 2^5 = 32.
        const float l = std::exp(0.057762265f * 60.0f);
        EXPECT_EQ(v->dcar, dx.tune * c.pbend * l);

        // A later bend leaves the sounding note.
        const float before = v->dcar;
        RenderEngine(dx, Midi({{0xE2, 0x00, 0x20}}));
        EXPECT_EQ(v->dcar, before);
    }
}

TEST(DX10Test, NineNoteOnsTakeTheQuietestVoiceForTheNinth)
{
    DX10 dx;
    juce::MidiBuffer midi;
    for (int i = 0; i < 8; ++i)
    {
        const juce::uint8 on[3] = {0x90, static_cast<juce::uint8>(50 + i), 100};
        midi.addEvent(on, 3, 0);
    }
    RenderEngine(dx, midi);
    // Notes fill the voices in order, which the choice of voice 3 below builds on.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dx.voices[i].note, 50 + i);
    // Voice 3 has decayed furthest.
    dx.voices[3].env *= 0.5f;
    RenderEngine(dx, Midi({{0x90, 70, 100}}));
    EXPECT_EQ(dx.voices[3].note, 70);

    // Equal envelopes: the lowest-numbered voice.
    DX10 equal;
    // All voices are sounding and equally loud, so only the tie rule decides.
    for (DX10Voice& v : equal.voices)
        v.env = 0.5f;
    equal.NoteOn(71, 90);
    EXPECT_EQ(equal.voices[0].note, 71);
}

TEST(DX10Test, TheSustainPedalHoldsReleasedVoicesUntilItLifts)
{
    DX10 dx;
    // The pedal goes down before the release. The note-off then only marks the voice as sustained,
    // and its decay stays that of a held note.
    RenderEngine(dx, Midi({{0x90, 60, 100}, {0xB0, 64, 127}, {0x80, 60, 0}}));
    ASSERT_EQ(dx.voices[0].note, DX10::kSustainedNote);
    EXPECT_EQ(dx.voices[0].cdec, dx.cdec);
    // The controller value 127 is stored as 64, so sustain is not the raw pedal position.
    EXPECT_EQ(dx.sustain, 64);

    RenderEngine(dx, Midi({{0xB0, 64, 0}}));
    EXPECT_EQ(dx.sustain, 0);
    EXPECT_EQ(dx.voices[0].cdec, dx.crel);
    EXPECT_EQ(dx.voices[0].catt, 1.0f);
    EXPECT_EQ(dx.voices[0].mdec, dx.mrel);

    // Controllers from 123 on cut every voice short and clear the pedal.
    RenderEngine(dx, Midi({{0x90, 62, 100}, {0xB0, 64, 127}, {0xB0, 123, 0}}));
    // The loop covers idle voices too. A factor of 0.99 per sample leaves about 0.076 of the level
    // after 256 samples, a quick fade instead of a click.
    for (const DX10Voice& v : dx.voices)
        EXPECT_EQ(v.cdec, 0.99f);
    EXPECT_EQ(dx.sustain, 0);
}

TEST(DX10Test, WithoutVoicesOrMessagesTheBlockIsSilentAndTheLfoHolds)
{
    DX10 dx;
    dx.programs[0].values[15] = 1.0f;
    dx.Update();
    RenderEngine(dx, Midi({{0x90, 60, 100}, {0xB0, 123, 0}}), 256);
    // The cut voice dies away within a few blocks.
    for (int i = 0; i < 20 && dx.activeVoices > 0; ++i)
        RenderEngine(dx, {}, 256);
    // The early exit under test needs a count of zero, so the test stops here if the voice is
    // still sounding.
    ASSERT_EQ(dx.activeVoices, 0);
    const std::int32_t k = dx.K;
    const float mw = dx.MW;
    const float lfo = dx.lfo0;
    // Filled with ones so that the zeros counted afterwards must have been written by Process.
    std::vector<float> l(256, 1.0f), r(256, 1.0f);
    dx.Process(l.data(), r.data(), 256, juce::MidiBuffer());
    EXPECT_EQ(std::count(l.begin(), l.end(), 0.0f), 256);
    EXPECT_EQ(std::count(r.begin(), r.end(), 0.0f), 256);
    EXPECT_EQ(dx.K, k);
    EXPECT_EQ(dx.MW, mw);
    EXPECT_EQ(dx.lfo0, lfo);
}

} // namespace

} // namespace ambrin
