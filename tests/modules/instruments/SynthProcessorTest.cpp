// What the three built-in synthesisers share: names, programs, parameter refusals, layouts,
// the description, the binary chunk, the state text, the render path's silence, its eight
// channels and its allocations.

#include "engine/core/StateTextOutput.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"
#include "formats/PatchText.h"
#include "modules/instruments/BuiltInSynths.h"
#include "tests/modules/instruments/FactoryRig.h"
#include "tests/modules/instruments/SynthTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// One expected row per synthesiser. In the layout lists the non-negative entries are parameter
// indices, and -1 and -2 are separators. The two-row lists of the ePiano and the Piano leave out
// parameter 8; the other lists name each parameter once.
struct SynthCase
{
    const char* typeName;
    const char* alias;
    const char* name;
    const char* vendor;
    int programs;
    int parameters;
    const char* firstProgram;
    int otherProgram; // a program to select, and its name
    const char* otherName;
    std::vector<int> twoRows;
    std::vector<int> threeRows;
    std::vector<int> fourRows;
};

const std::vector<SynthCase>& Cases()
{
    static const std::vector<SynthCase> cases = {
        {"mda DX10",
         "DX10 FM Synth",
         "DX10 FM Synth",
         "DX10 FM Synth",
         22,
         16,
         "E.Piano Pad",
         5,
         "Tinkle",
         {0, 1, 2, -1, 3, 4, -1, 13, 10, 15, -2, 14, -1, 5, 6, 7, 8, 9, -1, 11, 12},
         {0, 1, 2, -1, 3, 4, -2, 5, 6, 7, 8, 9, -1, 14, -2, 13, 10, 15, -1, 11, 12},
         {0, 1, 2, -1, 3, 4, -2, 5, 6, 7, 8, 9, -2, 14, -1, 13, 10, 15, -2, 11, 12}},
        {"mda ePiano",
         "MDA E-Piano",
         "MDA E-Piano",
         "E-Piano/Rhodes",
         5,
         12,
         "Plain",
         3,
         "Autopan",
         {0, 1, -1, 2, 3, -1, 4, -1, 5, -2, 6, -1, 7, -1, 9, 10, -1, 11},
         {0, 1, -1, 6, 7, -2, 2, 3, -1, 4, 5, -2, 9, 10, -1, 11, -1, 8},
         {0, 1, -1, 6, 7, -2, 2, 3, -1, 4, 5, -2, 9, 10, -1, 11, -1, 8}},
        {"mda Piano",
         "MDA Piano",
         "MDA Piano",
         "Piano",
         8,
         12,
         "Bright",
         5,
         "Dark",
         {0, 1, -1, 2, 3, -1, 4, 5, -2, 6, -1, 7, -1, 9, 10, 11},
         {0, 1, -1, 2, 3, -2, 4, 5, -1, 6, 7, -2, 8, -1, 9, 10, 11},
         {0, -1, 1, -1, 2, -2, 3, -1, 4, -1, 5, -2, 6, -1, 7, -1, 8, -2, 9, -1, 10, -1, 11}},
    };
    return cases;
}

// A program index of 4 bytes, a float per parameter and a name field of 24 bytes: 4 + 64 + 24 = 92
// for the DX10 with 16 parameters, 76 for the two sampled synths with 12.
int ChunkSize(const SynthCase& c) { return 4 + 4 * c.parameters + 24; }

std::vector<float> Values(Processor2& p)
{
    std::vector<float> v;
    for (int i = 0; i < p.GetNumParameters(); ++i)
        v.push_back(static_cast<float>(p.GetParameter(i)));
    return v;
}

// GetStateChunk appends, so the block starts empty here and the returned bytes are the chunk
// alone. A chunk covers just the current program, so an edit to another program would not show
// when two chunks are compared.
std::vector<std::uint8_t> Chunk(Processor2& p)
{
    juce::MemoryBlock block;
    p.GetStateChunk(block);
    const auto* b = static_cast<const std::uint8_t*>(block.getData());
    return {b, b + block.getSize()};
}

