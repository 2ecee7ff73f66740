/*
 * Checks the numbers that parameter cells produce, as runs of samples through EvaluateSlot and as
 * single values at a beat through ParameterSlot::Evaluate, and what IsPerNoteModulated says about
 * a cell's dependence on its note. In the table tests a setup function fills a fresh array of
 * cells, the loop evaluates cells[0], and the result is compared with the row's number.
 * EvaluateSlot's return value tells whether it has a value; on refusal the output must stay as it
 * was. The published transport and the shared source outlive a single test, so tests that depend
 * on them set them first.
 */
#include "engine/grid/SlotEvaluation.h"
#include "engine/core/NoteRecord.h"
#include "engine/core/TransportState.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace ambrin {

namespace {

// Cells of one case: cells[0] is evaluated, the others serve as children and sources.
using Cells = std::array<ParameterSlot, 4>;
using Setup = std::function<void(Cells&, NoteRecord&)>;

// A note of age 1 with strike 0, latest level 0 and latest brightness 0, flag clear.
NoteRecord QuietNote()
{
    NoteRecord note{};
    // Brightness yields nothing at age 0, so the cases start from age 1. Pair tables also pick
    // their entry by this number.
    note.age = 1;
    return note;
}

ParameterSlot Plain(float a)
{
    // The type keeps its default, which is the plain one. Such a cell gives a clamped to -1..1,
    // unless modA replaces it.
    ParameterSlot s;
    s.a = a;
    return s;
}

ParameterSlot OfType(std::int32_t type)
{
    // The other fields keep their defaults, and many expected values rest on them: a = 1, b = 0.5,
    // c = 1, d = 0.15, t1 = 0.25 s, t2 = 0.5 s and t3 = 1 s. Changing a default in ParameterSlot
    // therefore breaks cases that never mention the field.
    ParameterSlot s;
    s.type = type;
    return s;
}

// The wobble table used below: entry i holds i, so a value names the index that was read.
const std::vector<double>& IndexTable()
{
    // Built on the first call and never resized, so cells can keep the data() pointer without
    // owning the table.
    static const std::vector<double> table = [] {
        std::vector<double> t(kWobbleTableSize);
        for (int i = 0; i < kWobbleTableSize; ++i)
            t[static_cast<std::size_t>(i)] = i;
        return t;
    }();
    return table;
}

ModulationSource& SharedSource()
{
    // One object serves all source cases and outlives the cells that point at it. Its output level
    // carries over between cases, so it has to be set before a source is evaluated.
    static ModulationSource source;
    return source;
}

// The entry is the note's age modulo the length: with three pairs, age 4 reads entry 1 and age 5
// reads entry 2.
const SlotValuePair kPairs[] = {{0.1f, 0.2f}, {0.3f, 0.4f}, {0.5f, 0.6f}};

// A sample position and the value due there. Position divided by the case's rate is the time in
// seconds, so 6000 at 48000 is 0.125 s.
struct Probe
{
    int sampleIndex;
    float expected;
};

struct PerNoteCase
{
    std::string name;
    // Takes the cells by reference because it stores pointers from one cell to another. If the
    // array were copied after setup, those pointers would still lead into the old one.
    Setup setup;
    // When false, EvaluateSlot gets a null note, although setup still receives a record to fill.
    bool withNote;
    float rate;
    float beat;
    std::vector<Probe> probes;
    // False means that EvaluateSlot must return false and leave the output alone; the row's
    // expected number is then not used.
    bool written = true;
};

TEST(SlotEvaluation, PerNoteValuesOfEveryType)
{
    // A plain cell evaluates its child at the published beat clock, so a state left by another
    // test could change results here.
    publishedTransport.Store(TransportState{});
    // The default ramp goes from a to b in 0.25 s, to c at 0.5 s and to d at 1 s, then stays at d.
    // Sample 36000 is 0.75 s, halfway from 1 to 0.15, hence 0.575.
    const float defaultsRamp[] = {1.0f, 0.75f, 0.5f, 0.75f, 1.0f, 0.575f, 0.15f, 0.15f};
    const int rampSamples[] = {0, 6000, 12000, 18000, 24000, 36000, 48000, 60000};
    std::vector<Probe> rampProbes;
    for (int i = 0; i < 8; ++i)
        rampProbes.push_back({rampSamples[i], defaultsRamp[i]});

    // Ramps and envelopes need just the sample index and the rate, so their rows pass no note.
    // Types that read the note record refuse without one.
    const std::vector<PerNoteCase> cases = {
        {"plain a above 1 clamps", [](Cells& c, NoteRecord&) { c[0] = Plain(1.7f); }, false, 48000, 0, {{0, 1.0f}}},
        {"plain a below -1 clamps", [](Cells& c, NoteRecord&) { c[0] = Plain(-3.0f); }, false, 48000, 0, {{0, -1.0f}}},
        {"strike within b..c",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::Strike);
             c[0].b = 0.2f;
             c[0].c = 0.8f;
             // The level is scaled by 2 / 127 before it spans b..c: 63.5 gives 1, so the result is
             // 0.2 + 1 * 0.6 = 0.8.
             n.startLevel = 63.5f;
         },
         true,
         48000,
         0,
         {{0, 0.8f}}},
        {"strike clamps at 1",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::Strike);
             c[0].b = 0.2f;
             c[0].c = 0.8f;
             // The scaled level is 2 here, so 0.2 + 2 * 0.6 = 1.4 is cut to 1.
             n.startLevel = 127.0f;
         },
         true,
         48000,
         0,
         {{0, 1.0f}}},
        {"pressure of 0 counts as 1",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Pressure);
             // No level was appended, so the latest one is 0. It is raised to 1, and with b = 0
             // and c = 1 the result is 2 * 1 / 127.
             c[0].b = 0.0f;
         },
         true,
         48000,
         0,
         {{0, 2.0f / 127.0f}}},
        {"pressure reads the latest level",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::Pressure);
             c[0].b = 0.0f;
             n.levelRing.Append(10.0f);
             // Two entries show that the newest wins: 2 * 31.75 / 127 = 0.5, while the older 10
             // would give about 0.157.
             n.levelRing.Append(31.75f);
         },
         true,
         48000,
         0,
         {{0, 0.5f}}},
        {"brightness at age 1 uses the latest entry",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::Brightness);
             c[0].b = 0.0f;
             // The ring ends with 0.25. At age 1 just that entry counts, and doubling it gives
             // 0.5.
             for (int k = 1; k <= 25; ++k)
                 n.brightnessRing.Append(0.01f * k);
         },
         true,
         48000,
         0,
         {{0, 0.5f}}},
        {"brightness at age 40 uses the 19 latest",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::Brightness);
             c[0].b = 0.0f;
             for (int k = 1; k <= 25; ++k)
                 n.brightnessRing.Append(0.01f * k);
             // The average now covers the 19 newest entries, 0.07 to 0.25. Their mean is 0.16,
             // doubled to 0.32; averaging all 25 entries would give 0.26 instead.
             n.age = 40;
         },
         true,
         48000,
         0,
         {{0, 0.32f}}},
        {"brightness of a note of age 0",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::Brightness);
             // At age 0 there are no entries to average, so the cell refuses even though a note is
             // present.
             n.age = 0;
         },
         true,
         48000,
         0,
         {{0, 0}},
         false},
        {"half level", [](Cells& c, NoteRecord&) { c[0] = OfType(SlotType::HalfLevel); }, true, 48000, 0, {{0, 0.5f}}},
        {"per-note type without a note",
         [](Cells& c, NoteRecord&) { c[0] = OfType(SlotType::HalfLevel); },
         false,
         48000,
         0,
         {{0, 0}},
         false},
        {"flag clear", [](Cells& c, NoteRecord&) { c[0] = OfType(SlotType::NoteFlag); }, true, 48000, 0, {{0, 1.0f}}},
        {"flag set",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::NoteFlag);
             // The output is the reverse of the flag: 1 while it is clear, 0 once it is set.
             n.flag = 1;
         },
         true,
         48000,
         0,
         {{0, 0.0f}}},
        {"ramp with the default inputs at 48 kHz", [](Cells& c, NoteRecord&) { c[0] = OfType(SlotType::Ramp); }, false,
         48000, 0, rampProbes},
        {"ramp with a zero-length first segment steps to b",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Ramp);
             // With T1 at sample 0 the first segment has no length to divide by, so sample 0
             // already reads b. Sample 250 is halfway to T2 = 500, giving 0.75.
             c[0].t1 = 0.0f;
         },
         false,
         1000,
         0,
         {{0, 0.5f}, {250, 0.75f}, {500, 1.0f}}},
        {"ramp whose t2 lies before t1 skips the middle segment",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Ramp);
             c[0].t1 = 0.2f;
             // T1, T2 and T3 are samples 200, 100 and 300. Sample 150 is still in the first
             // segment: 1 - 0.5 * 150 / 200 = 0.625. Sample 250 is in the last one, which is
             // measured from T2 and not from T1: 1 - 0.85 * 150 / 200 = 0.3625.
             c[0].t2 = 0.1f;
             c[0].t3 = 0.3f;
         },
         false,
         1000,
         0,
         {{150, 0.625f}, {250, 0.3625f}, {301, 0.15f}}},
        {"ramp with b replaced by a child",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Ramp);
             c[1] = Plain(0.2f);
             // Sample 12000 is exactly T1, where the ramp equals b, so the child's 0.2 shows up
             // unmixed.
             c[0].modB = &c[1];
         },
         false,
         48000,
         0,
         {{12000, 0.2f}}},
        {"ramp ignores an absent child",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Ramp);
             // A child of this type is treated as if the pointer were null, so b stays 0.5 and the
             // child's a of 0.2 is not used.
             c[1] = OfType(SlotType::Absent);
             c[1].a = 0.2f;
             c[0].modB = &c[1];
         },
         false,
         48000,
         0,
         {{12000, 0.5f}}},
        {"envelope from a to b, then decaying to c",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Envelope);
             c[0].t1 = 0.1f;
             c[0].t2 = 0.3f;
             // Segments are geometric, not linear. Halfway to T1 the value is sqrt(1 * 0.5) =
             // 0.70711, and halfway from T1 to T2 it is sqrt(0.5 * 0.1) = 0.22361.
             c[0].c = 0.1f;
         },
         false,
         1000,
         0,
         {{0, 1.0f}, {50, 0.70711f}, {100, 0.5f}, {200, 0.22361f}, {300, 0.1f}, {900, 0.1f}}},
        {"envelope with t1 = t2 is c from the sample after T1",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::EnvelopeByTime);
             c[0].t1 = 0.1f;
             // T1 itself still belongs to the first segment and reads b = 0.5. The second segment
             // has zero length, so sample 101 goes straight to c.
             c[0].t2 = 0.1f;
             c[0].c = 0.2f;
         },
         false,
         1000,
         0,
         {{50, 0.70711f}, {100, 0.5f}, {101, 0.2f}}},
        {"envelope whose t2 lies before t1 is c after T1",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Envelope);
             c[0].t1 = 0.2f;
             // The first segment runs its full length although T2 has passed: sample 150 of 200
             // gives 0.5 to the power 0.75 = 0.59460. From sample 201 on the value is c.
             c[0].t2 = 0.1f;
             c[0].c = 0.3f;
         },
         false,
         1000,
         0,
         {{150, 0.59460f}, {200, 0.5f}, {201, 0.3f}}},
        {"envelope start is its own a, not modA",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Envelope);
             c[0].a = 0.001f; // clamped to 0.01
             c[1] = Plain(0.9f);
             // If modA were read, the start would be 0.9 and not 0.01.
             c[0].modA = &c[1];
         },
         false,
         1000,
         0,
         {{0, 0.01f}}},
        {"mux",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Mux);
             // The result is the mean of both inputs, each clamped first: (0.4 + 0) / 2 = 0.2.
             c[0].a = 0.4f;
             c[0].b = -1.0f; // clamped to 0
         },
         false,
         48000,
         0,
         {{0, 0.2f}}},
        {"a child that yields nothing counts as 0",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Mux);
             // A held cell refuses to give a value, so the mean is (0 + 0.5) / 2 = 0.25. The
             // parent itself still succeeds.
             c[1] = OfType(SlotType::Held);
             c[0].modA = &c[1];
         },
         false,
         48000,
         0,
         {{0, 0.25f}}},
        {"invert",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Invert);
             c[0].b = 0.3f;
         },
         false,
         48000,
         0,
         {{0, 0.7f}}},
        {"sine at beat 8 uses the beat argument",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Sine);
             // With a = 0 one cycle lasts 16 beats, so beat 8 is its peak. Beat 0 would give 0,
             // which tells the argument apart from the published clock.
             c[0].a = 0.0f;
             c[0].b = 0.0f;
         },
         false,
         48000,
         8.0f,
         {{0, 1.0f}}},
        {"wobble per sample",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Wobble);
             c[0].wobbleTable = IndexTable().data();
             // c is the offset of the wobble; at 0 the output is the table entry itself.
             c[0].c = 0.0f;
         },
         false,
         48000,
         0.0f,
         {{0, 0.0f}}},
        {"pair table first",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::PairFirst);
             c[0].tableLength = 3;
             c[0].pairTable = kPairs;
             n.age = 4;
         },
         true,
         48000,
         0,
         {{0, 0.3f}}},
        {"pair table second",
         [](Cells& c, NoteRecord& n) {
             c[0] = OfType(SlotType::PairSecond);
             c[0].tableLength = 3;
             c[0].pairTable = kPairs;
             n.age = 5;
         },
         true,
         48000,
         0,
         {{0, 0.6f}}},
        {"pair table of length 0",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::PairFirst);
             // The length stays 0, so the cell must refuse before taking the age modulo the
             // length.
             c[0].pairTable = kPairs;
         },
         true,
         48000,
         0,
         {{0, 0}},
         false},
        {"held value", [](Cells& c, NoteRecord&) { c[0] = OfType(SlotType::Held); }, true, 48000, 0, {{0, 0}}, false},
        {"type without a rule", [](Cells& c, NoteRecord&) { c[0] = OfType(7); }, true, 48000, 0, {{0, 0}}, false},
        {"source level",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Source);
             c[0].sourceObject = &SharedSource();
             // Set while the case runs, not while the table is built, since the rows share this
             // one source.
             SharedSource().outputLevel = 0.3f;
         },
         false,
         48000,
         0,
         {{0, 0.3f}}},
        {"source inverted",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Source);
             c[0].sourceObject = &SharedSource();
             c[0].sourceMode = 1;
             SharedSource().outputLevel = 0.3f;
         },
         false,
         48000,
         0,
         {{0, 0.7f}}},
        {"source of another mode keeps its level",
         [](Cells& c, NoteRecord&) {
             c[0] = OfType(SlotType::Source);
             c[0].sourceObject = &SharedSource();
             c[0].sourceMode = 5;
             // Mode 5 does not alter the level, but the result is still limited to 1.
             SharedSource().outputLevel = 1.5f;
         },
         false,
         48000,
         0,
         {{0, 1.0f}}},
        {"cable evaluates as its source",
         [](Cells& c, NoteRecord&) {
             c[1] = OfType(SlotType::Ramp);
             c[0] = OfType(SlotType::Cable);
             // Differs from anything the target gives, so a cable that read its own a would be
             // noticed. The target is a default ramp, worth 0.75 at sample 6000.
             c[0].a = 0.1f;
             c[0].cableTarget = &c[1];
         },
         false,
         48000,
         0,
         {{6000, 0.75f}}},
        {"cable without a target",
         [](Cells& c, NoteRecord&) { c[0] = OfType(SlotType::Cable); },
         false,
         48000,
         0,
         {{0, 0}},
         false},
        {"plain cell with a per-note child",
         [](Cells& c, NoteRecord&) {
             c[1] = OfType(SlotType::HalfLevel);
             // The child is evaluated without the note, so it counts as 0 instead of 0.5 even
             // though this case passes a note.
             c[0].modA = &c[1];
         },
         true,
         48000,
         0,
         {{0, 0.0f}}},
    };

    for (const auto& tc : cases)
    {
        // Fresh cells and a fresh note per case keep pointers and levels of one row from reaching
        // the next.
        Cells cells;
        NoteRecord note = QuietNote();
        tc.setup(cells, note);
        for (const Probe& p : tc.probes)
        {
            // Lies outside the -1..1 range of the expected values, so an unwanted write shows up.
            float v = -99.0f;
            const bool wrote =
                EvaluateSlot(&cells[0], tc.withNote ? &note : nullptr, &v, 1, p.sampleIndex, tc.rate, tc.beat);
            EXPECT_EQ(wrote, tc.written) << tc.name << " at " << p.sampleIndex;
            if (tc.written)
                EXPECT_NEAR(v, p.expected, 1e-5) << tc.name << " at " << p.sampleIndex;
            else
                EXPECT_EQ(v, -99.0f) << tc.name << " wrote on refusal";
        }
    }
}

