/*
 * Checks the text form of a grid cell: SaveSlotEntry writes a number or a cable block, and
 * LoadSlotEntry reads it back. Loading ends in one of three ways: the cell is replaced by the
 * default cell with the number stored, a callback receives the cable's host and parameter and the
 * cell stays untouched, or the entry is not understood and neither happens. The last test runs
 * both directions through a whole grid, with the callback making the connections.
 */
#include "engine/grid/SlotStateText.h"
#include "engine/grid/PatchGrid.h"
#include "formats/ByteBuffer.h"
#include "formats/Notation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace ambrin {

namespace {

ParameterSlot CellOfType(std::int32_t type)
{
    ParameterSlot s;
    s.type = type;
    return s;
}

std::string Saved(const ParameterSlot& cell, CableSource source)
{
    ByteBuffer buffer;
    // EXPECT and not ASSERT, because the fatal form cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(SaveSlotEntry(buffer, "gain", cell, source));
    return RenderStateText(buffer);
}

TEST(SlotStateText, WritesNumbersFromTheTypesValueFieldAndCablesAsBlocks)
{
    ParameterSlot plain;
    plain.a = 0.5f;
    // Differs from a, so writing the wrong field would give 0.90.
    plain.c = 0.9f;
    EXPECT_EQ(Saved(plain, {}), "gain : 0.50\n");

    ParameterSlot byTime = CellOfType(SlotType::EnvelopeByTime);
    // The type decides which field is the value: t1 here, b for held cells, a for plain ones.
    byTime.t1 = 0.3f;
    EXPECT_EQ(Saved(byTime, {}), "gain : 0.30\n");
    ParameterSlot held = CellOfType(SlotType::Held);
    held.b = 0.4f;
    EXPECT_EQ(Saved(held, {}), "gain : 0.40\n");
    // Only a named source makes a cable entry.
    EXPECT_EQ(Saved(CellOfType(SlotType::Cable), {-1, 4}), "gain : 1.00\n");

    const std::string cable = Saved(CellOfType(SlotType::Cable), {3, 5});
    std::vector<std::string> lines;
    // Splits at line ends and trims spaces, so the check does not depend on indentation. A line of
    // spaces becomes empty, since both searches then return npos and the erase calls accept that.
    for (std::size_t from = 0, to; (to = cable.find('\n', from)) != std::string::npos; from = to + 1)
    {
        std::string line = cable.substr(from, to - from);
        line.erase(0, line.find_first_not_of(' '));
        line.erase(line.find_last_not_of(' ') + 1);
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"gain : Cable", "{", "host : 3", "parameter : 5", "}"})) << cable;
}

TEST(SlotStateText, ReadsNumbersAndCables)
{
    struct Case
    {
        std::string name;
        std::string text;
        std::int32_t defaultType;
        bool understood;
        // The host and parameter pairs that the callback must receive, in order; empty when no
        // connection is expected.
        std::vector<std::pair<int, int>> connects;
        bool written; // the default cell with a stored number
        // Rows fill these by position, in the order a, c, t1, b, so reordering the members would
        // silently change what the table means.
        float a = 0, c = 0, t1 = 0, b = 0;
    };
    // Numbers are limited to 0..1, and a word reads as 0. For a plain cell the number goes into
    // both a and c, while the envelope and held rows change just t1 or b. In a cable block a host
    // that is not a number is passed over for the next one, but a missing parameter or a negative
    // host rejects the whole entry.
    const std::vector<Case> cases = {
        {"number", "gain : 0.50", SlotType::Plain, true, {}, true, 0.5f, 0.5f, 0.1f, 0.2f},
        {"number above 1", "gain : 1.70", SlotType::Plain, true, {}, true, 1.0f, 1.0f, 0.1f, 0.2f},
        {"negative number", "gain : -2", SlotType::Plain, true, {}, true, 0.0f, 0.0f, 0.1f, 0.2f},
        {"word where a number belongs", "gain : abc", SlotType::Plain, true, {}, true, 0.0f, 0.0f, 0.1f, 0.2f},
        {"envelope time", "gain : 0.30", SlotType::EnvelopeByTime, true, {}, true, 0.7f, 0.7f, 0.3f, 0.2f},
        {"held value", "gain : 0.40", SlotType::Held, true, {}, true, 0.7f, 0.7f, 0.1f, 0.4f},
        {"modulation source stores nothing", "gain : 0.40", SlotType::Source, true, {}, true, 0.7f, 0.7f, 0.1f, 0.2f},
        {"cable block", "gain : Cable\n{\n   host : 3\n   parameter : 5\n}\n", SlotType::Plain, true, {{3, 5}}, false},
        {"cable block without parameter", "gain : Cable { host : 3 }", SlotType::Plain, false, {}, false},
        {"cable block with a negative host",
         "gain : Cable { host : -1\n parameter : 2 }",
         SlotType::Plain,
         false,
         {},
         false},
        {"cable host given as a word first",
         "gain : Cable { host : x\n host : 4\n parameter : 1 }",
         SlotType::Plain,
         true,
         {{4, 1}},
         false},
        {"source child", "gain : { source : { host : 2\n parameter : 7 } }", SlotType::Plain, true, {{2, 7}}, false},
        {"source child beside a type word",
         "gain : Knob { source : { host : 2\n parameter : 7 } }",
         SlotType::Plain,
         true,
         {{2, 7}},
         false},
        {"source child without host", "gain : { source : { parameter : 7 } }", SlotType::Plain, false, {}, false},
        {"other type word", "gain : Other { }", SlotType::Plain, false, {}, false},
        {"no value", "gain", SlotType::Plain, false, {}, false},
        {"several children", "gain : { a : 1\n b : 2 }", SlotType::Plain, false, {}, false},
    };
    for (const auto& tc : cases)
    {
        // Owns the parsed tree; LoadSlotEntry just gets the raw pointer, so this has to live until
        // the call returns.
        const auto entry = ParseNotationText(tc.text);
        ParameterSlot defaultCell = CellOfType(tc.defaultType);
        // Chosen to differ from the stored numbers, so fields that a row leaves alone can be told
        // from the one it sets.
        defaultCell.a = defaultCell.c = 0.7f;
        defaultCell.t1 = 0.1f;
        defaultCell.b = 0.2f;
        ParameterSlot cell;
        cell.spareWord = 99; // marks the cell as untouched
        std::vector<std::pair<int, int>> connects;
        const bool understood = LoadSlotEntry(entry.get(), cell, defaultCell,
                                              [&](int host, int parameter) { connects.emplace_back(host, parameter); });
        EXPECT_EQ(understood, tc.understood) << tc.name;
        EXPECT_EQ(connects, tc.connects) << tc.name;
        if (!tc.written)
        {
            EXPECT_EQ(cell.spareWord, 99u) << tc.name;
            continue;
        }
        EXPECT_EQ(cell.type, tc.defaultType) << tc.name;
        // The mark is gone because the whole default cell was copied over, not just its value
        // field.
        EXPECT_EQ(cell.spareWord, 0u) << tc.name;
        EXPECT_FLOAT_EQ(cell.a, tc.a) << tc.name;
        EXPECT_FLOAT_EQ(cell.c, tc.c) << tc.name;
        EXPECT_FLOAT_EQ(cell.t1, tc.t1) << tc.name;
        EXPECT_FLOAT_EQ(cell.b, tc.b) << tc.name;
        // Not set on the default cell above, so this is the ordinary default carried through.
        EXPECT_FLOAT_EQ(cell.d, 0.15f) << tc.name;
    }
    ParameterSlot untouched;
    // A missing entry is reported as not understood, just like an unreadable one.
    EXPECT_FALSE(LoadSlotEntry(nullptr, untouched, ParameterSlot{}, [](int, int) {}));
}

