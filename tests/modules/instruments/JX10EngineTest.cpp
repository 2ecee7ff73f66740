// The analogue engine on its own: pitch periods, glide offsets, the mono note stack, velocity
// and the cutoff, controllers, silence, and the value texts.

#include "modules/instruments/JX10Engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

// Plays the analogue engine directly, with no module or processor around it. Each test builds an
// EngineRig, sets values of the current program, sends MIDI messages and renders, then reads the
// engine's fields and compares them with formulas worked out in the test. Most checks on voices
// follow a Render, often of a single sample, so that the state is read just after the notes took
// effect. Each rig owns its engine, so nothing carries over from one rig to the next.
struct EngineRig
{
    EngineRig() { engine.Prepare(44100.0); }
    // Writes into the current program, then calls Update, because tests read derived fields such
    // as glidedisp and veloff right after Set, before anything is rendered.
    void Set(int index, float v)
    {
        engine.SetValue(engine.CurrentProgram(), index, v);
        engine.Update();
    }
    // s carries the message kind in its high four bits and the zero-based channel in the low four.
    // Three bytes go out for every kind, so channel pressure passes 0 as its last one.
    void Send(int s, int d1, int d2)
    {
        const std::uint8_t m[3] = {static_cast<std::uint8_t>(s), static_cast<std::uint8_t>(d1),
                                   static_cast<std::uint8_t>(d2)};
        engine.HandleMidi(m, 3);
    }
    void On(int note, int velocity = 100, int channel = 0) { Send(0x90 | channel, note, velocity); }
    void Off(int note, int channel = 0) { Send(0x80 | channel, note, 0); }
    // Renders count samples; answers the left channel.
    std::vector<float> Render(int count = 256)
    {
        // Prefilled with a value no test expects, so a silent block passes only if the engine
        // really writes its zeros.
        std::vector<float> l(static_cast<std::size_t>(count), 7.0f);
        std::vector<float> r(static_cast<std::size_t>(count), 7.0f);
        engine.Render(l.data(), r.data(), count);
        EXPECT_EQ(l, r);
        return l;
    }
    // The expected period of a note on voice k. The constant is ln 2 / 12, so twelve semitones
    // halve the period: note 72 gets half the period of note 60.
    float Period(int note, int k = 0) const
    {
        return engine.tune * std::exp(-0.05776226505f * (static_cast<float>(note) + 0.002f * static_cast<float>(k)));
    }

    JX10Engine engine;
};

float Peak(const std::vector<float>& x)
{
    float m = 0.0f;
    for (float v : x)
        m = std::max(m, std::abs(v));
    return m;
}

TEST(JX10EngineTest, VeryHighNotesDropByOctavesUntilBothPeriodsReachThreeSamples)
{
    // Oscillator 2 two octaves up (its period a quarter of oscillator 1's), octave +2.
    for (int note : {60, 100, 120, 127})
    {
        SCOPED_TRACE(note);
        EngineRig fresh;
        fresh.Set(1, 1.0f);
        fresh.Set(22, 1.0f);
        fresh.On(note);
        fresh.Render(1);
        const JX10Voice& v = fresh.engine.voices[0];
        float p = fresh.Period(note);
        int doublings = 0;
        // The second condition is the stricter one, as detune is about 0.25 here. A period of 5
        // gives 1.25 for the second oscillator, then 2.5 at 10 and 5 at 20, so it takes two
        // doublings.
        while (p < 3.0f || p * fresh.engine.detune < 3.0f)
        {
            p += p;
            ++doublings;
        }
        EXPECT_FLOAT_EQ(v.target, p);
        EXPECT_GE(v.target * fresh.engine.detune, 3.0f);
        if (note >= 120)
        {
            EXPECT_GT(doublings, 0);
            EXPECT_LT(0.5f * v.target * fresh.engine.detune, 3.0f); // no more doublings than needed
        }
    }
}

TEST(JX10EngineTest, GlideBendOffsetsEveryNoteStartAndGlidesToPitch)
{
    struct Case
    {
        float bendKnob;
        float rateKnob;
    } cases[] = {{0.5f, 0.35f}, {0.8f, 0.35f}, {0.2f, 0.35f}, {0.8f, 0.01f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.bendKnob);
        EngineRig rig;
        rig.Set(5, c.bendKnob);
        rig.Set(4, c.rateKnob);
        // The offset in semitones, cubed so that it is fine around the centre: knob 0.8 gives g =
        // 1.981 and about +7.8 semitones, knob 0.2 the same downwards.
        const float g = 6.604f * c.bendKnob - 3.302f;
        EXPECT_FLOAT_EQ(rig.engine.glidedisp, g * g * g);
        // 3.302f is exactly half of 6.604f, so the centred knob must give a true zero, not just a
        // small number.
        if (c.bendKnob == 0.5f)
        {
            EXPECT_EQ(rig.engine.glidedisp, 0.0f);
        }
        rig.On(57);
        rig.Render(1);
        const JX10Voice& v = rig.engine.voices[0];
        // A positive offset shortens the period, so the note starts above its pitch: +7.8
        // semitones start at about 0.64 of the target. The period never starts below 3 samples.
        const float start = std::max(3.0f, v.target * std::pow(1.059463094359f, -rig.engine.glidedisp));
        if (c.rateKnob < 0.02f)
        {
            EXPECT_FLOAT_EQ(v.period, v.target); // instant: the first recompute lands on pitch
        }
        else
        {
            // The rendered sample may already have moved the glide, so 5 percent of the way to the
            // target is allowed. With no offset that part is zero and only the 1e-4 remains.
            EXPECT_NEAR(v.period, start, std::abs(start - v.target) * 0.05f + 1e-4f);
        }
        // One second at 44100 Hz, after which the pitch may be off by 0.1 percent, less than 2
        // cents.
        rig.Render(44100);
        EXPECT_NEAR(v.period / v.target, 1.0f, 1e-3f);
    }
}

