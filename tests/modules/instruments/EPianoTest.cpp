// The electric-piano engine: value texts, zones and layers, pitch steps, envelopes, pan,
// modulation depths and the idle block.

#include "modules/instruments/BuiltInSynths.h"
#include "tests/modules/instruments/FactoryRig.h"
#include "tests/modules/instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

TEST(EPianoTest, ValueTextsShowModulationAsPanOrTremoloAndPolyphonyAs32)
{
    FactoryRig rig;
    auto p = rig.Create("mda ePiano");
    // Parameter 4 is read from its middle: the depth is |2 v - 1|, so 0.25 and 0.75 both give 50
    // %, and 0.5 itself still reads as Pan.
    ExpectParameterTexts(*p, {
                                 {4, 0.25, "Pan 50 %"},
                                 {4, 0.75, "Trem 50 %"},
                                 {4, 0.5, "Pan 0 %"},
                                 {8, 0.0, "32 voices"},
                                 {8, 1.0, "32 voices"},
                                 {2, 0.5, "0 %"},
                                 {5, 0.65, "4.19 Hz"},
                                 {10, 0.146, "1.1 cents"},
                                 {7, 0.5, "100 %"},
                                 {11, 0.25, "25.0 %"},
                                 {0, 0.5, "50 %"},
                             });
    EXPECT_EQ(p->GetParameterName(8), "Polyphony");
    EXPECT_EQ(p->GetParameterName(11), "Overdrive");
    // An index past the end answers the last name.
    EXPECT_EQ(p->GetParameterName(40), "Overdrive");
}

TEST(EPianoTest, VelocityChoosesTheLayerAndPitchTheZone)
{
    // Velocities 48 and 49, and 80 and 81, sit on either side of the two layer limits and move the
    // record by one. Hardness shifts the choice of zone: note 45 takes root 36 at 1.0 but root 43
    // at 0.5. Notes 20 and 127 fall to the outermost zones.
    struct Case
    {
        int note;
        int velocity;
        float hardness;
        int record;
        int root;
    } cases[] = {
        {60, 48, 0.5f, 12, 60}, {60, 49, 0.5f, 13, 60},  {60, 80, 0.5f, 13, 60}, {60, 81, 0.5f, 14, 60},
        {60, 64, 0.5f, 13, 60}, {64, 64, 0.5f, 16, 67},  {45, 64, 1.0f, 1, 36},  {45, 64, 0.5f, 4, 43},
        {20, 127, 0.5f, 2, 36}, {127, 30, 0.5f, 30, 96},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.note << " at " << c.velocity << ", hardness " << c.hardness);
        mdaEPiano e;
        e.SetSampleRate(44100.0f);
        e.programs[0].values[2] = c.hardness;
        e.Update();
        e.NoteOn(c.note, c.velocity);
        ASSERT_EQ(e.activeVoices, 1);
        const EPianoVoice& v = e.voices[0];
        EXPECT_EQ(v.cursor.pos, kEPianoKeygroupTable[c.record].start);
        EXPECT_EQ(v.cursor.end, kEPianoKeygroupTable[c.record].end - 1);
        EXPECT_EQ(v.cursor.loop, kEPianoKeygroupTable[c.record].loop);
        // The random detuning is fixed per note. Squaring keeps k from going negative before the
        // remainder is taken: note 64 gives 16 % 13 = 3, hence -3.5 times random.
        const int k = (c.note - 60) * (c.note - 60);
        const float l = e.fine + e.random * (static_cast<float>(k % 13) - 6.5f) + static_cast<float>(c.note - c.root);
        // Before the pitch factor the step is 65536 * 32000 / 44100, about 47554. Each semitone in
        // l multiplies it by 2^(1/12), and the tolerance of 1.0 leaves room for rounding to a
        // whole step.
        EXPECT_NEAR(v.cursor.delta, 65536.0 * 32000.0 / 44100.0 * std::pow(2.0, l / 12.0), 1.0);
    }
}