// Evaluate has no note and no sample position, so cells that depend on either give 0 here instead
// of refusing.
TEST(SlotEvaluation, SingleValuesOfEveryType)
{
    struct Case
    {
        std::string name;
        std::function<void(Cells&)> setup;
        float beat;
        float expected;
    };
    // Captures by value because the returned function is stored in the table and runs after this
    // call has ended.
    const auto shape = [](std::int32_t type, float a, float b, float c) {
        return [=](Cells& cells) {
            cells[0] = OfType(type);
            cells[0].a = a;
            cells[0].b = b;
            cells[0].c = c;
        };
    };
    const auto wobble = [](float b) {
        return [=](Cells& cells) {
            cells[0] = OfType(SlotType::Wobble);
            cells[0].wobbleTable = IndexTable().data();
            // b blends the three readings: 0 is slow, 0.5 middle and 1 fast. At 0.25 the result is
            // halfway between slow and middle, so entries 1 and 2 give 1.5.
            cells[0].b = b;
            cells[0].c = 0.0f;
        };
    };
    const auto source = [](int mode) {
        return [=](Cells& cells) {
            cells[0] = OfType(SlotType::Source);
            cells[0].sourceObject = &SharedSource();
            cells[0].sourceMode = mode;
        };
    };
    // At x = 256 (beat 256 / 22050) the slow, middle and fast readings are entries 1, 2, 3.
    const float x256 = 256.0f / 22050.0f;
    // Sine, saw and square with a = 0 repeat after 16 beats. The saw falls: with b = 0.2 and c =
    // 1, beat 4 gives 0.2 + 0.75 * 0.8 = 0.8 and beat 12 gives 0.2 + 0.25 * 0.8 = 0.4. The wrap
    // case reaches position 262147 = 262144 + 3 at the middle speed, so entry 3 is read again.
    const std::vector<Case> cases = {
        {"plain", [](Cells& c) { c[0] = Plain(0.3f); }, 0, 0.3f},
        {"plain clamps a", [](Cells& c) { c[0] = Plain(1.7f); }, 0, 1.0f},
        {"plain takes modA",
         [](Cells& c) {
             c[1] = OfType(SlotType::Sine);
             c[1].a = 0.0f;
             c[1].b = 0.0f;
             c[0] = Plain(0.3f);
             // The child peaks at beat 8, so its 1 replaces the cell's own 0.3. Unlike
             // EvaluateSlot, Evaluate hands its beat argument on to the child.
             c[0].modA = &c[1];
         },
         8.0f, 1.0f},
        {"sine n=1 at beat 0", shape(SlotType::Sine, 0, 0, 1), 0.0f, 0.0f},
        {"sine n=1 at beat 4", shape(SlotType::Sine, 0, 0, 1), 4.0f, 0.5f},
        {"sine n=1 at beat 8", shape(SlotType::Sine, 0, 0, 1), 8.0f, 1.0f},
        {"sine n=1 at beat 16", shape(SlotType::Sine, 0, 0, 1), 16.0f, 0.0f},
        {"sine n=4 at beat 2", shape(SlotType::Sine, 0.25f, 0, 1), 2.0f, 1.0f},
        {"sine n=0 stays at b", shape(SlotType::Sine, -1.0f, 0.3f, 1), 5.0f, 0.3f},
        {"saw at beat 0", shape(SlotType::Saw, 0, 0.2f, 1), 0.0f, 0.2f},
        {"saw at beat 4", shape(SlotType::Saw, 0, 0.2f, 1), 4.0f, 0.8f},
        {"saw at beat 12", shape(SlotType::Saw, 0, 0.2f, 1), 12.0f, 0.4f},
        {"square at beat 0", shape(SlotType::Square, 0, 0, 1), 0.0f, 0.0f},
        {"square at beat 4", shape(SlotType::Square, 0, 0, 1), 4.0f, 1.0f},
        {"square at beat 12", shape(SlotType::Square, 0, 0, 1), 12.0f, 0.0f},
        {"mux", shape(SlotType::Mux, 0.4f, 0.2f, 1), 0.0f, 0.3f},
        {"invert", shape(SlotType::Invert, 0, 0.25f, 1), 0.0f, 0.75f},
        {"wobble slow", wobble(0.0f), x256, 1.0f},
        {"wobble between slow and middle", wobble(0.25f), x256, 1.5f},
        {"wobble middle", wobble(0.5f), x256, 2.0f},
        {"wobble between middle and fast", wobble(0.75f), x256, 2.5f},
        {"wobble fast", wobble(1.0f), x256, 3.0f},
        {"wobble index wraps", wobble(0.5f), 262147.0f / 172.265625f, 3.0f},
        {"wobble without a table is its offset",
         [](Cells& c) {
             c[0] = OfType(SlotType::Wobble);
             c[0].c = 0.4f;
         },
         1.0f, 0.4f},
        {"source mode 0", source(0), 0, 0.3f},
        {"source mode 1", source(1), 0, 0.7f},
        {"source mode 3", source(3), 0, 0.3f},
        {"source mode 4", source(4), 0, 0.0f},
        {"per-note type", [](Cells& c) { c[0] = OfType(SlotType::Strike); }, 0, 0.0f},
        {"ramp depends on the note", [](Cells& c) { c[0] = OfType(SlotType::Ramp); }, 0, 0.0f},
        {"plain with a per-note child",
         [](Cells& c) {
             c[1] = OfType(SlotType::HalfLevel);
             c[0].modA = &c[1];
         },
         0, 0.0f},
        {"cable to a plain cell",
         [](Cells& c) {
             c[1] = Plain(0.6f);
             c[0] = OfType(SlotType::Cable);
             c[0].a = 0.1f;
             c[0].cableTarget = &c[1];
         },
         0, 0.6f},
        {"cable to a per-note cell",
         [](Cells& c) {
             c[1] = OfType(SlotType::Brightness);
             c[0] = OfType(SlotType::Cable);
             c[0].cableTarget = &c[1];
         },
         0, 0.0f},
        {"held value", [](Cells& c) { c[0] = OfType(SlotType::Held); }, 0, 0.0f},
    };
    // Set once for the whole table, because these rows do not set it and an earlier test may have
    // left another level.
    SharedSource().outputLevel = 0.3f;
    for (const auto& tc : cases)
    {
        Cells cells;
        tc.setup(cells);
        EXPECT_NEAR(ParameterSlot::Evaluate(&cells[0], tc.beat), tc.expected, 1e-5) << tc.name;
    }
}

