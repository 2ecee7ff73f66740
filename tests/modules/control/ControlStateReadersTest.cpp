// The state readers of the step grids and the Modulators on parsed texts, framework-free so
// that the same tests also run under AddressSanitizer: the grid cells go into storage of
// exactly their size.
#include "formats/Notation.h"
#include "modules/control/GridStateReader.h"
#include "modules/control/ModulatorsStateReader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ambrin {

namespace {

constexpr int kSteps = 16;

std::unique_ptr<NotationNode> State(const std::string& entries)
{
    return ParseNotationText("state : {\n" + entries + "\n}");
}

// A page of `rows` copies of a row.
std::string Page(int rows, const std::string& row)
{
    std::string text = "[ ";
    for (int r = 0; r < rows; ++r)
        text += row + (r + 1 < rows ? "," : "");
    return text + " ]";
}

std::string Grid(const std::string& p0, const std::string& p1, const std::string& p2, const std::string& p3)
{
    return "grid : [ " + p0 + ", " + p1 + ", " + p2 + ", " + p3 + " ]";
}

// Four pages of cells, all 9 to begin with, in exact-size storage.
struct Cells
{
    explicit Cells(int rows_) : rows(rows_), data(std::make_unique<std::uint8_t[]>(Size()))
    {
        std::fill(data.get(), data.get() + Size(), std::uint8_t{9});
    }
    std::size_t Size() const { return 4u * static_cast<std::size_t>(rows) * kSteps; }
    bool Read(const NotationNode& state) { return ReadGridCells(state, 4, rows, kSteps, data.get()); }
    int At(int page, int row, int step) const
    {
        return data[(static_cast<std::size_t>(page) * rows + row) * kSteps + step];
    }

