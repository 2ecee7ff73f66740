/*
 * Checks two modules that show or offer MIDI without changing the audio passing through them, each
 * held in a rig with its own engine, audio block and panel area. MIDI reaches a module either as
 * raw messages through DeliverMidi or as voices given to Block, which the module's processor
 * renders to MIDI. The troubleshooter keeps the last values per channel, and the panel tests read
 * them back as curve sprites after DrawPanel. That state lasts as long as the rig, so tests that
 * need a zero start build a new one.
 */
#include "midi/MIDITroubleshootModule.h"
#include "midi/NetworkModule.h"

#include "render/CurveSprite.h"
#include "tests/midi/OutputModuleFixtures.h"
#include "ui/core/InputSnapshot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::Contains;
using ambrin::test::SpriteOf;
using ambrin::test::TextsOf;
using ambrin::test::Voice;
using Troubleshoot = ambrin::test::OutputRig<MIDITroubleshootModule>;
using Network = ambrin::test::OutputRig<NetworkModule>;

Voice On(std::int32_t id, std::int32_t note, float bend = 0.0f) { return {id, note, static_cast<float>(note) + bend}; }

// All events sit at sample 0, where the buffer keeps them in the order they were added; the cases
// with a note on followed by its release depend on that.
juce::MidiBuffer Midi(std::initializer_list<std::vector<juce::uint8>> messages)
{
    juce::MidiBuffer buffer;
    for (const auto& m : messages)
        buffer.addEvent(m.data(), static_cast<int>(m.size()), 0);
    return buffer;
}

// The curve entries of a sprite list, each with the colour in force.
std::vector<SpriteEntry> Curves(const std::vector<SpriteEntry>& sprites)
{
    std::vector<SpriteEntry> curves;
    for (const SpriteEntry& s : sprites)
        if (s.kind == 2)
            curves.push_back(s);
    return curves;
}