TEST(SlotEvaluation, RunsMatchSingleSamplesAndStayFinite)
{
    // A run must equal the same samples asked one by one, across every segment boundary,
    // including inputs that would divide 0 by 0 or take the logarithm of 0.
    std::vector<ParameterSlot> cells;
    // 32 cells. At rate 1000 the t1 values put T1 at sample 0, before T2, on T2 = 100 and after
    // it, and b or c = 0 is where a geometric segment would need the logarithm of 0.
    for (std::int32_t type : {SlotType::Ramp, SlotType::Envelope})
        for (float t1 : {0.0f, 0.05f, 0.1f, 0.15f})
            for (float b : {0.0f, 0.5f})
                for (float c : {0.0f, 0.8f})
                {
                    ParameterSlot s = OfType(type);
                    s.t1 = t1;
                    s.t2 = 0.1f;
                    s.t3 = 0.2f;
                    s.b = b;
                    s.c = c;
                    cells.push_back(s);
                }
    // The run covers samples 37 to 336, so it starts inside a segment and passes 50, 100, 150 and
    // 200, where segments can meet.
    constexpr int kStart = 37;
    for (const ParameterSlot& cell : cells)
    {
        std::vector<float> run(300);
        ASSERT_TRUE(EvaluateSlot(&cell, nullptr, run.data(), 300, kStart, 1000.0f, 0.0f));
        for (int i = 0; i < 300; ++i)
        {
            float single = 0.0f;
            ASSERT_TRUE(EvaluateSlot(&cell, nullptr, &single, 1, kStart + i, 1000.0f, 0.0f));
            // Compared exactly, without a tolerance: splitting a stretch into blocks of another
            // size must not change a single output.
            ASSERT_EQ(run[static_cast<std::size_t>(i)], single)
                << "type " << cell.type << " t1 " << cell.t1 << " at " << i;
            ASSERT_TRUE(std::isfinite(single))
                << "type " << cell.type << " t1 " << cell.t1 << " b " << cell.b << " c " << cell.c;
        }
    }

    // A run of wobble advances the table position half a sample step per output.
    ParameterSlot w = OfType(SlotType::Wobble);
    w.wobbleTable = IndexTable().data();
    w.c = 0.0f;
    std::vector<float> out(256);
    // At the default b = 0.5 the middle reading moves on one entry per 128 outputs, so index 127
    // still reads entry 0 and index 128 reads entry 1.
    ASSERT_TRUE(EvaluateSlot(&w, nullptr, out.data(), 256, 0, 48000.0f, 0.0f));
    EXPECT_EQ(out[127], 0.0f);
    EXPECT_EQ(out[128], 1.0f);
    EXPECT_EQ(out[255], 1.0f);
}