TEST(SlotStateText, ASavedPatchReadsBackIntoTheSameGrid)
{
    // A module at host 10 with a number in slot 0, a cable from (3, 5) in slot 1 and one
    // from the MIDI control module's parameter 2 in slot 2 (stored at host 10, slot 2).
    constexpr int kHost = 10;
    PatchGridCopies saved;
    // Text holds two decimals; 0.25 survives that exactly, which allows the plain equality checks
    // at the end.
    saved.GetEditRow(kHost)[0].StoreValue(0.25f);
    ASSERT_TRUE(saved.ConnectSlot(3, 5, kHost, 1));
    ASSERT_TRUE(saved.ConnectSlot(kHost, 2, 32, 2));

    ByteBuffer buffer;
    // The entries need an enclosing block so that they parse as children of one module.
    buffer.AppendString("module : Test\n{\n");
    const char* names[] = {"level", "depth", "rate"};
    for (int slot = 0; slot < 3; ++slot)
    {
        const ParameterSlot& cell = saved.GetEditRow(kHost)[slot];
        ASSERT_TRUE(SaveSlotEntry(buffer, names[slot], cell, saved.FindCableSource(&cell)));
    }
    buffer.AppendString("}\n");
    const std::string text = RenderStateText(buffer);

    const auto module = ParseNotationText(text);
    ASSERT_NE(module, nullptr);
    // Stops the test here if an entry is missing, because the loop below takes the children by
    // position and not by name.
    ASSERT_EQ(module->count(), 3) << text;
    PatchGridCopies loaded;
    for (int slot = 0; slot < 3; ++slot)
    {
        // For a cable LoadSlotEntry leaves the cell alone, so the callback can change that same
        // cell through ConnectSlot.
        const bool understood =
            LoadSlotEntry(module->child(slot), loaded.GetEditRow(kHost)[slot], ParameterSlot{},
                          [&](int host, int parameter) { loaded.ConnectSlot(host, parameter, kHost, slot); });
        EXPECT_TRUE(understood) << names[slot];
    }
    for (int slot = 0; slot < 3; ++slot)
    {
        const ParameterSlot& a = saved.GetEditRow(kHost)[slot];
        const ParameterSlot& b = loaded.GetEditRow(kHost)[slot];
        EXPECT_EQ(b.type, a.type) << names[slot];
        EXPECT_EQ(b.a, a.a) << names[slot];
        EXPECT_EQ(b.sourceHost, a.sourceHost) << names[slot];
        EXPECT_EQ(b.sourceParameter, a.sourceParameter) << names[slot];
        // The targets are pointers into two different grids and cannot be equal, so their
        // positions within their own grids are compared.
        EXPECT_EQ(loaded.EditGrid().IndexOf(b.cableTarget), saved.EditGrid().IndexOf(a.cableTarget)) << names[slot];
    }
}

} // namespace

} // namespace ambrin