    int rows;
    std::unique_ptr<std::uint8_t[]> data;
};

TEST(GridStateReader, CellsAreReadIntoTheirPageRowAndStepForFifteenAndFiveRows)
{
    for (const int rows : {15, 5})
    {
        SCOPED_TRACE(rows);
        const std::string full = "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]";
        const auto state = State(Grid(Page(rows, "[0]"), Page(rows, full), "0", Page(rows, "[x,300,-1]")));
        Cells cells(rows);
        ASSERT_TRUE(cells.Read(*state));
        EXPECT_EQ(cells.At(0, rows - 1, 0), 0);
        EXPECT_EQ(cells.At(0, rows - 1, 1), 9); // a short row leaves the rest
        for (int s = 0; s < kSteps; ++s)
            EXPECT_EQ(cells.At(1, rows - 1, s), s + 1);
        EXPECT_EQ(cells.At(2, 0, 0), 9);  // a page that holds no rows is skipped
        EXPECT_EQ(cells.At(3, 0, 0), 0);  // a word reads 0
        EXPECT_EQ(cells.At(3, 0, 1), 44); // 300's low byte
        EXPECT_EQ(cells.At(3, 0, 2), 255);
    }
}

TEST(GridStateReader, MalformedGridsFailAndKeepTheCellsReadSoFar)
{
    const std::string ones = "[1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1]";
    const std::string empty = Page(15, "[0]");
    struct Case
    {
        const char* what;
        std::string text;
        int pagesRead; // pages written before the failure
    } cases[] = {
        {"a page of 14 rows", Grid(Page(15, ones), Page(14, ones), empty, empty), 1},
        {"a row of 17 values", Grid(Page(15, ones), Page(15, "[2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2,2]"), empty, empty), 1},
        {"three pages", "grid : [ " + Page(15, ones) + ", " + empty + ", " + empty + " ]", 0},
        {"five pages", "grid : [ " + Page(15, ones) + ", " + empty + ", " + empty + ", " + empty + ", " + empty + " ]",
         0},
        {"a number for a grid", "grid : 4", 0},
        {"an entry of no value before it", "other\n" + Grid(Page(15, ones), empty, empty, empty), 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Cells cells(15);
        EXPECT_FALSE(cells.Read(*State(c.text)));
        EXPECT_EQ(cells.At(0, 14, 15), c.pagesRead > 0 ? 1 : 9);
    }
    // The settings and other single values beside the grid do not fail it.
    Cells cells(15);
    EXPECT_TRUE(cells.Read(
        *State("enable : Cable\n{\nhost : 1\n}\nmode : 2\nname : x\n" + Grid(Page(15, ones), empty, empty, empty))));
    EXPECT_EQ(cells.At(0, 0, 0), 1);
}

TEST(GridStateReader, SettingsKeepTheirValuesWhenAbsentAndStayWithinTheirRanges)
{
    struct Case
    {
        const char* text;
        int mode, pitch;
    } cases[] = {
        {"", 1, 5},
        {"mode : 3\npitch : 11", 3, 11},
        {"mode : 2.7\npitch : 30", 2, 11},
        {"mode : -2\npitch : -0.5", 0, 0},
        {"mode : 1e300\npitch : -1e300", 3, 0}, // huge numbers are held before the cut to an integer
        {"mode : word\npitch : nan", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        GridSettings settings;
        settings.mode = 1;
        settings.pitch = 5;
        ReadGridSettings(*State(std::string("x : 1\n") + c.text), settings);
        EXPECT_EQ(settings.mode, c.mode);
        EXPECT_EQ(settings.pitch, c.pitch);
        EXPECT_EQ(settings.enable, nullptr);
    }
    const auto state = State("enable : 0.25\npage : Cable\n{\nhost : 3\nparameter : 1\n}");
    GridSettings settings;
    ReadGridSettings(*state, settings);
    ASSERT_NE(settings.enable, nullptr);
    ASSERT_NE(settings.page, nullptr);
    EXPECT_EQ(settings.page->typeWord, "Cable");
}

TEST(ModulatorsStateReader, FourEntriesInOrderWithTheirLevelsTimesAndCables)
{
    const auto state = State("m0 : Modulator\n{\nkind : ADSR\ny0 : 0.25\nx1 : 0.1\ny1 : 0.5\nx2 : 0.2\ny2 : 0.75\n"
                             "x3 : 0.3\ny3 : 1.00\nx0 : 9\ny4 : 9\nyy : 9\n}\n"
                             "other : 1\n"
                             "m1 : Modulator\n{\ny0 : 0.9\n}\n"
                             "m2 : Modulator\n{\nkind : Sine\ny1 : Cable\n{\nhost : 3\nparameter : 7\n}\n"
                             "y2 : Cable\n{\nhost : 3\n}\n}\n"
                             "m3 : Modulator\n{\nkind : Sourced\n}\n"
                             "m4 : Modulator\n{\nkind : Strike\n}\n");
    std::array<ModulatorEntry, 4> m;
    ReadModulatorsState(*state, m);

    ASSERT_TRUE(m[0].present);
    EXPECT_EQ(m[0].kind, "ADSR");
    const float levels[] = {0.25f, 0.5f, 0.75f, 1.0f};
    const float times[] = {0.1f, 0.2f, 0.3f};
    for (std::size_t i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(m[0].levels[i].has_value());
        EXPECT_FLOAT_EQ(*m[0].levels[i], levels[i]);
        EXPECT_EQ(m[0].cables[i].host, -1);
    }
    for (std::size_t i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(m[0].times[i].has_value());
        EXPECT_FLOAT_EQ(*m[0].times[i], times[i]);
    }

    EXPECT_FALSE(m[1].present); // no kind: left alone, its place used up

    ASSERT_TRUE(m[2].present);
    EXPECT_EQ(m[2].kind, "Sine");
    EXPECT_FALSE(m[2].levels[0].has_value());
    EXPECT_EQ(m[2].levels[1], 0.0f);
    EXPECT_EQ(m[2].cables[1].host, 3);
    EXPECT_EQ(m[2].cables[1].parameter, 7);
    EXPECT_EQ(m[2].levels[2], 0.0f); // a cable without its parameter sets the level alone
    EXPECT_EQ(m[2].cables[2].host, -1);
    EXPECT_EQ(m[2].cables[2].parameter, -1);

    ASSERT_TRUE(m[3].present);
    EXPECT_EQ(m[3].kind, "Sourced"); // the module maps names it does not offer to OFF
}

TEST(ModulatorsStateReader, TheLastWordOnALevelHoldsAndNegativeNumbersAreNoSource)
{
    const auto state = State("m0 : Modulator\n{\nkind : Mux\ny0 : 0.5\ny0 : Cable\n{\nhost : 2\nparameter : 4\n}\n"
                             "y1 : Cable\n{\nhost : 2\nparameter : 4\n}\ny1 : 0.3\n"
                             "y2 : Cable\n{\nhost : -3\nparameter : 4\n}\n}\n"
                             "m1 : Modulator\n{\nkind\n}\n"
                             "m2 : Modulator\n{\nkind : Saw\ny0 : x\n}\n");
    std::array<ModulatorEntry, 4> m;
    ReadModulatorsState(*state, m);
    ASSERT_TRUE(m[0].present);
    EXPECT_EQ(m[0].levels[0], 0.0f);
    EXPECT_EQ(m[0].cables[0].host, 2);
    EXPECT_FLOAT_EQ(*m[0].levels[1], 0.3f); // still cabled, the value kept underneath
    EXPECT_EQ(m[0].cables[1].parameter, 4);
    EXPECT_EQ(m[0].cables[2].host, -1);
    EXPECT_FALSE(m[1].present); // a kind without its value
    ASSERT_TRUE(m[2].present);
    EXPECT_EQ(m[2].levels[0], 0.0f); // a word reads 0
}

} // namespace

} // namespace ambrin