TEST(SlotEvaluation, CountsAndTheBeatClockOfPlainCells)
{
    ParameterSlot half = OfType(SlotType::HalfLevel);
    NoteRecord note = QuietNote();
    float untouched = -1.0f;
    // A count of zero or less succeeds and writes nothing, so true does not by itself mean that
    // the output was filled.
    EXPECT_TRUE(EvaluateSlot(&half, &note, &untouched, 0, 0, 48000.0f, 0.0f));
    EXPECT_TRUE(EvaluateSlot(&half, &note, &untouched, -3, 0, 48000.0f, 0.0f));
    EXPECT_EQ(untouched, -1.0f);

    ParameterSlot pairs = OfType(SlotType::PairFirst);
    pairs.tableLength = 3;
    pairs.pairTable = kPairs;
    float two[2];
    // Pair tables give one value per call: two samples are refused, although the same cell answers
    // for one.
    EXPECT_FALSE(EvaluateSlot(&pairs, &note, two, 2, 0, 48000.0f, 0.0f));
    // The remainder is brought back into range for negative ages: -2 plus the length 3 is entry 1.
    note.age = -2; // a foreign record: still inside the table, entry 1
    EXPECT_TRUE(EvaluateSlot(&pairs, &note, two, 1, 0, 48000.0f, 0.0f));
    EXPECT_FLOAT_EQ(two[0], 0.3f);

    // A plain cell evaluates its child at the published beat clock, not the argument.
    Cells cells;
    cells[1] = OfType(SlotType::Sine);
    cells[1].a = 0.0f;
    cells[1].b = 0.0f;
    cells[0].modA = &cells[1];
    TransportState t;
    // The clock says beat 8 while the call below passes beat 0. The child is 1 at the first and 0
    // at the second, so the result shows which one was used.
    t.beatClock = 8.0;
    publishedTransport.Store(t);
    float v[3];
    ASSERT_TRUE(EvaluateSlot(&cells[0], nullptr, v, 3, 0, 48000.0f, 0.0f));
    EXPECT_FLOAT_EQ(v[0], 1.0f);
    EXPECT_FLOAT_EQ(v[2], 1.0f);
    // The transport is shared by the whole program, so the default state is put back for whatever
    // runs next.
    publishedTransport.Store(TransportState{});
}