TEST(MIDITroubleshoot, DeliveredMidiSetsTheStateOfChannelsOneToEight)
{
    struct Expect
    {
        float note, velocity, bend, pressure, brightness;
    };
    struct Case
    {
        const char* name;
        juce::MidiBuffer midi;
        int slot;
        Expect expect;
    };
    // The 14-bit bend value comes low byte first and spans 48 semitones each way around 8192. The
    // highest value, 16383, falls just short at about 47.994, while 0 gives exactly -48.
    const float top = 48.0f * (16383.0f / 16384.0f * 2.0f - 1.0f);
    // The low digit of the status byte is the channel counted from zero, so 0x91 is channel 2 and
    // slot 1. A note on with velocity 0 clears both note and velocity, but a real note off keeps
    // its release velocity, here 33. Controller 7 must leave the state alone.
    const Case cases[] = {
        {"note on", Midi({{0x91, 52, 100}}), 1, {52, 100, 0, 0, 0}},
        {"note on, then note on with velocity 0", Midi({{0x91, 52, 100}, {0x91, 52, 0}}), 1, {0, 0, 0, 0, 0}},
        {"note on, then note off", Midi({{0x97, 64, 90}, {0x87, 64, 33}}), 7, {0, 33, 0, 0, 0}},
        {"centre bend", Midi({{0xE2, 0x00, 0x40}}), 2, {0, 0, 0, 0, 0}},
        {"full bend up", Midi({{0xE2, 0x7F, 0x7F}}), 2, {0, 0, top, 0, 0}},
        {"full bend down", Midi({{0xE2, 0x00, 0x00}}), 2, {0, 0, -48, 0, 0}},
        {"channel pressure and controller 74", Midi({{0xD0, 90}, {0xB0, 74, 64}, {0xB0, 7, 99}}), 0, {0, 0, 0, 90, 64}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Troubleshoot rig;
        juce::MidiBuffer midi = c.midi, none;
        rig.module.DeliverMidi(&rig.audio, nullptr, midi, none);
        const MIDITroubleshootModule& m = rig.module;
        for (int s = 0; s < MIDITroubleshootModule::kChannels; ++s)
        {
            const Expect e = s == c.slot ? c.expect : Expect{};
            EXPECT_EQ(m.note[s], e.note) << s;
            EXPECT_EQ(m.velocity[s], e.velocity) << s;
            EXPECT_FLOAT_EQ(m.bend[s], e.bend) << s;
            EXPECT_EQ(m.pressure[s], e.pressure) << s;
            EXPECT_EQ(m.brightness[s], e.brightness) << s;
        }
    }
}

TEST(MIDITroubleshoot, ChannelsNineToSixteenAndSystemMessagesChangeNothing)
{
    Troubleshoot rig;
    // If channels were wrapped into the eight slots, these would show: 0x98 as note 60 in slot 0,
    // 0xEF as a bend of -48 in slot 7 and 0xD9 as pressure 30 in slot 1.
    juce::MidiBuffer midi = Midi({{0x98, 60, 100}, {0xEF, 0, 0}, {0xF8}, {0xF0, 0x7E, 0xF7}, {0xD9, 30}}), none;
    rig.module.DeliverMidi(&rig.audio, nullptr, midi, none);
    for (int s = 0; s < MIDITroubleshootModule::kChannels; ++s)
    {
        EXPECT_EQ(rig.module.note[s], 0.0f);
        EXPECT_EQ(rig.module.bend[s], 0.0f);
        EXPECT_EQ(rig.module.pressure[s], 0.0f);
    }
}

TEST(MIDITroubleshoot, ShowsTheRenderedNotesOfTheMpeFormOnTheirChannels)
{
    Troubleshoot rig;
    rig.module.aftertouchSelector.Select(0);
    std::vector<Voice> voices;
    for (int i = 0; i < 8; ++i)
        voices.push_back(On(i + 1, 50 + i));
    rig.Block(voices);
    EXPECT_EQ(rig.module.note[0], 0.0f); // channel 1 carries no note in the MPE form
    for (int s = 1; s < MIDITroubleshootModule::kChannels; ++s)
        EXPECT_EQ(rig.module.note[s], 50.0f + static_cast<float>(s - 1)) << s;
    // The eighth note plays on channel 9, which is not shown.
    EXPECT_NE(ambrin::test::Hex(rig.module.processor->output).find("98 39"), std::string::npos);

    rig.Block({});
    for (int s = 0; s < MIDITroubleshootModule::kChannels; ++s)
        EXPECT_EQ(rig.module.note[s], 0.0f) << s;
}

TEST(MIDITroubleshoot, PanelDrawsAnOutlinePerSoundingChannelBesideTheNarrowedSelectors)
{
    Troubleshoot rig;
    MIDITroubleshootModule& m = rig.module;
    juce::MidiBuffer midi = Midi({{0x92, 52, 100}, {0xD2, 64}, {0xB2, 74, 32}, {0x95, 64, 40}, {0xE5, 0x00, 0x48}}),
                     none;
    rig.module.DeliverMidi(&rig.audio, nullptr, midi, none);

    const SpriteEntry area = rig.panelArea;
    const std::vector<SpriteEntry>& sprites = rig.DrawPanel();

    // The selector column of a 9-unit panel, inside the left 0.4 of the area.
    const SpriteEntry* format = SpriteOf(sprites, m.formatTexture);
    ASSERT_NE(format, nullptr);
    EXPECT_FLOAT_EQ(format->x, 100 + 0.5f * 160);
    EXPECT_FLOAT_EQ(format->w, 0.25f * 160);

    const std::vector<SpriteEntry> curves = Curves(sprites);
    // Channel 6 was sent no pressure, yet it still gets a pressure outline, with radius 0.
    ASSERT_EQ(curves.size(), 4u); // velocity of channels 3 and 6, then their pressure
    struct Outline
    {
        float centreX, centreY, radiusY;
        std::uint32_t colour;
        float thickness;
    };
    // 0x48 * 128 is 9216, which gives 48 * 0.125 = 6 semitones, so channel 6 sounds at 70.
    const float bend6 = 48.0f * (static_cast<float>(0x48 * 128) / 16384.0f * 2.0f - 1.0f);
    // The 24 semitones from note 40 cover the right three quarters of the panel, and 1/48 moves a
    // centre to the middle of its semitone: note 52 gives 0.5208 * 0.75 + 0.25 = 0.6406. Pitch 70
    // gives about 1.203, past the right edge, and is not clamped. Brightness 32 raises the centre
    // from 0.57 to 0.51; the radius is velocity or pressure over 1280.
    const Outline expected[] = {
        {(0.5f + 1.0f / 48.0f) * 0.75f + 0.25f, 0.57f - 0.24f * 32 / 128, 100.0f / 1280, 0xffffffff, 0.005f},
        {((64 + bend6 - 40) / 24 + 1.0f / 48.0f) * 0.75f + 0.25f, 0.57f, 40.0f / 1280, 0xffffffff, 0.005f},
        {(0.5f + 1.0f / 48.0f) * 0.75f + 0.25f, 0.57f - 0.24f * 32 / 128, 64.0f / 1280, 0xff000080, 0.015f},
        {((64 + bend6 - 40) / 24 + 1.0f / 48.0f) * 0.75f + 0.25f, 0.57f, 0.0f, 0xff000080, 0.015f},
    };
    const float displayHeight = static_cast<float>(rig.main.displayHeight);
    for (std::size_t k = 0; k < curves.size(); ++k)
    {
        SCOPED_TRACE(k);
        const CurveSpriteData data = ReadCurveSprite(curves[k]);
        ASSERT_EQ(data.count, 16);
        EXPECT_EQ(curves[k].colour, expected[k].colour);
        EXPECT_FLOAT_EQ(data.thickness, expected[k].thickness * area.h / displayHeight);
        // The 15 distinct points of the closed outline average to its centre.
        float sx = 0, sy = 0, top = 1e9f;
        // The sixteenth point repeats the first; counting it would pull the average towards that
        // point.
        for (int i = 0; i < 15; ++i)
        {
            sx += data.values[2 * i];
            sy += data.values[2 * i + 1];
            top = std::min(top, data.values[2 * i + 1]);
        }
        EXPECT_NEAR(sx / 15, expected[k].centreX, 1e-5);
        EXPECT_NEAR(sy / 15, expected[k].centreY, 1e-5);
        // The highest point lies 6 degrees off the vertical.
        EXPECT_NEAR(expected[k].centreY - top, expected[k].radiusY * std::cos(M_PI / 30), 1e-5);
        EXPECT_FLOAT_EQ(data.values[30], data.values[0]); // closed
    }
    // Each outline follows its frame: the whole panel area.
    for (std::size_t i = 1; i < sprites.size(); ++i)
        if (sprites[i].kind == 2)
        {
            EXPECT_EQ(sprites[i - 1].x, area.x);
            EXPECT_EQ(sprites[i - 1].w, area.w);
        }

    // Neither message touches the pressure of 64 sent earlier to channel 3, yet its pressure
    // outline has to vanish too: without a sounding note nothing is drawn.
    juce::MidiBuffer off = Midi({{0x82, 52, 0}, {0x85, 64, 0}});
    rig.module.DeliverMidi(&rig.audio, nullptr, off, none);
    EXPECT_TRUE(Curves(rig.DrawPanel()).empty());
}

TEST(MIDITroubleshoot, NamePlateShadesOneBoxPerSemitoneAndThePanelIsDarkAndWide)
{
    Troubleshoot rig;
    rig.module.DrawNamePlate("MIDI Troubleshooter");
    std::vector<float> xs;
    for (const rendertest::Command& c : rendertest::Decode(rig.module.namePlateTexture->GetLayer(kDepthLayer)))
        if (c.Is(DrawOp::FillShadedBox))
            xs.push_back(c.F(1));
    // The boxes start at 0.25 and step by 1/32, which is 0.75 / 24, the same pitch scale as the
    // outlines on the panel.
    ASSERT_EQ(xs.size(), 24u);
    EXPECT_FLOAT_EQ(xs.front(), 0.25f);
    EXPECT_FLOAT_EQ(xs.back(), 0.25f + 23.0f / 32.0f);
    EXPECT_TRUE(Contains(TextsOf(rig.module.namePlateTexture), "MIDI Troubleshooter"));

    const PanelStyle style = rig.module.GetPanelStyle();
    EXPECT_EQ(style.width, 9.0f);
    EXPECT_EQ(style.colour, 0xff202020u);
}

TEST(MIDIMonitorModules, AudioPassesUnchangedAndNothingReachesTheEnginesQueue)
{
    Troubleshoot troubleshoot;
    Network network;
    const auto run = [](auto& rig) {
        MonoBlock* block = rig.audio.ToMono();
        for (int i = 0; i < 256; ++i)
            block->samples[i] = 0.001f * static_cast<float>(i);
        rig.Block({On(1, 60)});
        EXPECT_FALSE(rig.module.processor->output.isEmpty()); // rendered all the same
        // The samples are compared exactly, since a module that only watches must not even rescale
        // them.
        for (int i = 0; i < 256; ++i)
            EXPECT_EQ(rig.audio.AsMono()->samples[i], 0.001f * static_cast<float>(i)) << i;
        EXPECT_EQ(rig.engine.midiQueue.Ready(), 0);
    };
    run(troubleshoot);
    run(network);
}

TEST(Network, OutputChoiceChangesNothingAndItsFormatWheelSwitchesTheForm)
{
    Network rig;
    NetworkModule& m = rig.module;
    const NetworkModule::OutputSelector& outputs = m.outputSelector;
    EXPECT_EQ(m.outputSelector.GetItemCount(), 4);
    EXPECT_EQ(m.outputSelector.GetItemName(0), "No Output");
    EXPECT_EQ(m.outputSelector.GetItemName(1), "LOCALHOST");
    EXPECT_FALSE(m.outputSelector.GetItemName(2).empty());
    EXPECT_FALSE(m.outputSelector.GetItemName(3).empty());
    EXPECT_EQ(m.outputSelector.GetItemName(4), "");
    EXPECT_EQ(m.outputSelector.GetItemName(-1), "");
    EXPECT_EQ(outputs.owner, &m);

    // The first block takes whatever is sent at the start, so that the silence after Select can be
    // put down to the choice itself.
    rig.Block();
    m.outputSelector.Select(1);
    EXPECT_EQ(m.outputSelector.GetCurrent(), 0);
    EXPECT_EQ(rig.Block(), "");

    m.networkFormatSelector.Select(0);
    EXPECT_EQ(m.formatSelector.GetCurrent(), 0); // one setting behind both wheels
    // A result of 0 from rfind with start 0 means that the text begins with this: after the change
    // of form, 0x78 goes out on all channels ahead of anything else.
    EXPECT_EQ(rig.Block().rfind(ambrin::test::OnAllChannels(0x78), 0), 0u);
    EXPECT_TRUE(m.processor->IsLegacy());
}

TEST(Network, PanelShowsTheOutputAndFormatWheelsOnly)
{
    Network rig;
    NetworkModule& m = rig.module;
    const std::vector<SpriteEntry>& sprites = rig.DrawPanel();

    const SpriteEntry* output = SpriteOf(sprites, m.outputTexture);
    const SpriteEntry* format = SpriteOf(sprites, m.networkFormatTexture);
    ASSERT_NE(output, nullptr);
    ASSERT_NE(format, nullptr);
    // The rows run from y 95 to 140 and from 155 to 200, so the two wheels do not overlap.
    for (auto [s, y] : {std::pair{output, 0.15f}, std::pair{format, 0.35f}})
    {
        EXPECT_FLOAT_EQ(s->x, 100 + 0.1f * 400);
        EXPECT_FLOAT_EQ(s->y, 50 + y * 300);
        EXPECT_FLOAT_EQ(s->w, 0.8f * 400);
        EXPECT_FLOAT_EQ(s->h, 0.15f * 300);
    }
    EXPECT_TRUE(Contains(TextsOf(m.outputTexture), "No Output"));
    EXPECT_TRUE(Contains(TextsOf(m.networkFormatTexture), "MIDI MPE"));
    // The troubleshooter's panel draws formatTexture; here networkFormatTexture stands for the
    // same setting, which must not appear twice.
    EXPECT_EQ(SpriteOf(sprites, m.formatTexture), nullptr);
    EXPECT_EQ(SpriteOf(sprites, m.slotTextures[2]), nullptr);
}

} // namespace

} // namespace ambrin
