// The step-grid base and the Sequencer: the "grid" text and its reader, the settings beside
// it, scale degrees, the row pitches of each mode, note starts and ends along the steps, the
// transport and the enable slot, page changes at the bar line, the row choice's odds and no
// allocation per block.

#include "engine/core/LoadData.h"
#include "engine/core/SignalValue.h"
#include "modules/control/SequencerModule.h"
#include "tests/modules/control/ControlTestSupport.h"
#include "tests/modules/control/StateLines.h"
#include "tests/modules/instruments/InstrumentPatchRig.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace ambrin {

using namespace ambrin::test;

namespace {

// Formats a row the way the saved text has it, without spaces, so it can be compared with a
// trimmed line directly.
std::string RowText(const std::array<std::uint8_t, 16>& row)
{
    std::string text = "[";
    for (int c = 0; c < 16; ++c)
    {
        if (c > 0)
            text += ",";
        text += std::to_string(row[static_cast<std::size_t>(c)]);
    }
    return text + "]";
}

// The five-row grid as the arpeggiator has it, on the factory API's row 0.
class FiveRowGrid : public AbstractGridModule<4, 5, 16>
{
public:
    explicit FiveRowGrid(ModuleAPI& api_) : AbstractGridModule(api_, 1) {}
};

class SequencerTest : public ::testing::Test
{
protected:
    // The host and module pointers belong to the processor and are replaced here, so pointers kept
    // from an earlier Build must not be used. The factory and its parameter row stay, which lets a
    // test preset slots but also carries old values over. The grid is published before the sample
    // rate is set.
    void Build(const std::string& entries = {})
    {
        tree = entries.empty() ? nullptr : StateBlock(entries);
        LoadData state;
        state.stateTree = tree.get();
        processor = factory.Create("Sequencer", state);
        ASSERT_NE(processor, nullptr) << factory.error;
        host = dynamic_cast<ModuleHostProcessor*>(processor.get());
        module = dynamic_cast<SequencerModule*>(host->module);
        ASSERT_NE(module, nullptr);
        factory.Publish();
        processor->SetSampleRate(48000, 256);
    }
    // Writes the edit grid and copies it whole to the play grid, so the next frame plays the cell
    // without waiting for a hand-over. Needs a Build first.
    void Cell(int row, int step, int value, int page = 0)
    {
        module
            ->editGrid[static_cast<std::size_t>(page)][static_cast<std::size_t>(row)][static_cast<std::size_t>(step)] =
            static_cast<std::uint8_t>(value);
        module->playGrid = module->editGrid;
    }
    // One frame at the transport position (quarter notes); answers the frame handed on.
    TidewellFrame* At(double quarters, bool playing = true)
    {
        // The transport is set before the frame runs because the steps follow from it. The frame
        // pointer is returned as it is, so a test can tell the input handed on (&input) from a
        // frame of the module's own.
        factory.api.transport.beatPosition = quarters;
        factory.api.transport.playing = playing;
        TidewellFrame* out = processor->ProcessFrame(&input);
        processor->ProcessAudio(&signal, out);
        return out;
    }
    // A step lasts a quarter of a quarter note. The extra 0.01 keeps the position clear of the
    // boundary: Step(5) is 1.26, inside the step from 1.25 to 1.5.
    TidewellFrame* Step(int sixteenth, bool playing = true) { return At(sixteenth / 4.0 + 0.01, playing); }
    std::vector<int> Notes(const TidewellFrame* f)
    {
        std::vector<int> n;
        for (int k = 0; k < f->noteCount; ++k)
            n.push_back(f->notes[k].note);
        return n;
    }