TEST(EPianoTest, EnvelopesPanAndReleaseFollowTheNote)
{
    mdaEPiano e;
    e.SetSampleRate(48000.0f);
    const double T = e.iFs;
    // The pan position limits the note to 12 through 108, so 5 counts as 12 and 120 as 108.
    struct Case
    {
        int note;
        int pannedAs;
    } cases[] = {{60, 60}, {72, 72}, {5, 12}, {120, 108}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.note);
        // With the count back at zero the next note starts in voice 0 again, which v refers to.
        e.activeVoices = 0;
        e.NoteOn(c.note, 100);
        const EPianoVoice& v = e.voices[0];
        float env = (3.0f + 2.0f * e.velsens) * std::pow(0.0078f * 100.0f, e.velsens);
        // Loudness falls above note 60 and uses the real note, not the limited one: exp(-0.12) =
        // 0.887 for note 72 and exp(-0.6) = 0.549 for note 120.
        if (c.note > 60)
            env *= std::exp(0.01f * static_cast<float>(60 - c.note));
        EXPECT_EQ(v.env, env);
        EXPECT_FLOAT_EQ(v.outr, e.volume + e.volume * e.width * static_cast<float>(c.pannedAs - 60));
        // Panning moves level from one side to the other, so the sum must not depend on the note.
        EXPECT_FLOAT_EQ(v.outl + v.outr, 2.0f * e.volume);
        // The decay takes the limited note, with a floor of 44: for note 5 the exponent is -1 +
        // 1.32 - 1 = -0.68.
        EXPECT_EQ(v.dec, static_cast<float>(std::exp(-T * std::exp(-1.0 + 0.03 * std::max(c.pannedAs, 44) - 1.0))));
        // A note-on with velocity 0 is a release. Its rate follows the real note again, with an
        // exponent of 6 + 0.6 - 2.5 = 4.1 for note 60.
        e.NoteOn(c.note, 0);
        EXPECT_EQ(v.dec, static_cast<float>(std::exp(-T * std::exp(6.0 + 0.01 * c.note - 2.5))));
    }
}

TEST(EPianoTest, ModulationBelowTheMiddlePansAndAboveItTremoloes)
{
    for (const auto& [p4, sameSign] : {std::pair{0.25f, false}, std::pair{0.75f, true}})
    {
        mdaEPiano e;
        e.programs[0].values[4] = p4;
        e.Update();
        EXPECT_FLOAT_EQ(std::abs(e.lmod), 0.5f);
        // Equal signs move both channels together, which is tremolo; opposite signs raise one
        // while the other falls, which is panning.
        EXPECT_EQ(e.lmod == e.rmod, sameSign);
        EXPECT_EQ(e.lmod == -e.rmod, !sameSign);

        // The mod wheel sets the depth the same way.
        RenderEngine(e, Midi({{0xB0, 1, 100}}));
        // 100 * 0.0078 = 0.78. The wheel replaces the programmed 0.5 instead of adding to it, and
        // the sign of rmod still comes from parameter 4.
        EXPECT_FLOAT_EQ(e.lmod, 0.78f);
        EXPECT_FLOAT_EQ(e.rmod, sameSign ? 0.78f : -0.78f);
    }
}

TEST(EPianoTest, AnIdleBlockStillTurnsTheLfoAndTheShelfDecaysToZero)
{
    mdaEPiano e;
    e.SetSampleRate(44100.0f);
    const float lfo = e.lfo1;
    std::vector<float> l(256, 1.0f), r(256, 1.0f);
    e.Process(l.data(), r.data(), 256, juce::MidiBuffer());
    // Unlike the DX10 engine, this one moves its LFO on through a block without voices.
    EXPECT_NE(e.lfo1, lfo);
    EXPECT_EQ(std::count(l.begin(), l.end(), 0.0f), 256);

    e.tl = 0.01f;
    e.tr = -0.01f;
    for (int i = 0; i < 40; ++i)
        e.Process(l.data(), r.data(), 256, juce::MidiBuffer());
    // After 40 * 256 = 10240 samples the comparison is exact, so not even a tiny remainder may be
    // left.
    EXPECT_EQ(e.tl, 0.0f);
    EXPECT_EQ(e.tr, 0.0f);
    EXPECT_EQ(std::count(l.begin(), l.end(), 0.0f), 256);
}

TEST(EPianoTest, ControllersSetVolumeAndCutVoicesAndThePedalIsIgnored)
{
    mdaEPiano e;
    RenderEngine(e, Midi({{0x90, 60, 100}, {0xB0, 64, 127}, {0x80, 60, 0}, {0xB0, 7, 100}}));
    // Released despite the pedal.
    EXPECT_EQ(e.voices[0].dec, static_cast<float>(std::exp(-e.iFs * std::exp(6.0 + 0.01 * 60 - 2.5))));
    // The controller value enters squared: 100 * 100 * 2e-5 = 0.2.
    EXPECT_EQ(e.volume, 10000.0f * 2e-5f);
    RenderEngine(e, Midi({{0xB0, 123, 0}}));
    // Controller 123 reaches every voice in the array, sounding or not.
    for (const EPianoVoice& v : e.voices)
        EXPECT_EQ(v.dec, 0.99f);
}

} // namespace

} // namespace ambrin