TEST(JX10EngineTest, MonoModesChangePitchWithoutNewAttacksAndReturnThroughTheStack)
{
    for (const float modeKnob : {0.57f, 0.8f, 1.0f}) // modes 4, 6, 7
    {
        SCOPED_TRACE(modeKnob);
        EngineRig rig;
        rig.Set(3, modeKnob);
        ASSERT_GE(rig.engine.mode, 4);
        rig.On(60);
        rig.Render(2048);
        // A reference, not a copy: every later check on v sees the voice as it is after the latest
        // Render.
        JX10Voice& v = rig.engine.voices[0];
        const float envBefore = v.env;
        const float levelBefore = v.envl;
        ASSERT_LT(levelBefore, 2.0f); // past the attack
        rig.On(64);
        rig.On(67);
        rig.Render(1);
        EXPECT_EQ(v.note, 67);
        EXPECT_EQ(v.envl, levelBefore); // no new attack
        EXPECT_NEAR(v.env, envBefore, 0.05f);
        EXPECT_FLOAT_EQ(v.target, rig.Period(67));
        // In the mono modes voice 0 sounds and the next voices keep the other held notes, newest
        // first. After 60, 64 and 67 that is 67 sounding, then 64, then 60, and the stored notes
        // must stay silent.
        EXPECT_EQ(rig.engine.voices[1].note, 64);
        EXPECT_EQ(rig.engine.voices[2].note, 60);
        for (int k = 1; k < JX10Engine::kVoices; ++k)
            EXPECT_LE(rig.engine.voices[static_cast<std::size_t>(k)].env, 0.001f);

        // Releasing a held note that does not sound only leaves the stack.
        rig.Off(64);
        rig.Render(1);
        EXPECT_EQ(v.note, 67);
        EXPECT_EQ(v.envl, levelBefore);
        EXPECT_EQ(rig.engine.voices[1].note, 0);
        // Releasing the sounding note returns to the last pushed note still held.
        rig.Off(67);
        rig.Render(1);
        EXPECT_EQ(v.note, 60);
        EXPECT_FLOAT_EQ(v.target, rig.Period(60));
        EXPECT_EQ(v.envl, levelBefore);
        // The last one releases the voice.
        rig.Off(60);
        rig.Render(1);
        EXPECT_EQ(v.note, 0);
        // Release shows as a level of zero approached at the release rate, so the voice fades
        // instead of stopping.
        EXPECT_EQ(v.envl, 0.0f);
        EXPECT_EQ(v.envd, rig.engine.rel);
    }
}

TEST(JX10EngineTest, PolyVoicesTakeTheQuietestVoiceNotInItsAttack)
{
    // Nothing is rendered between the three notes, so the voices already taken are still in their
    // attack and each new note has to go to another one.
    EngineRig rig;
    rig.On(60);
    rig.On(62);
    rig.On(64);
    rig.Render(1);
    EXPECT_EQ(rig.engine.voices[0].note, 60);
    EXPECT_EQ(rig.engine.voices[1].note, 62);
    EXPECT_EQ(rig.engine.voices[2].note, 64);
    // Voice k sits 0.002 k semitone sharp.
    EXPECT_FLOAT_EQ(rig.engine.voices[1].target, rig.Period(62, 1));
}

TEST(JX10EngineTest, BelowFivePercentVcfVelIgnoresVelocityInTheCutoffAndLevel)
{
    for (const float knob : {0.0f, 0.04f})
    {
        float fc[2];
        float lev[2];
        float vel[2];
        for (int i = 0; i < 2; ++i)
        {
            EngineRig rig;
            rig.Set(10, knob);
            EXPECT_EQ(rig.engine.veloff, 1);
            rig.On(60, i == 0 ? 30 : 120);
            rig.Render(1);
            fc[i] = rig.engine.voices[0].fc;
            lev[i] = rig.engine.voices[0].lev;
            vel[i] = rig.engine.voices[0].vel;
            // 144 is 80 + 64, so both strikes must get the level of velocity 80: 0.004 × 144² − 8
            // = 74.944, times the two volumes.
            const float v80 = rig.engine.vol * rig.engine.volume * (0.004f * 144.0f * 144.0f - 8.0f);
            EXPECT_FLOAT_EQ(lev[i], v80);
        }
        EXPECT_EQ(fc[0], fc[1]);
        EXPECT_EQ(lev[0], lev[1]);
        // The voice still stores the real strike; only the level and the cutoff leave it out.
        EXPECT_FLOAT_EQ(vel[0], 30.0f / 127.0f);
        EXPECT_FLOAT_EQ(vel[1], 120.0f / 127.0f);
    }
    EngineRig rig;
    rig.Set(10, 0.8f);
    rig.On(60, 30);
    rig.On(72, 120);
    rig.Render(1);
    // The notes are an octave apart, so each cutoff is multiplied by its voice's period before
    // comparing. What remains must be larger for the harder strike.
    EXPECT_GT(rig.engine.voices[1].fc * rig.engine.voices[1].target,
              rig.engine.voices[0].fc * rig.engine.voices[0].target);
}