    // Declared before the processor so that it is destroyed after the processor it created.
    RatedFactory factory;
    std::unique_ptr<Processor2> processor;
    ModuleHostProcessor* host = nullptr;
    SequencerModule* module = nullptr;
    std::unique_ptr<NotationNode> tree;
    TidewellFrame input;
    SignalValue signal{256};
};

// Seven degrees make an octave and negative degrees round down to the octave below. Degree -1 is
// the seventh step one octave down, 11 - 12 = -1, and -8 the same step two octaves down, 11 - 24 =
// -13.
TEST(ScaleDegreeOffsetTest, DegreesWrapByOctaves)
{
    struct Case
    {
        int degree;
        int offset;
    } cases[] = {{-7, -12}, {-1, 11 - 12}, {0, 0}, {1, 2}, {6, 11}, {7, 12}, {-8, -12 - 1}, {-6, 2 - 12}};
    for (const Case& c : cases)
        EXPECT_EQ(ScaleDegreeOffset(c.degree, kMajorPattern), c.offset) << c.degree;
    EXPECT_EQ(ScaleDegreeOffset(-1, kMinorPattern), 10 - 12);
}

TEST_F(SequencerTest, TheGridTextHasOneLinePerRowAndReadsBack)
{
    Build();
    Cell(0, 0, 1);
    Cell(14, 15, 2, 3);
    Cell(7, 5, 2, 1);
    const std::vector<std::string> lines = TrimmedLines(SavedText(*host));
    // Each of the four pages takes 17 lines, two brackets and 15 rows; the other two are the
    // opening and closing lines of the grid.
    ASSERT_GE(lines.size(), 1u + 4u * 17u + 1u);
    EXPECT_EQ(lines[0], "grid : [");
    std::size_t i = 1;
    // Commas stand between rows and between pages, but not after the last of either.
    for (int p = 0; p < 4; ++p)
    {
        EXPECT_EQ(lines[i++], "[");
        for (int r = 0; r < 15; ++r)
            EXPECT_EQ(lines[i++], RowText(module->editGrid[static_cast<std::size_t>(p)][static_cast<std::size_t>(r)]) +
                                      (r < 14 ? "," : ""));
        EXPECT_EQ(lines[i++], p < 3 ? "]," : "]");
    }
    EXPECT_EQ(lines[i++], "]");
    EXPECT_EQ(lines[i++], "enable : 1.00");
    EXPECT_EQ(lines[i++], "page : 0.00");
    EXPECT_EQ(lines[i++], "mode : 0");
    EXPECT_EQ(lines[i++], "pitch : 0");

    const auto saved = module->editGrid;
    module->modeSelector.Select(2);
    // Selecting wraps by octaves, so 14 becomes 2. Loading limits to 11 instead, so the 2 expected
    // below shows that the wrapped value was the one saved.
    module->pitchSelector.Select(14);
    const std::string text = SavedText(*host);
    // Replaces the processor, so the comparisons below read a new module; the grid was copied
    // before that.
    Build(text);
    EXPECT_EQ(module->editGrid, saved);
    EXPECT_EQ(module->mode.load(), 2);
    EXPECT_EQ(module->pitch.load(), 2);
}

TEST(StepGridTest, AFiveRowGridWritesFiveRowLinesPerPage)
{
    FakeMainAPI api;
    FiveRowGrid grid(api);
    grid.editGrid[2][4][9] = 1;
    ByteBuffer buffer;
    StateTextOutput output{&buffer};
    ASSERT_TRUE(grid.SaveState(output, nullptr));
    const std::vector<std::string> lines = TrimmedLines(RenderStateText(buffer));
    EXPECT_EQ(lines[0], "grid : [");
    EXPECT_EQ(lines[1 + 2 * 7 + 5], RowText(grid.editGrid[2][4])); // page 2's last row, no comma
    // Seven lines per page here, two brackets and five rows, put the closing bracket at 1 + 4 * 7
    // = 29.
    EXPECT_EQ(lines[1 + 4 * 7], "]");
}

TEST_F(SequencerTest, MalformedGridsFailAndKeepTheCellsReadSoFar)
{
    const auto rows = [](int count, const std::string& row) {
        std::string text = "[ ";
        for (int r = 0; r < count; ++r)
            text += row + (r + 1 < count ? "," : "");
        return text + " ]";
    };
    // A value that differs from the filler 9 and from the 0 of the empty page, so it is clear
    // which text wrote a cell.
    const std::string ones = "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";
    const std::string empty = rows(15, "[0]"); // a page that sets only step 0 of each row to 0
    // One module serves all the cases, so its grid is refilled before each load.
    Build();
    LoadData data;
    struct Case
    {
        const char* what;
        std::string text;
        bool loads;
    } cases[] = {
        {"14 rows on page 1", "grid : [ " + rows(15, ones) + ", " + rows(14, ones) + ", " + empty + ", " + empty + " ]",
         false},
        {"17 values",
         "grid : [ " + rows(15, "[2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2]") + ", " + empty + ", " + empty + ", " + empty +
             " ]",
         false},
        {"three pages", "grid : [ " + empty + ", " + empty + ", " + empty + " ]", false},
        {"words and large numbers",
         "grid : [ " + rows(15, "[x,300,2]") + ", " + empty + ", " + empty + ", " + empty + " ]", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The filler marks cells that a load did not touch, such as step 3 of a row with three
        // values.
        for (auto& page : module->editGrid)
            for (auto& row : page)
                row.fill(9);
        tree = StateBlock(c.text);
        // Has to be set again after each new tree, since assigning the tree frees the old nodes.
        data.stateTree = tree.get();
        EXPECT_EQ(module->LoadState(data), c.loads);
    }
    // The last case: a word reads 0, 300 its low byte, cells past the row keep their value.
    EXPECT_EQ(module->editGrid[0][3][0], 0);
    // 300 - 256 = 44.
    EXPECT_EQ(module->editGrid[0][3][1], 44);
    EXPECT_EQ(module->editGrid[0][3][2], 2);
    EXPECT_EQ(module->editGrid[0][3][3], 9);
    // The first case kept page 0 and the rows of page 1 before the count was checked.
    tree = StateBlock(cases[0].text);
    data.stateTree = tree.get();
    module->LoadState(data);
    // Before this load the cell held the filler 9, as the last case wrote three steps per row. The
    // 1 therefore comes from a load that failed in the end, so a failed load can leave the grid
    // partly replaced.
    EXPECT_EQ(module->editGrid[0][14][15], 1);
}

// Modes 0 and 1 climb two octaves from 36 in major and minor, 15 rows ending on 60. Mode 2 climbs
// by semitones from 41 plus the root, so root 9 starts at 50. Mode 3 is a list that is not in
// rising order and ignores the root, hence the same rows for 0 and 7.
TEST_F(SequencerTest, RowsFollowTheModeAndTheRoot)
{
    Build();
    struct Case
    {
        int mode;
        int pitch;
        std::vector<int> rows;
    } cases[] = {
        {0, 0, {36, 38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60}},
        {1, 0, {36, 38, 39, 41, 43, 44, 46, 48, 50, 51, 53, 55, 56, 58, 60}},
        {2, 0, {41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55}},
        {3, 0, {35, 38, 41, 43, 45, 47, 48, 50, 42, 44, 46, 49, 51, 52, 55}},
        {3, 7, {35, 38, 41, 43, 45, 47, 48, 50, 42, 44, 46, 49, 51, 52, 55}},
        {2, 9, {50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64}},
    };
    for (const Case& c : cases)
    {
        module->modeSelector.Select(c.mode);
        module->pitchSelector.Select(c.pitch);
        At(0.0, false); // the frame takes the new mode and root
        std::vector<int> rows;
        for (int j = 0; j < 15; ++j)
            rows.push_back(module->RowPitch(j));
        EXPECT_EQ(rows, c.rows) << c.mode << ", " << c.pitch;
    }
}

// Row 2 is pitch 40 and row 7 is pitch 48. The start level is 42 times the cell value, so 1 gives
// 42 and 2 gives 84. Going from value 1 to 2 on the next step ends the note and starts another
// with a new id, while equal neighbours hold one note.
TEST_F(SequencerTest, CellsStartAndEndNotesAlongTheSteps)
{
    Build();
    Cell(7, 0, 1);
    Cell(7, 1, 2);
    for (int s = 0; s < 16; ++s)
        Cell(2, s, 1); // a full row: one held note
    // A stopped frame first gives the module a known position and lets it take its settings before
    // the first step.
    At(0.0, false);
    TidewellFrame* out = Step(0);
    EXPECT_EQ(Notes(out), (std::vector<int>{40, 48}));
    const std::int32_t first = out->notes[1].id;
    const std::int32_t held = out->notes[0].id;
    EXPECT_EQ(out->notes[1].startLevel, 42.0f);
    EXPECT_EQ(out->notes[1].age, 1);
    // Still inside step 0, so the note goes on, now with its level as a brightness from 0 to 1.
    out = At(0.1);
    EXPECT_FLOAT_EQ(out->notes[1].brightnessRing.Latest(), 42.0f / 127.0f);
    out = Step(1);
    ASSERT_EQ(Notes(out), (std::vector<int>{40, 48}));
    EXPECT_NE(out->notes[1].id, first);
    EXPECT_EQ(out->notes[1].startLevel, 84.0f);
    out = Step(2);
    EXPECT_EQ(Notes(out), std::vector<int>{40});
    for (int s = 3; s < 40; ++s)
        out = Step(s);
    ASSERT_EQ(out->noteCount, 1);
    // Steps 16 and 32 lie in this run, so the held note keeps its id across bar lines too.
    EXPECT_EQ(out->notes[0].id, held);
}

TEST_F(SequencerTest, AStoppedTransportOrADisabledModulePassesTheInputOn)
{
    Build();
    Cell(5, 0, 1);
    // The input carries a note of its own, so that passing it on and playing the grid give
    // different results.
    WriteRecognisedFrame(input, {{77, 62.0f, 90.0f}});
    At(0.0, false);
    EXPECT_EQ(At(0.0, false), &input);
    TidewellFrame* out = Step(0);
    EXPECT_NE(out, &input);
    // Row 5 is pitch 45. The input's note is absent: while playing, the grid's notes replace the
    // input's.
    EXPECT_EQ(Notes(out), std::vector<int>{45});
    EXPECT_EQ(At(0.3, false), &input); // stopping counts as a step and hands the input on
    EXPECT_EQ(module->outputFrame.noteCount, 0);

    // Slot 0 is the enable slot. Even with the transport running at Step(16), a value of 0 hands
    // the input on and reports the module as bypassed.
    factory.EditRow()[0].StoreValue(0.0f);
    factory.Publish();
    EXPECT_EQ(Step(16), &input);
    EXPECT_TRUE(processor->IsBypassed());
}

TEST_F(SequencerTest, StartingTheTransportIsAStepAndNegativePositionsMakeNone)
{
    Build();
    Cell(9, 0, 1);
    Cell(9, 15, 1);
    At(0.0, false);
    EXPECT_EQ(Notes(At(0.0, true)), std::vector<int>{52}); // no movement, but the transport started
    Build();
    // The cell on the last step is what a position just before zero would sound if it wrapped into
    // the bar, as -0.2 quarters is step -1.
    Cell(9, 15, 1);
    At(-2.0, false);
    EXPECT_EQ(At(-0.2, true)->noteCount, 0);
    EXPECT_EQ(At(-0.1, true)->noteCount, 0);
}

// Changing mode or root ends the held note at the next frame, so it does not ring on at the old
// pitch. The full row then stays silent, since a note starts on a change of row or cell and
// neither changes here.
TEST_F(SequencerTest, AModeOrRootChangeEndsEveryNoteAtOnce)
{
    Build();
    for (int s = 0; s < 16; ++s)
        Cell(4, s, 1);
    At(0.0, false);
    EXPECT_EQ(Step(0)->noteCount, 1);
    module->pitchSelector.Select(3);
    EXPECT_EQ(Step(1)->noteCount, 0);
    EXPECT_EQ(Step(2)->noteCount, 0); // the row did not change: nothing starts again
    module->modeSelector.Select(1);
    EXPECT_EQ(Step(3)->noteCount, 0);
}

TEST_F(SequencerTest, APageKnobMovedMidBarPlaysFromTheNextBar)
{
    Build();
    Cell(0, 0, 1, 0);
    Cell(14, 0, 1, 2);
    At(0.0, false);
    EXPECT_EQ(Notes(Step(0)), std::vector<int>{36});
    // 0.6 * 3 = 1.8, which rounds to 2.
    factory.EditRow()[1].StoreValue(0.6f); // rounds to page 2
    factory.Publish();
    for (int s = 1; s <= 15; ++s)
        Step(s);
    // The knob's page is noted at once but waits for step 16, the first of the next bar; until
    // then page 0 goes on sounding.
    EXPECT_EQ(module->requestedPage, 2);
    EXPECT_EQ(module->currentPage, 0);
    EXPECT_EQ(Notes(Step(16)), std::vector<int>{60});
    EXPECT_EQ(module->currentPage, 2);
    // The slot is moved from 0.6 to the exact value of the page it chose.
    EXPECT_FLOAT_EQ(factory.EditRow()[1].a, 2.0f / 3.0f);
}

// Going up from the lowest set row, a row is taken with odds of 0.4, otherwise the next one is
// tried, and the top row takes the rest. Two rows give 0.4 and 0.6; three give 0.4, 0.6 * 0.4 =
// 0.24 and 0.36.
TEST(StepGridTest, TheRowChoiceTakesTheLowerOfTwoRowsFourTimesInTen)
{
    FakeMainAPI api;
    FiveRowGrid grid(api);
    grid.editGrid[0][1][0] = 1;
    grid.editGrid[0][3][0] = 1;
    grid.editGrid[0][0][1] = 1;
    grid.editGrid[0][2][1] = 1;
    grid.editGrid[0][4][1] = 1;
    constexpr int kBars = 20000;
    // Indexed by step and then by row. Steps 0 and 1 have set cells, so their choice is a valid
    // row index.
    int counts[2][5] = {};
    for (int bar = 0; bar < kBars; ++bar)
    {
        grid.ChooseRows(-1.0f, 0.0f);
        ++counts[0][static_cast<int>(grid.rowChoice[0])];
        ++counts[1][static_cast<int>(grid.rowChoice[1])];
        // A step with no set cell has no row to choose, which is written as -1.
        EXPECT_EQ(grid.rowChoice[2], -1.0f);
    }
    // Binomial standard deviations are below 0.004 of the bars: a bound of five of them.
    EXPECT_NEAR(counts[0][1] / double(kBars), 0.4, 0.02);
    EXPECT_NEAR(counts[0][3] / double(kBars), 0.6, 0.02);
    EXPECT_NEAR(counts[1][0] / double(kBars), 0.4, 0.02);
    EXPECT_NEAR(counts[1][2] / double(kBars), 0.24, 0.02);
    EXPECT_NEAR(counts[1][4] / double(kBars), 0.36, 0.02);
}

TEST_F(SequencerTest, TheSettingsBesideTheGridLoadAndAGridAloneLoadsAsBefore)
{
    const std::string page = "[ [0],[0],[0],[0],[0],[0],[0],[0],[0],[0],[0],[0],[0],[0],[0] ]";
    const std::string grid = "grid : [ " + page + ", " + page + ", " + page + ", " + page + " ]\n";
    Build(grid + "enable : 0.00\npage : 0.67\nmode : 3\npitch : 30\n");
    EXPECT_FLOAT_EQ(factory.EditRow()[0].a, 0.0f);
    EXPECT_FLOAT_EQ(factory.EditRow()[1].a, 0.67f);
    EXPECT_EQ(module->mode.load(), 3);
    // A loaded pitch is limited to 11, not wrapped: wrapping would turn 30 into 6.
    EXPECT_EQ(module->pitch.load(), 11);
    // The slots belong to the factory's grid and outlive the module, so they are reset by hand.
    // Otherwise the 0 and 0.67 loaded above would still be there for the next Build.
    factory.EditRow()[0] = ParameterSlot{}; // a new patch's grid row
    factory.EditRow()[1] = ParameterSlot{};
    Build(grid);
    // With no entries beside the grid the module comes up enabled, on page 0 and in mode 0.
    EXPECT_FLOAT_EQ(factory.EditRow()[0].a, 1.0f);
    EXPECT_FLOAT_EQ(factory.EditRow()[1].a, 0.0f);
    EXPECT_EQ(module->mode.load(), 0);

    // Cabled knobs come back as their cables and are saved as cable blocks.
    factory.EditRow()[0] = ParameterSlot{};
    factory.EditRow()[1] = ParameterSlot{};
    Build(grid + "enable : Cable\n{\nhost : 3\nparameter : 5\n}\npage : Cable\n{\nhost : 4\nparameter : 2\n}\n");
    for (const auto& [slot, sourceHost, parameter] : {std::tuple{0, 3, 5}, std::tuple{1, 4, 2}})
    {
        const CableSource source = factory.api.FindCableSource(&factory.EditRow()[slot]);
        EXPECT_EQ(source.host, sourceHost) << slot;
        EXPECT_EQ(source.parameter, parameter) << slot;
    }
    // Looks for the five lines of a cable block one after another anywhere in the text, so the
    // order of the other entries does not matter.
    const std::vector<std::string> saved = TrimmedLines(SavedText(*host));
    for (const std::vector<std::string>& block :
         {std::vector<std::string>{"enable : Cable", "{", "host : 3", "parameter : 5", "}"},
          std::vector<std::string>{"page : Cable", "{", "host : 4", "parameter : 2", "}"}})
        EXPECT_NE(std::search(saved.begin(), saved.end(), block.begin(), block.end()), saved.end()) << block[0];
}

TEST_F(SequencerTest, BlocksAllocateNothingWithEightNotes)
{
    Build();
    // Strides of 1, 2 and 3 steps and two cell values make the rows start and end notes at
    // different times, so the counted frames cover changes as well as held notes.
    for (int r = 0; r < 8; ++r)
        for (int s = 0; s < 16; s += 1 + r % 3)
            Cell(r, s, 1 + r % 2);
    std::vector<Recognised> held;
    for (int k = 0; k < 8; ++k)
        held.push_back({200 + k, 50.0f + k, 80.0f});
    WriteRecognisedFrame(input, held);
    At(0.0, false);
    // Counts from here on, after building, filling the input and the first frame, which may
    // allocate.
    AllocationCounter counter;
    // Two frames per step: 0.125 quarters is half a sixteenth, so 200 frames run for 25 quarters,
    // past six bar lines.
    for (int f = 0; f < 200; ++f)
        At(f * 0.125, true);
    EXPECT_EQ(counter.count(), 0);
}

} // namespace

} // namespace ambrin
