#pragma once

#include <cstdint>

namespace ambrin {

class TidewellPlayer;
struct ModuleTreeNode;

// Empties host slot (0..99) of the player: with resetRow, the slot's row of the edit grid
// becomes default cells and every cable of the edit grid that reads from that row is reset
// too (a reset after which the grid would hold a loop is taken back); then the slot's module
// place is emptied, the module id first so that a lookup by id on the audio thread stops
// matching before the rest changes; then the processor-table entry is emptied through the
// plug-in manager, which keeps the processor alive until the message thread releases it.
// Nothing is published. Takes the player lock; never on the audio thread.
void ClearModuleSlot(TidewellPlayer& player, int slot, bool resetRow);

// Moves the module with the id to the place of target in the module tree: the node that
// referred to it becomes empty, target takes the id, and the module target referred to
// before (if any and another) is removed with its slot reset. Without a target the module
// is removed from the patch. The moved module keeps its slot. Takes the player lock.
void MoveModule(TidewellPlayer& player, std::int32_t moduleId, ModuleTreeNode* target);

} // namespace ambrin
