/*
 * Checks ClearModuleSlot and MoveModule on a player built by PlayerRig. The fixture places one
 * module at host 3, and its tests wire the edit grid by hand, clear a slot, then compare the
 * place, the processor table and the grid cells. A cleared processor is expected in the engine's
 * loadedProcessors, so clearing hands it over instead of destroying it. The MoveModule test builds
 * its own two chains for each case and follows the ids through tree, places and table.
 */
#include "patches/loading/ModuleSlots.h"

#include "tests/patches/loading/PatchTestSupport.h"

#include <gtest/gtest.h>

namespace ambrin {

namespace {

using namespace ambrin::test;

// Member order counts: player refers into rig and grid into player, so rig has to be constructed
// first.
struct ModuleSlotsTest : ::testing::Test
{
    PlayerRig rig{false};
    TidewellPlayer& player = *rig.player;
    PatchGrid& grid = player.grid.EditGrid();

    ModuleSlotsTest()
    {
        rig.Place(3, std::make_shared<StateProcessor>("Dynamics"));
        // The name, busy flag and panel style get values unlike the emptied ones, for example
        // colour 0xff336699 against 0xff000000, so ExpectPlaceEmptied cannot pass on a record that
        // was left alone.
        ModuleSlotRecord& place = player.modulePlaces[3];
        place.name = "Dynamics";
        place.busy = true;
        place.panelStyle = PanelStyle{3.0f, 4, 0xff336699, 2};
    }

    // Writes a cable into the edit grid directly (no loop check).
    void Cable(int row, int slot, int fromRow, int fromSlot)
    {
        ParameterSlot& cell = grid.cells[row][slot];
        // Starting from a default cell drops whatever the cell held before, so only the cable
        // fields set below differ from a default slot.
        cell = ParameterSlot();
        cell.type = SlotType::Cable;
        cell.cableTarget = &grid.cells[fromRow][fromSlot];
        cell.sourceHost = fromRow;
        cell.sourceParameter = fromSlot;
    }

    // Field by field: a byte compare would also compare the padding, which nothing sets.
    static bool IsDefault(const ParameterSlot& cell)
    {
        const ParameterSlot f;
        return cell.type == f.type && cell.cableTarget == f.cableTarget && cell.sourceHost == f.sourceHost &&
               cell.sourceParameter == f.sourceParameter && cell.a == f.a && cell.t1 == f.t1 && cell.b == f.b &&
               cell.t2 == f.t2 && cell.c == f.c && cell.t3 == f.t3 && cell.d == f.d && cell.modA == f.modA &&
               cell.modB == f.modB && cell.modC == f.modC && cell.modD == f.modD && cell.wobbleTable == f.wobbleTable &&
               cell.sourceObject == f.sourceObject && cell.sourceNumber == f.sourceNumber &&
               cell.sourceMode == f.sourceMode && cell.spareWord == f.spareWord;
    }

