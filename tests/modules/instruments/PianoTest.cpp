// The piano engine: value texts, velocity limits and keygroup shifts, dampers, controllers,
// the comb's delay.

#include "modules/instruments/BuiltInSynths.h"
#include "tests/modules/instruments/FactoryRig.h"
#include "tests/modules/instruments/SynthTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Plays one note on a fresh engine, so no state leaks between calls, and joins the blocks as 256
// left samples then 256 right ones. The default 8 blocks give 4096 floats. The loop stores a block
// before rendering the next, so the last rendered block is dropped.
std::vector<float> RenderNote(int note, int velocity, int blocks = 8)
{
    PianoEngine piano;
    piano.SetSampleRate(44100.0f);
    std::vector<float> out;
    std::vector<float> l(256), r(256);
    piano.Process(l.data(), r.data(), 256, Midi({{0x90, note, velocity}}));
    for (int b = 0; b < blocks; ++b)
    {
        out.insert(out.end(), l.begin(), l.end());
        out.insert(out.end(), r.begin(), r.end());
        piano.Process(l.data(), r.data(), 256, juce::MidiBuffer());
    }
    return out;
}

// Signed rows are centred: 100 * 0.667 - 50 = +16.7 and 100 * 0.45 - 50 = -5.0. Half travel reads
// 100 % on slot 7 but 50 % on slot 0, and slot 8 reads 32 voices at both 0.33 and 1.0.
TEST(PianoTest, ValueTextsCarryTheirSignsAndUnits)
{
    FactoryRig rig;
    auto p = rig.Create("MDA Piano");
    ExpectParameterTexts(*p, {
                                 {11, 0.5, "+0.0 cents"},
                                 {11, 0.667, "+16.7 cents"},
                                 {9, 0.45, "-5.0 cents"},
                                 {2, 0.5, "+0.0 %"},
                                 {4, 0.803, "20 %"},
                                 {8, 0.33, "32 voices"},
                                 {8, 1.0, "32 voices"},
                                 {10, 0.246, "3.0 cents"},
                                 {7, 0.5, "100 %"},
                                 {0, 0.5, "50 %"},
                             });
    EXPECT_EQ(p->GetParameterName(3), "Velocity to Hardness");
    EXPECT_EQ(p->GetParameterName(12), "Stretch Tuning");
}

TEST(PianoTest, VelocitiesAbove100SoundLike100)
{
    const std::vector<float> at100 = RenderNote(60, 100);
    for (int v : {101, 115, 127})
        EXPECT_EQ(RenderNote(60, v), at100) << v;
    // Guards the exact comparisons above: velocity must still change the samples just below the
    // limit.
    EXPECT_NE(RenderNote(60, 99), at100);
}

TEST(PianoTest, VelocitiesUpTo40NeverShiftTheKeygroup)
{
    for (float toHardness : {0.5f, 1.0f})
        for (int note : {38, 42, 58})
        {
            PianoEngine piano;
            // Writing the program's value directly has no effect on the engine's derived settings
            // by itself, hence the Update before the first note.
            piano.programs[0].values[3] = toHardness;
            piano.Update();
            piano.NoteOn(note, 1);
            const std::int32_t start = piano.voices[0].cursor.pos;
            for (int v = 2; v <= 40; ++v)
            {
                // Emptying the sounding set makes the next NoteOn take voice 0 again, the only
                // voice whose start position is compared.
                piano.activeVoices = 0;
                piano.NoteOn(note, v);
                EXPECT_EQ(piano.voices[0].cursor.pos, start) << note << " at " << v;
            }
            // Harder strikes reach down to lower keygroups.
            piano.activeVoices = 0;
            piano.NoteOn(note, 100);
            EXPECT_LT(piano.voices[0].cursor.pos, start) << note;
        }
}

// Controllers 64 and 66 go down along with the note, before the note-off, so a damped note proves
// that neither holds it. A held or undamped voice keeps the decay factor it had.
TEST(PianoTest, NotesFrom94RingOnAfterNoteOffAndThePedalDoesNotSustain)
{
    struct Case
    {
        int note;
        bool damped;
    } cases[] = {{93, true}, {94, false}, {100, false}, {60, true}};
    for (const Case& c : cases)
    {
        PianoEngine piano;
        piano.SetSampleRate(48000.0f);
        RenderEngine(piano, Midi({{0x90, c.note, 90}, {0xB0, 64, 127}, {0xB0, 66, 127}}));
        const float held = piano.voices[0].dec;
        RenderEngine(piano, Midi({{0x80, c.note, 0}}));
        // The damped factor per sample, computed in double and narrowed last because the
        // comparison is exact. Note 60 gives exp(2.02) = 7.54, over 48000 that is 0.000157, so the
        // factor is about 0.99984.
        const float released = static_cast<float>(std::exp(-std::exp(2.0 + 0.017 * c.note - 2.0 * 0.5) / 48000.0));
        EXPECT_EQ(piano.voices[0].dec, c.damped ? released : held) << c.note;
    }
}

// One engine carries its state through the steps. The muffle values fit 0.01 * (127 - v)^2: 27
// gives 100 and 127 gives 0. The volume fits 0.00002 * 50^2 = 0.05. Controller 125 puts the muffle
// at 160 and gives idle voices the fast decay too.
TEST(PianoTest, ControllersMuffleSetVolumeAndCutVoices)
{
    PianoEngine piano;
    RenderEngine(piano, Midi({{0xB0, 1, 27}}));
    EXPECT_FLOAT_EQ(piano.muff, 100.0f);
    RenderEngine(piano, Midi({{0xB0, 67, 127}, {0xB0, 7, 50}}));
    EXPECT_EQ(piano.muff, 0.0f);
    EXPECT_FLOAT_EQ(piano.volume, 0.05f);
    RenderEngine(piano, Midi({{0x90, 60, 100}, {0xB0, 125, 0}}));
    EXPECT_EQ(piano.muff, 160.0f);
    for (const PianoVoice& v : piano.voices)
        EXPECT_EQ(v.dec, 0.99f);
}

TEST(PianoTest, AnImpulseReturnsThroughTheCombOneMaskLater)
{
    for (const auto& [rate, delay] :
         {std::pair{48000.0f, 127}, std::pair{96000.0f, 255}, std::pair{44100.0f, 127}, std::pair{64001.0f, 255}})
    {
        PianoEngine piano;
        piano.SetSampleRate(rate);
        std::vector<float> out;
        out.push_back(piano.comb.Step(1.0f));
        // 600 zeros reach past twice the longest delay, 2 * 255 = 510, so a second echo would show
        // up in the list.
        for (int i = 0; i < 600; ++i)
            out.push_back(piano.comb.Step(0.0f));
        std::vector<int> returns;
        for (int i = 0; i < static_cast<int>(out.size()); ++i)
            if (out[static_cast<std::size_t>(i)] != 0.0f)
                returns.push_back(i);
        EXPECT_EQ(returns, std::vector<int>{delay}) << rate; // the comb has no feedback
    }
}

} // namespace

} // namespace ambrin
