/*
 * Empties host slots and moves modules within the module tree, both under the player lock. Moving
 * only rewrites ids in tree nodes; a module that is displaced or removed goes through
 * ClearModuleSlot, which takes the lock again, so the lock has to be recursive. Grid changes touch
 * the edit grid alone and reach the audio thread once a caller publishes them.
 */
#include "patches/loading/ModuleSlots.h"

#include "engine/player/TidewellPlayer.h"
#include "patches/loading/PluginManager.h"

#include <cstring>
#include <mutex>

namespace ambrin {

namespace {

void ResetRow(PatchGridCopies& grid, int slot)
{
    PatchGrid& edit = grid.EditGrid();
    for (ParameterSlot& cell : edit.cells[slot])
        cell = ParameterSlot();
    for (int index = 0; index < PatchGrid::kCells; ++index)
    {
        ParameterSlot& cell = edit.At(index);
        if (cell.type != SlotType::Cable)
            continue;
        // The flat index divided by kSlots is the row the cable reads from; a negative index is no
        // cell of this grid.
        const int target = edit.IndexOf(cell.cableTarget);
        if (target < 0 || target / PatchGrid::kSlots != slot)
            continue;
        alignas(ParameterSlot) unsigned char saved[sizeof(ParameterSlot)];
        std::memcpy(saved, &cell, sizeof saved);
        cell = ParameterSlot();
        if (!grid.IsGridLoopFree())
            std::memcpy(static_cast<void*>(&cell), saved, sizeof saved);
    }
}

} // namespace

void ClearModuleSlot(TidewellPlayer& player, int slot, bool resetRow)
{
    if (slot < 0 || slot >= TidewellPlayer::kTableSize)
        return;
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    if (resetRow)
        ResetRow(player.grid, slot);
    if (slot < TidewellPlayer::kModulePlaces)
    {
        ModuleSlotRecord& place = player.modulePlaces[slot];
        place.moduleId.exchange(0);
        place.processorIndex.exchange(0);
        place.name = {};
        place.busy.exchange(false);
        place.panelStyle = PanelStyle();
    }
    PluginManager::RegisterPlugin(player, slot, nullptr);
}

void MoveModule(TidewellPlayer& player, std::int32_t moduleId, ModuleTreeNode* target)
{
    if (moduleId == 0)
        return;
    const std::lock_guard<RecursivePriorityMutex> hold(player.playerLock);
    // Cleared before target is read: if target is this same node, replaced becomes 0, nothing is
    // removed and the id is written back.
    if (ModuleTreeNode* from = player.moduleTree.Find(moduleId); from != nullptr && from != &player.moduleTree)
        from->moduleId = 0;
    if (target == nullptr)
    {
        if (const ModuleSlotRecord* own = player.FindModuleSlot(moduleId))
            ClearModuleSlot(player, own->processorIndex.load(), true);
        return;
    }
    const std::int32_t replaced = target->moduleId;
    // Emptied places hold id 0, so 0 is not looked up. Example: moving 3340 onto a node holding
    // 3335 clears the slot of 3335.
    const ModuleSlotRecord* held = replaced != 0 && replaced != moduleId ? player.FindModuleSlot(replaced) : nullptr;
    target->moduleId = moduleId;
    if (held != nullptr)
        ClearModuleSlot(player, held->processorIndex.load(), true);
}

} // namespace ambrin