// A chunk of the given program index and name whose values are 0.01, 0.02, ...
std::vector<std::uint8_t> MakeChunk(const SynthCase& c, std::int32_t index, const char* name, int size = -1)
{
    // A negative size stands for the exact chunk size; other sizes make chunks that are too short
    // or too long. The zero fill also pads and ends the name.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size < 0 ? ChunkSize(c) : size), 0);
    std::memcpy(bytes.data(), &index, 4);
    // Value i occupies bytes 4 + 4i to 7 + 4i, so the bound 8 + 4i <= size stops before a float
    // that would run past a short chunk.
    for (int i = 0; i < c.parameters && 8 + 4 * i <= static_cast<int>(bytes.size()); ++i)
    {
        const float v = 0.01f * static_cast<float>(i + 1);
        std::memcpy(bytes.data() + 4 + 4 * i, &v, 4);
    }
    // The name goes in when its whole field fits, so a chunk one byte short has none. Copying at
    // most 23 characters leaves the last of the 24 bytes zero as terminator.
    if (static_cast<int>(bytes.size()) >= ChunkSize(c))
        std::strncpy(reinterpret_cast<char*>(bytes.data()) + 4 + 4 * c.parameters, name, 23);
    return bytes;
}

// The state is written to a byte buffer and then rendered as readable text. The text has no
// enclosing braces, so callers wrap it in host : { } before parsing it.
std::string SavedText(Processor2& p)
{
    ByteBuffer buffer;
    StateTextOutput output{&buffer};
    EXPECT_TRUE(p.SaveState(output, nullptr));
    return RenderStateText(buffer);
}

class SynthProcessorTest : public ::testing::Test
{
protected:
    FactoryRig rig;
};

TEST_F(SynthProcessorTest, EachSynthAnswersItsNamesProgramsLayoutsAndDescription)
{
    for (const SynthCase& c : Cases())
        for (const char* typeName : {c.typeName, c.alias})
        {
            SCOPED_TRACE(typeName);
            auto p = rig.Create(typeName);
            ASSERT_NE(p, nullptr) << rig.error;
            EXPECT_EQ(p->GetName(), c.name);
            EXPECT_EQ(p->GetVendor(), c.vendor);
            EXPECT_EQ(p->typeCode, 1);
            EXPECT_EQ(p->GetNumInputs(), 0);
            EXPECT_EQ(p->GetNumOutputs(), 2);
            EXPECT_EQ(p->GetNumPrograms(), c.programs);
            EXPECT_EQ(p->GetNumParameters(), c.parameters);
            EXPECT_EQ(p->GetProgramName(-1), "Default");
            EXPECT_EQ(p->GetProgramName(c.programs), "Default");
            EXPECT_EQ(p->GetProgramName(0), c.firstProgram);
            EXPECT_EQ(p->GetCurrentProgramName(), c.firstProgram);
            EXPECT_EQ(p->GetProgramName(c.otherProgram), c.otherName);

            for (const auto& [rows, entries] :
                 {std::pair{2, c.twoRows}, std::pair{3, c.threeRows}, std::pair{4, c.fourRows}})
            {
                std::vector<int> layout{99}; // appended after what the list held
                p->GetParameterLayout(rows, layout);
                std::vector<int> expected{99};
                expected.insert(expected.end(), entries.begin(), entries.end());
                EXPECT_EQ(layout, expected) << rows << " rows";
            }

            juce::PluginDescription d;
            // The id is set beforehand and checked at the end because FillDescription must leave
            // it as the caller had it.
            d.uniqueId = 1234;
            p->FillDescription(d);
            EXPECT_EQ(d.name, c.name);
            EXPECT_EQ(d.descriptiveName, c.vendor);
            EXPECT_EQ(d.pluginFormatName, "Built-in");
            EXPECT_EQ(d.category, "Synth");
            EXPECT_EQ(d.manufacturerName, "Quenby");
            EXPECT_EQ(d.version, "1.0");
            EXPECT_EQ(d.fileOrIdentifier, c.name);
            EXPECT_EQ(d.lastFileModTime.toMilliseconds(), 1454288460000); // TZ=UTC
            EXPECT_TRUE(d.isInstrument);
            EXPECT_EQ(d.numInputChannels, 0);
            EXPECT_EQ(d.numOutputChannels, 2);
            EXPECT_FALSE(d.hasSharedContainer);
            EXPECT_EQ(d.uniqueId, 1234);
            EXPECT_EQ(p->GetDisplayName(), c.name);
        }
}