TEST(JX10EngineTest, TheSustainControllerDoesNothingAndAllNotesOffSilencesAtOnce)
{
    EngineRig plain;
    EngineRig sustained;
    plain.On(60);
    sustained.On(60);
    sustained.Send(0xB0, 64, 127);
    // Two fresh engines given the same notes must match sample for sample. The second comparison,
    // after the note-offs, is the one a working sustain pedal would fail.
    EXPECT_EQ(plain.Render(512), sustained.Render(512));
    plain.Off(60);
    sustained.Off(60);
    EXPECT_EQ(plain.Render(512), sustained.Render(512));

    for (int controller : {123, 120, 127})
    {
        SCOPED_TRACE(controller);
        EngineRig rig;
        rig.On(60);
        rig.On(64);
        EXPECT_GT(Peak(rig.Render(2048)), 0.0f);
        rig.Send(0xB0, controller, 0);
        // Controller 120 leaves the notes sounding; 123 and 127 must end them.
        if (controller < 123)
        {
            EXPECT_GT(Peak(rig.Render(256)), 0.0f);
            continue;
        }
        // Read before the next Render: the message itself has to clear the voices, with no
        // release.
        for (const JX10Voice& v : rig.engine.voices)
        {
            EXPECT_EQ(v.env, 0.0f);
            EXPECT_EQ(v.note, 0);
        }
        EXPECT_EQ(Peak(rig.Render(256)), 0.0f);
    }
}

TEST(JX10EngineTest, ABlockWithOnlyControllersRendersSilenceAndLeavesTheVoices)
{
    EngineRig rig;
    rig.Send(0xB0, 1, 100);
    rig.Send(0xB0, 74, 50);
    rig.Send(0xD0, 90, 0);
    rig.Send(0xE3, 0, 100);
    EXPECT_EQ(rig.Render(), std::vector<float>(256, 0.0f));
    for (const JX10Voice& v : rig.engine.voices)
    {
        EXPECT_EQ(v.env, 0.0f);
        EXPECT_EQ(v.dp, 1.0f);
        EXPECT_EQ(v.period, 0.0f);
    }
    EXPECT_FLOAT_EQ(rig.engine.modwhl, 100.0f * 100.0f * 0.000005f);
    EXPECT_FLOAT_EQ(rig.engine.press, 90.0f * 90.0f * 0.00001f);
    // Channel 3 of the message is stored at index 4. The value is 100 × 128 = 12800, which is 4608
    // above the centre, so the factor is about 0.937: a shorter period and a higher pitch. Channel
    // 0, at index 1, stays at exactly 1.
    EXPECT_FLOAT_EQ(rig.engine.bend[4], 1.0f / std::exp((100.0f * 128.0f - 8192.0f) * 0.000014102f));
    EXPECT_EQ(rig.engine.bend[1], 1.0f);
}

TEST(JX10EngineTest, ValueTextsFollowTheirFormats)
{
    // The spaces are part of the expected texts, since the comparison is exact.
    struct Case
    {
        int index;
        float value;
        const char* text;
    } cases[] = {
        {10, 0.02f, "   OFF  "},    {10, 0.75f, "50"},     {20, 0.3f, "PWM  40"},
        {20, 0.75f, "     50"},     {0, 1.0f, "  50:50"},  {0, 0.0f, " 100: 0"},
        {3, 0.29f, "P-LEGATO"},     {3, 0.0f, "POLY    "}, {3, 1.0f, "M-GLIDE "},
        {3, 0.43f, "P-GLIDE "},     {1, 0.5f, "0"},        {1, 0.25f, "-12"},
        {2, 0.5f, "0.0"},           {22, 0.5f, "0"},       {22, 0.0f, "-2"},
        {8, 0.75f, "50.0"},         {23, 0.5f, "0.0"},     {6, 0.3f, "30.0"},
        {19, 4.0f / 7.0f, "1.000"}, {17, 0.35f, "35"},     {5, 0.5f, "0.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(JX10Engine::FormatValue(c.index, c.value), c.text) << c.index << " at " << c.value;
    // Every value must fit eight characters, tried at an uneven number that yields many decimals.
    for (int i = 0; i < JX10Engine::kValues; ++i)
        EXPECT_LE(JX10Engine::FormatValue(i, 0.123f).size(), 8u);
}

} // namespace

} // namespace ambrin
