/*
 * Drives the frame-to-MIDI renderer through sequences of note frames and compares the exact bytes
 * that come out. The main test walks a table in which a case holds settings and a list of calls.
 * The calls of a case share one caller, so channel assignments, sounding notes and the knob cache
 * carry over and the order of calls matters. Expected strings are hex bytes whose low status
 * nibble is the channel minus one, so E1 is a bend on channel 2. Further tests cover the sample
 * offset given to slots, the removal of ended notes from the map, and allocation in steady
 * rendering.
 */
#include "midi/FrameToMidi.h"

#include "tests/midi/MidiFixtures.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <optional>

namespace ambrin {

namespace {

using ambrin::test::FrameBuilder;
using ambrin::test::Hex;
using ambrin::test::MidiCaller;
using ambrin::test::RenderSettings;
using ambrin::test::TestSlot;
using ambrin::test::Voice;

// The pitch is absolute, so bend is added to the note number: On(1, 60, 0.5f) has pitch 60.5 and
// the rendered bend comes from that half semitone. The default strike of 100 is the 64 that ends
// most expected note ons.
Voice On(std::int32_t id, std::int32_t note, float bend = 0.0f, float strike = 100.0f)
{
    return {id, note, static_cast<float>(note) + bend, strike};
}

// A knob setting for the first knob of a case. The number is the MIDI controller number, so 7 at
// value 0.5 is expected as B0 07 40.
struct KnobSpec
{
    // Numbers 0, -7, 128 and 1000 all appear in the table as inactive. Changing from 7 to 0 is how
    // a case switches a knob off, which with a cache sends a final B0 07 00 in the multi-channel
    // form.
    int number = 0;
    float value = 0.0f;
    // A per-note knob goes out on the channels of the sounding notes (B1, B2) instead of on
    // channel 1 (B0).
    bool perNote = false;
};

// One render call: the notes held in that frame and the bytes it must give. A note that is missing
// from the next call's list has ended, so an empty list is how a case releases everything.
struct Call
{
    std::vector<Voice> voices;
    const char* expect;
    // An empty optional leaves the previous knob in force and does not clear it. A step without a
    // knob can therefore show whether an unchanged value is sent again.
    std::optional<KnobSpec> knob = {}; // knob 1 from this call on
};

// One row of the table. Rows use designated initialisers, which must follow the order of
// declaration, so moving a field here breaks rows that name it out of order.
struct FrameCase
{
    const char* name;
    // In the multi-channel form notes take channels 2 to 9, and a ninth held note gets none, even
    // after the others end. In the legacy form all notes share legacyChannel.
    MidiForm form = MidiForm::MultiChannel;
    // Semitones for a full bend either way. The bend is a 14-bit number, low seven bits first,
    // with its centre at 8192 (00 40). Half a semitone at range 2 is a quarter of the upper half,
    // 8192 + 2048 = 10240, sent as 00 50. One semitone at range 12 is about 8874.6, which rounds
    // to 8875, sent as 2B 45. Bends beyond the range clamp to 16383 (7F 7F) and 1 (01 00).
    int bendRange = 48;
    // In the table, mode 1 with a pressure slot gives channel pressure (D status) and mode 2 gives
    // polyphonic aftertouch (A status), which also carries the note number.
    int pressureMode = 0;
    // Counted from 1, so 5 is expected as status nibble 4. At 0 no note is mapped, and 17 is sent
    // on channel 16.
    int legacyChannel = 1;
    // When empty, the note's strike gives the velocity, clamped to 1..127: 0 becomes 1, 99.5
    // becomes 100 and 300 becomes 127. A slot value of 0 also becomes 1, because MIDI reads a note
    // on with velocity 0 as a note off.
    std::optional<TestSlot> velocity = {};
    std::optional<TestSlot> pressure = {};
    std::optional<TestSlot> brightness = {};
    // Added to the note's own bend in semitones. A value of 1 at range 2 moves the bend halfway
    // up, to 12288, sent as 00 60.
    std::optional<TestSlot> pitch = {};
    // The cache is what lets an unchanged knob stay silent and a knob that is switched off be
    // reset. Without it the active knob is sent in each call.
    bool useCache = true;
    std::vector<Call> calls;
};

// Takes the slot by value, so a table row can alter a temporary in place. The pressure row uses
// type 255 to show that the type decides whether pressure is sent, although the slot still holds
// 0.5.
TestSlot WithType(TestSlot s, std::int32_t type)
{
    s.type = type;
    return s;
}

// Sets first apart from the slot's fixed value: the brightness row has value 0.5 and first 0, and
// expects no controller 74.
TestSlot WithFirst(TestSlot s, float first)
{
    s.first = first;
    return s;
}

// Used both as a slot value and as a pitch. Neither may reach the bytes as garbage: the bend stays
// at the centre and the pressure becomes 1.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// Each call's expected bytes, in order; "" for a call that sends nothing.
const FrameCase kCases[] = {
    {.name = "multi-channel note held on pitch at range 48",
     .calls = {{{On(1, 60)}, "E1 00 40 91 3C 64"},
               {{On(1, 60)}, "E1 00 40"},
               {{On(1, 60)}, "E1 00 40"},
               {{}, "E1 00 40 81 3C 00"}}},
    {.name = "MPE channel pressure comes before the note on",
     .form = MidiForm::Mpe,
     .pressureMode = 1,
     .pressure = TestSlot::Fixed(0.5f),
     .calls = {{{On(1, 60)}, "E1 00 40 D1 00 D1 40 91 3C 64"},
               {{On(1, 60)}, "E1 00 40 D1 40"},
               {{}, "D1 00 E1 00 40 81 3C 00"}}},
    {.name = "multi-channel pressure follows the note on",
     .pressureMode = 1,
     .pressure = TestSlot::Fixed(0.5f),
     .calls = {{{On(1, 60)}, "E1 00 40 91 3C 64 D1 00 D1 40"}, {{}, "E1 00 40 81 3C 00"}}},
    {.name = "MPE polyphonic aftertouch",
     .form = MidiForm::Mpe,
     .pressureMode = 2,
     .pressure = TestSlot::Fixed(1.0f),
     .calls = {{{On(1, 60)}, "E1 00 40 A1 3C 7F 91 3C 64"}, {{}, "E1 00 40 81 3C 00"}}},
    {.name = "pressure slot of type none sends no pressure",
     .form = MidiForm::Mpe,
     .pressureMode = 1,
     .pressure = WithType(TestSlot::Fixed(0.5f), 255),
     .calls = {{{On(1, 60)}, "E1 00 40 91 3C 64"}, {{}, "D1 00 E1 00 40 81 3C 00"}}},
    {.name = "nine notes: eight channels, the ninth never sounds",
     .calls = {{{On(1, 60), On(2, 61), On(3, 62), On(4, 63), On(5, 64), On(6, 65), On(7, 66), On(8, 67), On(9, 68)},
                "E1 00 40 91 3C 64 E2 00 40 92 3D 64 E3 00 40 93 3E 64 E4 00 40 94 3F 64 "
                "E5 00 40 95 40 64 E6 00 40 96 41 64 E7 00 40 97 42 64 E8 00 40 98 43 64"},
               {{On(2, 61), On(3, 62), On(4, 63), On(5, 64), On(6, 65), On(7, 66), On(8, 67), On(9, 68)},
                "E1 00 40 81 3C 00 E2 00 40 E3 00 40 E4 00 40 E5 00 40 E6 00 40 E7 00 40 "
                "E8 00 40"},
               {{On(9, 68)},
                "E2 00 40 82 3D 00 E3 00 40 83 3E 00 E4 00 40 84 3F 00 E5 00 40 85 40 00 "
                "E6 00 40 86 41 00 E7 00 40 87 42 00 E8 00 40 88 43 00"},
               {{}, ""}}},
    {.name = "a note starting as another ends takes the freed channel after its note off",
     .calls = {{{On(1, 60), On(2, 62)}, "E1 00 40 91 3C 64 E2 00 40 92 3E 64"},
               {{On(2, 62), On(3, 64)}, "E1 00 40 81 3C 00 E2 00 40 E1 00 40 91 40 64"}}},
    {.name = "a re-struck note ends and starts again",
     .calls = {{{On(1, 60)}, "E1 00 40 91 3C 64"}, {{On(10001, 60)}, "E1 00 40 81 3C 00 E1 00 40 91 3C 64"}}},
    {.name = "bends of 60 semitones clamp at range 48",
     .calls = {{{On(1, 60, 60.0f)}, "E1 7F 7F 91 3C 64"}, {{On(1, 60, -60.0f)}, "E1 01 00"}}},
    {.name = "range 0 always sends the centre",
     .bendRange = 0,
     .calls = {{{On(1, 60, 5.0f)}, "E1 00 40 91 3C 64"}, {{On(1, 60, -60.0f)}, "E1 00 40"}}},
    {.name = "half a semitone at range 2", .bendRange = 2, .calls = {{{On(1, 60, 0.5f)}, "E1 00 50 91 3C 64"}}},
    {.name = "one semitone at range 12 rounds to nearest",
     .bendRange = 12,
     .calls = {{{On(1, 60, 1.0f)}, "E1 2B 45 91 3C 64"}}},
    {.name = "legacy: two notes hold the channel's bend at the centre, one note bends",
     .form = MidiForm::Legacy,
     .bendRange = 2,
     .legacyChannel = 5,
     .calls = {{{On(1, 60, 0.5f), On(2, 64, 0.5f)}, "E4 00 40 E4 00 40 94 3C 64 94 40 64"},
               {{On(1, 60, 0.5f), On(2, 64, 0.5f)}, "E4 00 40 E4 00 40"},
               {{On(2, 64, 0.5f)}, "E4 00 40 84 3C 00 E4 00 50"},
               {{}, "E4 00 40 84 40 00"}}},
    {.name = "legacy at range 0: no bends while two notes sound",
     .form = MidiForm::Legacy,
     .bendRange = 0,
     .calls = {{{On(1, 60, 3.0f), On(2, 64)}, "90 3C 64 90 40 64"}, {{On(1, 60, 3.0f)}, "E0 00 40 80 40 00 E0 00 40"}}},
    {.name = "global knob with a cache: sent on change, reset when switched off",
     .calls = {{{}, "B0 07 40", KnobSpec{7, 0.5f}},
               {{}, ""},
               {{}, "B0 07 7F", KnobSpec{7, 1.0f}},
               {{}, "B0 07 00", KnobSpec{0, 1.0f}},
               {{}, ""}}},
    {.name = "legacy channel 12: knob de-duplicated but never reset",
     .form = MidiForm::Legacy,
     .legacyChannel = 12,
     .calls = {{{}, "BB 07 40", KnobSpec{7, 0.5f}}, {{}, ""}, {{}, "", KnobSpec{0, 0.5f}}}},
    {.name = "without a cache every active knob sends every call, nothing is reset",
     .useCache = false,
     .calls = {{{}, "B0 07 40", KnobSpec{7, 0.5f}}, {{}, "B0 07 40"}, {{}, "", KnobSpec{0, 0.5f}}}},
    {.name = "per-note knob: one controller per note channel, reset when its note ends",
     .calls = {{{On(1, 60), On(2, 62)},
                "B1 0B 40 E1 00 40 91 3C 64 B2 0B 40 E2 00 40 92 3E 64",
                KnobSpec{11, 0.5f, true}},
               {{On(2, 62)}, "E1 00 40 81 3C 00 E2 00 40 B1 0B 00"}}},
    {.name = "knob numbers above 127 are inactive",
     .calls = {{{}, "", KnobSpec{128, 0.5f}},
               {{}, "", KnobSpec{-7, 0.5f}},
               {{On(1, 60)}, "E1 00 40 91 3C 64", KnobSpec{1000, 0.5f, true}}}},
    {.name = "MPE brightness with first value 0 sends no controller 74",
     .form = MidiForm::Mpe,
     .brightness = WithFirst(TestSlot::Fixed(0.5f), 0.0f),
     .calls = {{{On(1, 60)}, "E1 00 40 91 3C 64"}}},
    {.name = "MPE brightness",
     .form = MidiForm::Mpe,
     .brightness = TestSlot::Fixed(0.5f),
     .calls = {{{On(1, 60)}, "E1 00 40 B1 4A 40 91 3C 64"}, {{On(1, 60)}, "E1 00 40 B1 4A 40"}}},
    {.name = "brightness is MPE only",
     .brightness = TestSlot::Fixed(0.5f),
     .calls = {{{On(1, 60)}, "E1 00 40 91 3C 64"}}},
    {.name = "a failing pitch slot lowers the note a semitone",
     .pitch = TestSlot::Failing(),
     .calls = {{{On(1, 60)}, "E1 55 3E 91 3C 64"}}},
    {.name = "pitch slot offsets the bend",
     .bendRange = 2,
     .pitch = TestSlot::Fixed(1.0f),
     .calls = {{{On(1, 60)}, "E1 00 60 91 3C 64"}}},
    {.name = "velocity slot at 0 gives velocity 1",
     .velocity = TestSlot::Fixed(0.0f),
     .calls = {{{On(1, 60)}, "E1 00 40 91 3C 01"}}},
    {.name = "strike fallback clamps to 1..127",
     .calls = {{{On(1, 60, 0.0f, 0.0f), On(2, 62, 0.0f, 300.0f), On(3, 64, 0.0f, 99.5f)},
                "E1 00 40 91 3C 01 E2 00 40 92 3E 7F E3 00 40 93 40 64"}}},
    {.name = "note numbers outside 0..127 never sound",
     .calls = {{{Voice{1, 128, 128.0f}, Voice{2, -1, -1.0f}, Voice{3, 200, 200.0f}}, ""}, {{}, ""}}},
    {.name = "legacy channel 0 maps nothing",
     .form = MidiForm::Legacy,
     .bendRange = 2,
     .legacyChannel = 0,
     .calls = {{{On(1, 60), On(2, 64)}, ""}, {{On(1, 60)}, ""}, {{}, ""}}},
    {.name = "legacy channel above 16 sends on channel 16",
     .form = MidiForm::Legacy,
     .legacyChannel = 17,
     .calls = {{{On(1, 60)}, "EF 00 40 9F 3C 64"}, {{}, "EF 00 40 8F 3C 00"}}},
    {.name = "a NaN pitch bends nothing, a NaN pressure reads as the lowest",
     .pressureMode = 1,
     .pressure = TestSlot::Fixed(kNaN),
     .calls = {{{Voice{1, 60, kNaN}}, "E1 00 40 91 3C 64 D1 00 D1 01"}}},
};

// Renders the calls of a row in order with one caller and one settings object, checking the bytes
// after each call.
TEST(FrameToMidi, FrameSequencesGiveTheirBytes)
{
    for (const FrameCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Made anew for each row, so that notes still held at the end of one row cannot take
        // channels in the next.
        MidiCaller caller;
        FrameBuilder frames;
        // Declared outside the step loop because the settings keep a pointer to it between calls.
        TestSlot knobSlot;
        RenderSettings s;
        s.form = c.form;
        s.bendRange = c.bendRange;
        s.pressureMode = c.pressureMode;
        s.legacyChannel = c.legacyChannel;
        // The settings take plain pointers into the static table, with null for a slot the row
        // leaves out.
        s.velocity = c.velocity ? &*c.velocity : nullptr;
        s.pressure = c.pressure ? &*c.pressure : nullptr;
        s.brightness = c.brightness ? &*c.brightness : nullptr;
        s.pitch = c.pitch ? &*c.pitch : nullptr;
        s.useCache = c.useCache;
        int call = 0;
        for (const Call& step : c.calls)
        {
            SCOPED_TRACE("call " + std::to_string(++call));
            if (step.knob)
            {
                // Assigns into the same object, so the address stored in the settings stays valid
                // while the value changes.
                knobSlot =
                    step.knob->perNote ? TestSlot::PerNoteFixed(step.knob->value) : TestSlot::Fixed(step.knob->value);
                s.knobs[0] = {step.knob->number, &knobSlot};
            }
            const juce::MidiBuffer& out = caller.Render(frames.Next(step.voices), s);
            EXPECT_EQ(Hex(out), step.expect);
            // All messages sit at the start of the block, so their order in the buffer alone puts
            // a note off before the note on that reuses its channel.
            for (const juce::MidiMessageMetadata m : out)
                EXPECT_EQ(m.samplePosition, 0);
        }
    }
}

// A slot is evaluated at the note's age in samples, which is (age - 1) * blockLength: age 5 with
// blocks of 128 gives 512. For an age of INT_MAX the product would not fit in an int, and the
// expected offset stays at INT_MAX.
TEST(FrameToMidi, SlotsSeeTheNotesSampleOffset)
{
    TestSlot pressure = TestSlot::Fixed(0.5f);
    RenderSettings s;
    // Pressure must be switched on, since the test reads the offset that the pressure slot last
    // saw.
    s.pressureMode = 1;
    s.pressure = &pressure;
    s.blockLength = 128;

    const struct
    {
        std::int32_t age;
        int offset;
    } ages[] = {{1, 0}, {2, 128}, {5, 512}, {INT_MAX, INT_MAX}};
    for (const auto& a : ages)
    {
        MidiCaller caller;
        FrameBuilder frames;
        TidewellFrame f = frames.Next({On(1, 60)});
        caller.Render(f, s); // maps the note
        // Reuses the same frame with only the age changed, so the second call sees the note as
        // held and not as new.
        f.notes[0].age = a.age;
        caller.Render(f, s);
        EXPECT_EQ(pressure.lastOffset, a.offset) << "age " << a.age;
    }
}

// The map holds one entry per mapped note, found by note id. The entry must go when the note ends,
// or its channel would stay taken.
TEST(FrameToMidi, EndedNotesLeaveTheMap)
{
    MidiCaller caller;
    FrameBuilder frames;
    RenderSettings s;
    caller.Render(frames.Next({On(1, 60), On(2, 62), On(3, 64)}), s);
    ASSERT_EQ(caller.map.size(), 3);
    // Channels in the map count from 1 and note channels begin at 2, so the second note is on
    // channel 3.
    EXPECT_EQ(caller.map.Find(2)->channel, 3);
    EXPECT_EQ(caller.map.Find(2)->note, 62);

    caller.Render(frames.Next({On(2, 62)}), s);
    ASSERT_EQ(caller.map.size(), 1);
    EXPECT_EQ(caller.map.Find(1), nullptr);
    caller.Render(frames.Next({}), s);
    EXPECT_TRUE(caller.map.empty());
}

// The benchmark's two loads after a warm-up.
TEST(FrameToMidi, SteadyRenderingAllocatesNothing)
{
    if (!ambrin::test::AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in this build";

    // Must outlive the cases below, which point at its settings.
    const ambrin::test::RendererLoads loads;
    const struct
    {
        const char* name;
        const RenderSettings* settings;
        int notes;
    } cases[] = {{"64 legacy notes", &loads.legacy64, 64}, {"8 MPE notes, 4 per-note knobs", &loads.mpe8, 8}};
    for (const auto& load : cases)
    {
        SCOPED_TRACE(load.name);
        MidiCaller caller;
        ambrin::test::SteadyNotes notes(load.notes, 30);
        for (int i = 0; i < 100; ++i)
            caller.Render(notes.Next(), *load.settings);

        // Created after the warm-up, so allocations made while the containers grow to their
        // working size are not counted.
        ambrin::test::AllocationCounter counter;
        std::size_t messages = 0;
        for (int i = 0; i < 1000; ++i)
            messages += static_cast<std::size_t>(caller.Render(notes.Next(), *load.settings).getNumEvents());
        EXPECT_EQ(counter.count(), 0);
        // Keeps the zero count from passing on idle rendering: with 64 notes the 1000 calls must
        // give more than 64000 messages.
        EXPECT_GT(messages, 1000u * static_cast<std::size_t>(load.notes));
    }
}

} // namespace

} // namespace ambrin