TEST_F(SynthProcessorTest, TheChunkHoldsTheCurrentProgramAndOnlyAChunkOfItsSizeIsTaken)
{
    for (const SynthCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        auto p = rig.Create(c.typeName);
        ASSERT_NE(p, nullptr);
        const std::vector<float> firstValues = Values(*p);

        // Appended after the bytes already there.
        juce::MemoryBlock block("abc", 3);
        p->GetStateChunk(block);
        ASSERT_EQ(static_cast<int>(block.getSize()), 3 + ChunkSize(c));
        const auto* b = static_cast<const std::uint8_t*>(block.getData());
        EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
        std::int32_t index = -1;
        // With three bytes in front, the index lies at 3, the values at 7 and the name at 7 + 4 x
        // parameters, which is 71 of 95 bytes for the DX10.
        std::memcpy(&index, b + 3, 4);
        EXPECT_EQ(index, 0);
        std::vector<float> stored(static_cast<std::size_t>(c.parameters));
        std::memcpy(stored.data(), b + 7, stored.size() * 4);
        EXPECT_EQ(stored, firstValues);
        const char* nameField = reinterpret_cast<const char*>(b + 7 + 4 * c.parameters);
        EXPECT_STREQ(nameField, c.firstProgram);
        for (std::size_t i = std::strlen(c.firstProgram); i < 24; ++i)
            EXPECT_EQ(nameField[i], '\0') << i;

        // Other sizes and indices outside the table change nothing.
        const std::vector<std::uint8_t> before = Chunk(*p);
        // Each of the four is wrong in one way: a byte short, a byte long, index -1, and an index
        // one past the last program.
        for (const auto& bad : {MakeChunk(c, 1, "X", ChunkSize(c) - 1), MakeChunk(c, 1, "X", ChunkSize(c) + 1),
                                MakeChunk(c, -1, "X"), MakeChunk(c, c.programs, "X")})
        {
            p->SetStateChunk(bad.data(), static_cast<int>(bad.size()));
            EXPECT_EQ(Chunk(*p), before);
        }
        // The length is right here, so the null pointer itself has to be the reason for refusal.
        p->SetStateChunk(nullptr, ChunkSize(c));
        EXPECT_EQ(Chunk(*p), before);

        // A chunk of the size selects its program and replaces values and name.
        const std::vector<std::uint8_t> good = MakeChunk(c, c.otherProgram, "X");
        p->SetStateChunk(good.data(), static_cast<int>(good.size()));
        EXPECT_EQ(p->GetCurrentProgramName(), "X");
        EXPECT_EQ(p->GetProgramName(c.otherProgram), "X");
        EXPECT_EQ(p->GetProgramName(0), c.firstProgram);
        EXPECT_FLOAT_EQ(static_cast<float>(p->GetParameter(2)), 0.03f);
        // Reading back gives the same bytes because the values, at most 0.16, lie inside the range
        // and pass unclamped, and the name is padded with zeros in both chunks.
        EXPECT_EQ(Chunk(*p), good);
    }
}

TEST_F(SynthProcessorTest, ChunkValuesOutsideTheRangeAreClampedAndNonNumbersKeepTheTables)
{
    const SynthCase& c = Cases()[0];
    auto p = rig.Create(c.typeName);
    const std::vector<float> table = Values(*p);
    std::vector<std::uint8_t> chunk = MakeChunk(c, 0, "Odd");
    // These four replace the first values after the 4-byte index. Finite numbers are clamped, 2 to
    // 1 and -1 to 0, while NaN and infinity leave the table's value in place; infinity is not
    // clamped to 1. The fifth value, 0.05, is still taken, so a bad number does not reject the
    // rest of the chunk.
    const float odd[] = {2.0f, std::nanf(""), -1.0f, std::numeric_limits<float>::infinity()};
    std::memcpy(chunk.data() + 4, odd, sizeof odd);
    p->SetStateChunk(chunk.data(), static_cast<int>(chunk.size()));
    EXPECT_EQ(p->GetParameter(0), 1.0);
    EXPECT_EQ(static_cast<float>(p->GetParameter(1)), table[1]);
    EXPECT_EQ(p->GetParameter(2), 0.0);
    EXPECT_EQ(static_cast<float>(p->GetParameter(3)), table[3]);
    EXPECT_FLOAT_EQ(static_cast<float>(p->GetParameter(4)), 0.05f);
    EXPECT_EQ(p->GetCurrentProgramName(), "Odd");
}

TEST_F(SynthProcessorTest, ProgramAndParameterIndicesOutsideTheTableAreRefused)
{
    for (const SynthCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        auto p = rig.Create(c.typeName);
        const std::vector<std::uint8_t> before = Chunk(*p);
        for (int bad : {-1, c.programs, 1000})
            p->SetProgram(bad);
        for (int bad : {-1, c.parameters, 1000})
            p->SetParameter(bad, 0.3);
        // NaN is refused outright, unlike the finite 1.5 and -0.5 below, which are clamped to the
        // ends of the range.
        p->SetParameter(0, std::nan(""));
        EXPECT_EQ(Chunk(*p), before);
        EXPECT_EQ(p->GetParameter(-1), 0.0);
        EXPECT_EQ(p->GetParameterText(c.parameters), "");

        p->SetParameter(0, 1.5);
        EXPECT_EQ(p->GetParameter(0), 1.0);
        p->SetParameter(0, -0.5);
        EXPECT_EQ(p->GetParameter(0), 0.0);
        p->SetProgram(c.otherProgram);
        EXPECT_EQ(p->GetCurrentProgramName(), c.otherName);
    }
}

