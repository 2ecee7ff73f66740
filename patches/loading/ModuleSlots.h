#pragma once

class TidewellPlayer;

// Empties host slot (0..99) of the player: with resetRow, the slot's row of the edit grid
// becomes default cells and every cable of the edit grid that reads from that row is reset
// too (a reset after which the grid would hold a loop is taken back); then the slot's module
// place is emptied, the module id first so that a lookup by id on the audio thread stops
// matching before the rest changes; then the processor-table entry is emptied through the
// plug-in manager, which keeps the processor alive until the message thread releases it.
// Nothing is published. Takes the player lock; never on the audio thread.
void ClearModuleSlot(TidewellPlayer& player, int slot, bool resetRow);
