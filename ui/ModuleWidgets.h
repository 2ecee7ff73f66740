#pragma once

// Widgets that module panels draw through their module API: a knob that follows the pointer
// and a slot-machine selector shown as a wheel of its item names. Both run on the user-
// interface thread while the panel is painted.

#include "engine/TidewellModule.h"

struct InputSnapshot;
struct ParameterSlot;
class SecretTexture;

namespace ambrin {

// Lets the user turn the knob of a parameter slot inside `placement`: while the button is
// held over the knob, each vertical step of the drag moves the value by the step over four
// knob heights (upward increases); the mouse wheel over it moves it 0.01 per unit. Values
// stay in 0..1 and are stored through the slot's type; a cabled slot does not move. True
// when the value changed in this frame.
bool HandleKnobDrag(ModuleAPI& api, const SpriteEntry& placement, int slotIndex, ParameterSlot& slot,
    InputSnapshot& input);

// Draws the selector as a wheel of its item names with the current item in the middle row
// (redrawn when the current item changed) and adds its sprite. A click inside that no other
// control took selects the next item (after the last, the first); a wheel movement inside
// selects the neighbouring item. The last argument is not used.
void DrawSelectorWheel(TidewellModule::SlotMachineSelector& selector, ModuleAPI& api, const SpriteEntry& placement,
    SecretTexture* texture, InputSnapshot& input, const HostSettings* skin, int unused);

} // namespace ambrin