TEST_F(SynthProcessorTest, TheStateTextKeepsTheProgramAndItsEditedValues)
{
    for (const SynthCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        auto p = rig.Create(c.typeName);
        p->SetProgram(c.otherProgram);
        // 0.125 is exact in binary and prints in full with six decimals, so the text search and
        // the reloaded value can both be exact.
        p->SetParameter(1, 0.125);
        const std::string text = SavedText(*p);
        EXPECT_EQ(text.rfind("program : " + std::to_string(c.otherProgram) + "\nvalues : [ ", 0), 0u) << text;
        EXPECT_NE(text.find(", 0.125000, "), std::string::npos) << text;

        // The state holds a raw pointer to the tree, so the tree has to outlive the Create call
        // that is given it.
        std::unique_ptr<NotationNode> tree = ParseNotationText("host : { " + text + " }");
        LoadData state;
        state.stateTree = tree.get();
        auto reloaded = rig.Create(c.typeName, state);
        ASSERT_NE(reloaded, nullptr);
        EXPECT_EQ(reloaded->GetCurrentProgramName(), c.otherName);
        // Exact equality means that no value may lose precision on its way through the printed
        // text; the second save below shows that repeating the trip changes nothing further.
        EXPECT_EQ(Values(*reloaded), Values(*p));
        EXPECT_EQ(SavedText(*reloaded), text);
    }
}

TEST_F(SynthProcessorTest, StateTextIgnoresUnknownKeysClampsValuesAndKeepsTheTableForNonNumbers)
{
    auto fresh = rig.Create("mda DX10");
    const std::vector<float> table = Values(*fresh);
    // List entries are judged one by one: with [ 1.5, -0.25, abc ] the first two are clamped to 1
    // and 0 and the third stays as in the table. A program outside the 22, such as 99 or -3,
    // leaves program 0 selected, and 99 does not stop the values beside it from applying. With
    // program 7 a list of two values leaves the third at 0.7, from that program's own table.
    struct Case
    {
        const char* text;
        const char* program;
        std::vector<float> firstValues; // of the current program, the rest as the table
    } cases[] = {
        {"host : { }", "E.Piano Pad", {table[0], table[1], table[2]}},
        {"host : { colour : 3 \n values : [ 0.5 ] }", "E.Piano Pad", {0.5f, table[1], table[2]}},
        {"host : { values : [ 1.5, -0.25, abc ] }", "E.Piano Pad", {1.0f, 0.0f, table[2]}},
        {"host : { program : 99 \n values : [ 0.5 ] }", "E.Piano Pad", {0.5f, table[1], table[2]}},
        {"host : { program : -3 }", "E.Piano Pad", {table[0], table[1], table[2]}},
        {"host : { program : 7 \n values : [ \"0.1\", 0.2 ] }", "Harp", {0.0f, 0.2f, 0.7f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::unique_ptr<NotationNode> tree = ParseNotationText(c.text);
        LoadData state;
        state.stateTree = tree.get();
        auto p = rig.Create("mda DX10", state);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->GetCurrentProgramName(), c.program);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(static_cast<float>(p->GetParameter(i)), c.firstValues[static_cast<std::size_t>(i)]) << i;
    }
}

TEST_F(SynthProcessorTest, ASavedAndReloadedDX10RendersBitIdentically)
{
    auto original = rig.Create("DX10 FM Synth");
    original->SetProgram(5);
    original->SetParameter(3, 0.5);
    original->SetParameter(13, 0.25);
    std::unique_ptr<NotationNode> tree = ParseNotationText("host : { " + SavedText(*original) + " }");
    LoadData state;
    state.stateTree = tree.get();
    auto reloaded = rig.Create("DX10 FM Synth", state);

    std::vector<float> outputs[2];
    Processor2* synths[2] = {original.get(), reloaded.get()};
    for (int s = 0; s < 2; ++s)
    {
        synths[s]->SetSampleRate(48000, 256);
        // Each synth gets its own script with the same notes, since a script changes as notes
        // start and end; sharing one would give the second synth different input.
        FrameScript script;
        script.Start(11, 57.0f, 90.0f);
        script.Start(12, 64.2f, 60.0f);
        BlockRenderer r(*synths[s]);
        r.Blocks(script, 20);
        script.End(11);
        r.Blocks(script, 20);
        outputs[s] = r.left;
    }
    // Two silent outputs would also be equal, so the first is checked for sound.
    EXPECT_GT(Rms(outputs[0], 0, static_cast<int>(outputs[0].size())), 0.001);
    EXPECT_EQ(outputs[0], outputs[1]);
}

TEST_F(SynthProcessorTest, AnEmptyFrameWithoutVoicesRendersZerosAndOnlyTheDX10MarksFrames)
{
    for (const SynthCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        auto p = rig.Create(c.typeName);
        p->SetSampleRate(44100, 256);
        SignalValue value(256);
        MonoBlock* m = value.ToMono();
        // The block starts as a mono signal at 0.5, so the test covers both the change to stereo
        // and the clearing of what the block held.
        std::fill(std::begin(m->samples), std::end(m->samples), 0.5f);
        TidewellFrame frame;
        EXPECT_EQ(p->ProcessAudio(&value, &frame), nullptr);
        const StereoBlock* s = value.AsStereo();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::count(std::begin(s->left), std::end(s->left), 0.0f), 256);
        EXPECT_EQ(std::count(std::begin(s->right), std::end(s->right), 0.0f), 256);
        EXPECT_EQ(frame.sourceFlags, std::string(c.name) == "DX10 FM Synth" ? 1 : 0);
    }
}