    void ExpectPlaceEmptied()
    {
        const ModuleSlotRecord& place = player.modulePlaces[3];
        EXPECT_EQ(place.moduleId.load(), 0);
        EXPECT_EQ(place.processorIndex.load(), 0);
        EXPECT_TRUE(place.name.isEmpty());
        EXPECT_FALSE(place.busy.load());
        EXPECT_EQ(place.panelStyle.width, 0.0f);
        EXPECT_EQ(place.panelStyle.extra, 0);
        EXPECT_EQ(place.panelStyle.colour, 0xff000000u);
        EXPECT_EQ(place.panelStyle.panelKind, 0);
        EXPECT_EQ(player.processorTable[3].Get(), nullptr);
        // This has to stop the function on failure, because the next line reads element 0 and the
        // vector could be empty.
        ASSERT_EQ(rig.engine.loadedProcessors.size(), 1u);
        EXPECT_EQ(rig.engine.loadedProcessors[0]->GetName(), "Dynamics");
    }
};

TEST_F(ModuleSlotsTest, WithoutRowResetTheGridStays)
{
    grid.cells[3][2].StoreValue(0.75f);
    Cable(7, 1, 3, 2);
    // With false, row 3 keeps its 0.75 and the cable in row 7 that reads from it stays too.
    ClearModuleSlot(player, 3, false);
    ExpectPlaceEmptied();
    EXPECT_EQ(grid.cells[3][2].a, 0.75f);
    EXPECT_EQ(grid.cells[7][1].type, SlotType::Cable);
}

TEST_F(ModuleSlotsTest, RowResetRemovesCablesIntoTheRowAndTheRowsOwn)
{
    grid.cells[3][2].StoreValue(0.75f);
    // A slot that is neither a value nor a cable shows that the reset goes by row, not by the kind
    // of slot.
    grid.cells[3][99].type = SlotType::Sine;
    Cable(7, 1, 3, 2); // into the cleared row
    Cable(3, 4, 8, 0); // out of it
    Cable(7, 5, 9, 0); // elsewhere
    Cable(20, 0, 3, 99);
    ClearModuleSlot(player, 3, true);
    ExpectPlaceEmptied();
    for (int s = 0; s < PatchGrid::kSlots; ++s)
        EXPECT_TRUE(IsDefault(grid.cells[3][s])) << s;
    EXPECT_TRUE(IsDefault(grid.cells[7][1]));
    EXPECT_TRUE(IsDefault(grid.cells[20][0]));
    EXPECT_EQ(grid.cells[7][5].type, SlotType::Cable);
    EXPECT_EQ(grid.cells[7][5].cableTarget, &grid.cells[9][0]);
}

// A cable whose reset leaves the grid with a loop is put back as it was.
TEST_F(ModuleSlotsTest, ACableIsRestoredWhenTheGridStillLoops)
{
    Cable(7, 1, 3, 2);
    Cable(10, 0, 11, 0);
    Cable(11, 0, 10, 0); // a loop elsewhere, written past the checks
    ClearModuleSlot(player, 3, true);
    // Without the loop between rows 10 and 11 this cell would be emptied, as in the test above.
    // Both the type and the target must come back.
    EXPECT_EQ(grid.cells[7][1].type, SlotType::Cable);
    EXPECT_EQ(grid.cells[7][1].cableTarget, &grid.cells[3][2]);
}

TEST_F(ModuleSlotsTest, SlotsWithoutPlaceAndOutsideTheTable)
{
    // Only the processor is set, without a Place call, and clearing must still take it out of the
    // table. The indices 100 and -1 must return without touching the module at host 3.
    player.SetProcessor(60, std::make_shared<StateProcessor>("Far"));
    ClearModuleSlot(player, 60, true);
    EXPECT_EQ(player.processorTable[60].Get(), nullptr);
    ClearModuleSlot(player, 100, true);
    ClearModuleSlot(player, -1, true);
    EXPECT_EQ(player.modulePlaces[3].moduleId.load(), 3333);
}

TEST(MoveModule, AMoveTakesTheTargetsPlaceRemovesWhatItHeldAndKeepsTheMovedSlot)
{
    struct Case
    {
        const char* name;
        int targetChild;   // child of the second chain; -1 for no target
        bool targetHolds;  // the target refers to another module before
        bool movedRemains; // the moved module is still in the patch afterwards
    };
    const Case cases[] = {
        {"onto an empty position", 2, false, true},
        {"onto a position holding another module", 1, true, true},
        {"without a target", -1, false, false},
    };
    for (const Case& c : cases)
    {
        PlayerRig rig{false};
        TidewellPlayer& player = *rig.player;
        const std::int32_t head = rig.Place(5, std::make_shared<StateProcessor>("Chain"));
        const std::int32_t moved = rig.Place(7, std::make_shared<StateProcessor>("Delay"));
        const std::int32_t other = rig.Place(8, std::make_shared<StateProcessor>("Reverb"));
        const std::int32_t secondHead = rig.Place(12, std::make_shared<StateProcessor>("Chain"));
        rig.AddChain({head, moved});
        // Id 0 makes child 2 of this chain an empty position, while child 1 holds the other
        // module; these are the two targets in the cases.
        rig.AddChain({secondHead, other, 0});
        ModuleTreeNode* target = c.targetChild >= 0 ? &player.moduleTree.children[1].children[c.targetChild] : nullptr;

        MoveModule(player, moved, target);

        EXPECT_EQ(player.moduleTree.children[0].children[1].moduleId, 0) << c.name << ": its old place is empty";
        if (target != nullptr)
        {
            EXPECT_EQ(target->moduleId, moved) << c.name;
        }
        // Without a target the move amounts to a removal: host 7 loses both its place and its
        // processor.
        EXPECT_EQ(player.modulePlaces[7].moduleId.load(), c.movedRemains ? moved : 0) << c.name;
        EXPECT_EQ(player.processorTable[7].Get() != nullptr, c.movedRemains) << c.name;
        const bool otherRemoved = c.targetHolds;
        EXPECT_EQ(player.modulePlaces[8].moduleId.load(), otherRemoved ? 0 : other) << c.name;
        EXPECT_EQ(player.processorTable[8].Get() != nullptr, !otherRemoved) << c.name;
        EXPECT_EQ(player.modulePlaces[12].moduleId.load(), secondHead) << c.name;
    }
}

} // namespace

} // namespace ambrin