TEST(SlotEvaluation, PerNoteDependenceFollowsCablesAndChildren)
{
    struct Case
    {
        std::string name;
        std::function<void(Cells&)> setup;
        bool perNote;
    };
    // Puts a strike cell, which depends on the note, on the chosen input. The parent becomes
    // per-note just where that input counts for its type.
    const auto withChild = [](std::int32_t type, ParameterSlot* ParameterSlot::*field) {
        return [=](Cells& c) {
            c[0] = OfType(type);
            c[1] = OfType(SlotType::Strike);
            c[0].*field = &c[1];
        };
    };
    // Ramps, envelopes and held cells count as per-note by their type alone, and so do unknown
    // types such as 40 and 300. A cable takes the answer of the cell at the end of its chain.
    const std::vector<Case> cases = {
        {"plain", [](Cells& c) { c[0] = Plain(0.5f); }, false},
        {"plain with per-note modA", withChild(SlotType::Plain, &ParameterSlot::modA), true},
        {"plain ignores modB", withChild(SlotType::Plain, &ParameterSlot::modB), false},
        {"strike", [](Cells& c) { c[0] = OfType(SlotType::Strike); }, true},
        {"ramp", [](Cells& c) { c[0] = OfType(SlotType::Ramp); }, true},
        {"envelope", [](Cells& c) { c[0] = OfType(SlotType::Envelope); }, true},
        {"held", [](Cells& c) { c[0] = OfType(SlotType::Held); }, true},
        {"wobble alone", [](Cells& c) { c[0] = OfType(SlotType::Wobble); }, false},
        {"wobble with per-note modC", withChild(SlotType::Wobble, &ParameterSlot::modC), true},
        {"wobble ignores modD", withChild(SlotType::Wobble, &ParameterSlot::modD), false},
        {"mux ignores modA", withChild(SlotType::Mux, &ParameterSlot::modA), false},
        {"square with per-note modB", withChild(SlotType::Square, &ParameterSlot::modB), true},
        {"invert with per-note modB", withChild(SlotType::Invert, &ParameterSlot::modB), true},
        {"invert ignores modC", withChild(SlotType::Invert, &ParameterSlot::modC), false},
        {"source", [](Cells& c) { c[0] = OfType(SlotType::Source); }, false},
        {"absent", [](Cells& c) { c[0] = OfType(SlotType::Absent); }, false},
        {"pair table", [](Cells& c) { c[0] = OfType(SlotType::PairFirst); }, true},
        {"type 40", [](Cells& c) { c[0] = OfType(40); }, true},
        {"type 300", [](Cells& c) { c[0] = OfType(300); }, true},
        {"cable to per-note",
         [](Cells& c) {
             c[1] = OfType(SlotType::Pressure);
             c[0] = OfType(SlotType::Cable);
             c[0].cableTarget = &c[1];
         },
         true},
        {"cable to a cable to plain",
         [](Cells& c) {
             c[2] = Plain(0.1f);
             c[1] = OfType(SlotType::Cable);
             c[1].cableTarget = &c[2];
             c[0] = OfType(SlotType::Cable);
             c[0].cableTarget = &c[1];
         },
         false},
    };
    // A missing cell is accepted and counts as not per-note.
    EXPECT_FALSE(IsPerNoteModulated(nullptr));
    for (const auto& tc : cases)
    {
        Cells cells;
        tc.setup(cells);
        EXPECT_EQ(IsPerNoteModulated(&cells[0]), tc.perNote) << tc.name;
    }
}