TEST_F(SynthProcessorTest, AFrameOfNineNewNotesSoundsItsFirstEight)
{
    for (const SynthCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        std::vector<float> outputs[2];
        for (int notes : {8, 9})
        {
            auto p = rig.Create(c.typeName);
            p->SetSampleRate(44100, 256);
            FrameScript script;
            for (int i = 0; i < notes; ++i)
                script.Start(100 + i, 48.0f + 3.0f * i, 70.0f);
            BlockRenderer r(*p);
            r.Blocks(script, 8);
            // Index 0 holds the run with eight notes and index 1 the run with nine. The ninth, at
            // pitch 48 + 3 x 8 = 72, must leave no trace, so it may neither sound nor take the
            // voice of an earlier note.
            outputs[notes - 8] = r.left;
        }
        EXPECT_GT(Rms(outputs[0], 0, 2048), 0.0001);
        EXPECT_EQ(outputs[0], outputs[1]);
    }
}

// 32 notes starting and ending, four at a time, through the factory-built processors: once
// every path has run, blocks allocate nothing.
TEST_F(SynthProcessorTest, BlocksAllocateNothingInSteadyState)
{
    if (!AllocationCounter::countingEnabled())
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";
    for (const SynthCase& c : Cases())
    {
        SCOPED_TRACE(c.name);
        auto p = rig.Create(c.typeName);
        p->SetSampleRate(48000, 256);
        FrameScript script;
        BlockRenderer r(*p);
        std::int64_t allocations = 0;
        std::int32_t id = 1;
        for (int round = 0; round < 6; ++round)
            for (int group = 0; group < 8; ++group)
            {
                for (int i = 0; i < 4; ++i)
                    script.Start(id++, 40.0f + 4.0f * group + i, 30.0f + 12.0f * i);
                for (int b = 0; b < 3; ++b)
                {
                    // In odd groups the newest note, begun at 43 + 4 x group, drops by 1.4
                    // semitones. That crosses half a semitone, which makes the sampled synths
                    // strike again, so this path is measured too.
                    if (b == 1 && group % 2 == 1)
                        script.Bend(id - 1, 41.6f + 4.0f * group);
                    // The counter starts after the script's own Start and Bend, so their
                    // allocations are left out; the parameter change, the render and the script's
                    // Step fall within it.
                    AllocationCounter counter;
                    p->SetParameter(group % c.parameters, 0.5);
                    r.value.count = 256;
                    p->ProcessAudio(&r.value, &script.frame);
                    script.Step();
                    // The first two rounds are warm-up for whatever grows on first use; the four
                    // rounds after them give 4 x 8 x 3 = 96 counted blocks.
                    if (round >= 2)
                        allocations += counter.count();
                }
                // id has moved past the group, so id - 4 to id - 1 are the four notes just
                // started. They end right before the next group begins, so releases can overlap
                // with new strikes.
                for (int i = 0; i < 4; ++i)
                    script.End(id - 4 + i);
            }
        EXPECT_EQ(allocations, 0);
    }
}

} // namespace

} // namespace ambrin
