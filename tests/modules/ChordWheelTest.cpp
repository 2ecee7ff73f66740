/*
 * Checks a processor with two stepped parameters, root and mode, that passes note frames through
 * untouched and reports onsets and bends through overridable callbacks. The tests go through its
 * parameter and state interface, its description, and its two processing calls: ProcessFrame
 * returns the input frame itself, while ProcessAudio fills the processor's own output frame and
 * remembers the input. The final test checks the static table of guitar chord shapes, which is
 * read without a processor.
 */
#include "modules/notes/ChordWheel.h"

#include "tests/engine/NoteInputs.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace ambrin {

namespace {

using ambrin::test::NoteInputs;

std::vector<float> ChunkOf(ChordWheelProcessor& p)
{
    // Reads the state as floats by copying the bytes, so the chunk's alignment does not matter.
    // The division rounds down; the remainder check is what catches stray bytes after the last
    // whole float.
    juce::MemoryBlock chunk;
    p.GetStateChunk(chunk);
    std::vector<float> values(chunk.getSize() / sizeof(float));
    std::memcpy(values.data(), chunk.getData(), values.size() * sizeof(float));
    EXPECT_EQ(chunk.getSize() % sizeof(float), 0u);
    return values;
}

TEST(ChordWheel, RootAndModeAreNamedSteppedParameters)
{
    ChordWheelProcessor p;
    EXPECT_EQ(p.typeCode, 13);
    EXPECT_EQ(p.GetName(), "Chord Wheel");
    EXPECT_EQ(p.GetVendor(), "Quenby");
    ASSERT_EQ(p.GetNumParameters(), 2);
    EXPECT_EQ(p.GetParameterName(0), "Root");
    EXPECT_EQ(p.GetParameterName(1), "Mode");
    EXPECT_EQ(p.GetParameterName(2), "");

    std::vector<NamedValue> roots;
    ASSERT_TRUE(p.GetNamedValues(0, roots));
    // The roots run in fifths and not in semitones: each is seven semitones above the one before,
    // from C up to F. A saved root index depends on this order.
    const char* names[] = {"C", "G", "D", "A", "E", "B", "F#", "C#", "G#", "D#", "A#", "F"};
    ASSERT_EQ(roots.size(), 12u);
    for (std::size_t i = 0; i < roots.size(); ++i)
    {
        EXPECT_EQ(roots[i].name, names[i]);
        EXPECT_DOUBLE_EQ(roots[i].value, static_cast<double>(i) / 11.0);
    }
    std::vector<NamedValue> modes;
    ASSERT_TRUE(p.GetNamedValues(1, modes));
    ASSERT_EQ(modes.size(), 2u);
    EXPECT_EQ(modes[0].name, "Major");
    EXPECT_EQ(modes[1].name, "Minor");
    EXPECT_EQ(modes[1].value, 1.0);
    std::vector<NamedValue> none;
    EXPECT_FALSE(p.GetNamedValues(2, none));

    // The value is scaled to the 11 steps between 12 roots and rounded: 0.5 * 11 = 5.5 becomes 6,
    // read back as 6 / 11. Further down, 7.0 is held at the last root and NaN becomes the first.
    p.SetParameter(0, 0.5);
    EXPECT_EQ(p.root, 6);
    EXPECT_EQ(roots[static_cast<std::size_t>(p.root)].name, "F#");
    EXPECT_DOUBLE_EQ(p.GetParameter(0), 6.0 / 11.0);
    p.SetParameter(1, 0.7);
    EXPECT_EQ(p.GetParameter(1), 1.0);
    p.SetParameter(0, 7.0);
    EXPECT_EQ(p.root, 11);
    p.SetParameter(0, std::nan(""));
    EXPECT_EQ(p.root, 0);
    // An index past the last parameter is ignored when set and reads as 0.
    p.SetParameter(5, 1.0);
    EXPECT_EQ(p.GetParameter(5), 0.0);

    double min, max, step;
    // Starts as false, so the true expected below must come from the call.
    bool discrete = false;
    p.GetParameterRange(0, min, max, step, discrete);
    EXPECT_EQ(min, 0.0);
    EXPECT_EQ(max, 1.0);
    EXPECT_DOUBLE_EQ(step, 1.0 / 11.0);
    EXPECT_TRUE(discrete);
    p.GetParameterRange(1, min, max, step, discrete);
    EXPECT_EQ(step, 1.0);
}

TEST(ChordWheel, TheChunkCarriesExactlyTwoFloats)
{
    ChordWheelProcessor p;
    EXPECT_EQ(ChunkOf(p), (std::vector<float>{0.0f, 0.0f}));
    const float three[] = {1.0f, 1.0f, 1.0f};
    p.SetStateChunk(three, sizeof three);
    EXPECT_EQ(ChunkOf(p), (std::vector<float>{0.0f, 0.0f})) << "another size is ignored";
    // The chunk holds the scaled parameter values, not the indices: root 3 is stored as 3 / 11.
    const float two[] = {3.0f / 11.0f, 1.0f};
    p.SetStateChunk(two, sizeof two);
    EXPECT_EQ(p.root, 3);
    EXPECT_EQ(p.mode, 1);
    ChordWheelProcessor restored;
    const std::vector<float> saved = ChunkOf(p);
    // The size is given in bytes, and anything but two floats would be ignored.
    restored.SetStateChunk(saved.data(), static_cast<int>(saved.size() * sizeof(float)));
    EXPECT_EQ(restored.root, 3);
    EXPECT_EQ(restored.mode, 1);
}

TEST(ChordWheel, TheDescriptionNamesNoChannels)
{
    ChordWheelProcessor p;
    juce::PluginDescription d;
    p.FillDescription(d);
    EXPECT_EQ(d.name, "Chord Wheel");
    EXPECT_EQ(d.descriptiveName, "Chord Wheel");
    EXPECT_EQ(d.pluginFormatName, "Pellmark");
    EXPECT_EQ(d.category, "Pellmark");
    EXPECT_EQ(d.manufacturerName, "Quenby");
    EXPECT_EQ(d.version, "1.0");
    EXPECT_EQ(d.fileOrIdentifier, "Chord Wheel");
    // JUCE counts months from 0, so the second argument means the second month.
    EXPECT_EQ(d.lastFileModTime, juce::Time(2015, 1, 1, 1, 1, 0, 0, true));
    EXPECT_FALSE(d.isInstrument);
    EXPECT_EQ(d.numInputChannels, 0);
    EXPECT_EQ(d.numOutputChannels, 0);
    EXPECT_EQ(p.GetNumInputs(), 0);
    EXPECT_EQ(p.GetNumOutputs(), 0);
    EXPECT_EQ(p.GetNumPages(5), 5);
}

// Counts the callbacks the audio operation makes.
class CountingWheel : public ChordWheelProcessor
{
public:
    // Both overrides only record, so the lists hold just what the processor reported.
    void NoteStarted(std::int32_t id, std::int32_t, float) override { started.push_back(id); }
    void NoteBend(std::int32_t, std::int32_t, double semitones) override { bends.push_back(semitones); }
    std::vector<std::int32_t> started;
    std::vector<double> bends;
};

TEST(ChordWheel, NotesPassUnchangedAndTheAudioFrameCarriesOnlyTheControllers)
{
    CountingWheel p;
    NoteInputs in;
    in.Start(1, 60.25f);
    in.Start(2, 64.0f);
    // An age of 4 marks a note that already sounds: it is missing from the started ids below but
    // still reports its bend.
    in.Start(3, 67.0f).age = 4;
    in.frame.controllerChanges.resize(2);
    // Only the second entry is marked, so finding 99 in the output shows that the list came
    // through beyond its first entry.
    in.frame.controllerChanges[1].value = 99;
    EXPECT_EQ(p.ProcessFrame(&in.frame), &in.frame);
    TidewellFrame* out = p.ProcessAudio(nullptr, &in.frame);
    ASSERT_EQ(out, &p.outputFrame);
    EXPECT_EQ(out->noteCount, 0);
    ASSERT_EQ(out->controllerChanges.size(), 2u);
    EXPECT_EQ(out->controllerChanges[1].value, 99);
    EXPECT_EQ(p.previousFrame.noteCount, 3);
    EXPECT_EQ(p.started, (std::vector<std::int32_t>{1, 2}));
    ASSERT_EQ(p.bends.size(), 3u);
    // A bend is measured from the note's MIDI note: 60.25 - 60 = 0.25.
    EXPECT_NEAR(p.bends[0], 0.25, 1e-6);

    // Frames with 64 notes starting and ending allocate nothing.
    ChordWheelProcessor quiet;
    // The two inputs share no id (1 to 64 and 101 to 164), so a change from one to the other ends
    // every note and starts 64 new ones.
    NoteInputs full[2];
    for (int k = 0; k < 2; ++k)
        for (int i = 0; i < TidewellFrame::kMaxNotes; ++i)
            full[k].Start(k * 100 + i + 1, 30.0f + static_cast<float>(i % 60));
    // Run once before counting, so storage that grows on first use is not counted. The plain
    // processor is used because the recording one would allocate in its own vectors.
    quiet.ProcessAudio(nullptr, &full[0].frame);
    ambrin::test::AllocationCounter counter;
    for (int frame = 0; frame < 100; ++frame)
        quiet.ProcessAudio(nullptr, &full[frame % 2].frame);
    EXPECT_EQ(counter.count(), 0);
}

TEST(ChordWheel, TheChordTableHoldsThreeShapesPerChordAndFourPerPowerChord)
{
    const auto shapes = ChordShapes();
    // 192 chords with three shapes make 576, the 12 power chords add a fourth each for 588, and
    // the end marker with a null name makes 589.
    ASSERT_EQ(shapes.size(), 589u);
    EXPECT_EQ(shapes.back().name, nullptr);
    const ChordShape& last = shapes[shapes.size() - 2];
    EXPECT_STREQ(last.name, "Gadd2");
    EXPECT_EQ(std::vector<int>(last.frets, last.frets + 6), (std::vector<int>{-1, 10, 7, 7, 8, 7}));

    std::map<std::string, std::vector<std::vector<int>>> byName;
    // The map sorts by name, so the order of first appearance is kept apart. The count check has
    // to come before the insertion below it, which would make every name look known.
    std::vector<std::string> order;
    for (std::size_t i = 0; i + 1 < shapes.size(); ++i)
    {
        ASSERT_NE(shapes[i].name, nullptr);
        EXPECT_STREQ(shapes[i].text, "");
        EXPECT_EQ(shapes[i].value, 0);
        if (byName.count(shapes[i].name) == 0)
            order.push_back(shapes[i].name);
        byName[shapes[i].name].push_back(std::vector<int>(shapes[i].frets, shapes[i].frets + 6));
        // -1 is a string that is not played and 0 an open one.
        for (int f : shapes[i].frets)
            EXPECT_TRUE(f >= -1 && f <= 24) << shapes[i].name;
    }
    ASSERT_EQ(order.size(), 192u);
    for (const auto& [name, list] : byName)
        EXPECT_EQ(list.size(),
                  name.size() >= 2 && name.back() == '5' && name.find("add") == std::string::npos ? 4u : 3u)
            << name;
    // Each root has a block of 16 chords, from G# upwards: A begins at 16, Bb at 32 and C at 64.
    // Within a block the order may differ: Bb has its 7 before its 5, C the other way round.
    EXPECT_EQ(order[0], "G#");
    EXPECT_EQ(order[16], "A");
    const std::vector<std::string> bb(order.begin() + 32, order.begin() + 38);
    EXPECT_EQ(bb, (std::vector<std::string>{"Bb", "Bbm", "Bbdim", "Bbaug", "Bb7", "Bb5"}));
    const std::vector<std::string> c(order.begin() + 64, order.begin() + 80);
    EXPECT_EQ(c, (std::vector<std::string>{"C", "Cm", "Cdim", "Caug", "C5", "C7", "Cm7", "Cmaj7", "Cdim7", "Caug7",
                                           "C9", "Cm9", "Cmaj9", "Csus2", "Csus4", "Cadd2"}));

    using S = std::vector<std::vector<int>>;
    // Frets run from the low E string to the high one: the first C shape leaves out the low string
    // and plays C, E, G, C, E.
    EXPECT_EQ(byName["C"], (S{{-1, 3, 2, 0, 1, 0}, {-1, 3, 5, 5, 5, 3}, {8, 10, 10, 9, 8, 8}}));
    EXPECT_EQ(byName["G#"], (S{{4, 6, 6, 5, 4, 4}, {-1, -1, 6, 8, 9, 8}, {-1, 11, 13, 13, 13, 11}}));
    EXPECT_EQ(byName["C5"],
              (S{{-1, 3, 5, -1, -1, -1}, {-1, 3, 5, 5, -1, -1}, {-1, -1, 10, 12, 13, -1}, {8, 10, 10, -1, -1, -1}}));
    EXPECT_EQ(byName["Cadd2"], (S{{-1, 3, 0, 0, 1, 0}, {8, 7, 10, 7, 8, -1}, {-1, -1, 10, 9, 8, 10}}));
}

} // namespace

} // namespace ambrin