TEST(SlotEvaluation, EvaluatingAllocatesNothing)
{
    Cells cells;
    cells[0] = OfType(SlotType::Ramp);
    cells[1] = OfType(SlotType::Sine);
    cells[1].a = 0.0f;
    cells[0].modB = &cells[1];
    cells[2] = OfType(SlotType::Wobble);
    // The first call to IndexTable allocates the table, so it has to come before the counter is
    // created.
    cells[2].wobbleTable = IndexTable().data();
    cells[3] = OfType(SlotType::Envelope);
    NoteRecord note = QuietNote();
    float out[256];

    ambrin::test::AllocationCounter counter;
    // Eight blocks in a row cover samples 0 to 2047, so the cells are evaluated at moving
    // positions and not just at the start.
    for (int block = 0; block < 8; ++block)
        for (const ParameterSlot& cell : cells)
            EvaluateSlot(&cell, &note, out, 256, block * 256, 48000.0f, 1.0f);
    // Kept in a variable and checked after the count is read, so the work of the test macros
    // cannot affect the count.
    const float sine = ParameterSlot::Evaluate(&cells[1], 8.0f);
    EXPECT_EQ(counter.count(), 0);
    EXPECT_FLOAT_EQ(sine, 1.0f);
}

} // namespace

} // namespace ambrin
