#pragma once

#include "engine/modules/TidewellModule.h"

#include <cstdint>

namespace ambrin {

class ModuleAPI;
class SecretTexture;
struct HostSettings;
struct InputSnapshot;
struct ParameterSlot;
struct ScrollState;
struct SpriteEntry;

// The widgets of module panels and plug-in views: each frame a panel paints its widgets and
// tests the frame's input against each of them. Knob, slider and toggle do the input half and
// edit a parameter slot of the module's edit row directly (publishing the grid is the
// caller's business); the enable toggle, the parameter toggle and the selector wheel also
// draw. Rectangles are pixels; inside means left and top edges included, right and bottom
// edges excluded.
//
// All widgets of a frame share its snapshot: one that takes the pointer clears its pressed
// flag or sets its handled flag, and every widget ignores a snapshot already handled.
// Holding the button still on a knob, slider or toggle for max(2, frame rate) frames turns a
// cabled slot back into a plain one that keeps its value.
//
// Values are written by the slot-write rule (ParameterSlot::StoreValue): type 26 its third
// value field, 27 its fourth, 110 nothing, any other type its value and value copy.
//
// They run on the sprite server's thread only (the hold counters are per thread), with the
// module's processor lock held while a panel is painted.

// A knob: dragging right or up by 10 cm covers the whole range from the value at the press.
// A click on a slot that is not plain takes the click (handled). True when the slot was
// edited, and every 30th frame of a still hold.
bool HandleKnobDrag(ModuleAPI& api, const SpriteEntry& rect, int index, ParameterSlot& slot, InputSnapshot& input);

// A vertical slider, 1 at its top and 0 at its foot; it can be grabbed 0.175 of its height
// above and below. A click sets the value where it lands; true while dragging (and every 30th
// frame of a still hold).
bool HandleVerticalSlider(ModuleAPI& api, const SpriteEntry& rect, int index, ParameterSlot& slot,
                          InputSnapshot& input);

// A toggle: a click sets 0 when the value is above 0.5, else 1. True when the widget needs
// repainting: on press, on release, on a click, during a drag over it, and once when the
// pointer leaves it after a press.
bool HandleToggle(ModuleAPI& api, const SpriteEntry& rect, int index, ParameterSlot& slot, InputSnapshot& input);

// The toggle of the module's slot 0 (its enable switch) drawn with texture, lit while the
// slot is on.
void DrawEnableToggle(TidewellModule& module, const SpriteEntry& rect, SecretTexture* texture, InputSnapshot& input);

// The enable toggle placed by the module's panel width (2, 3 or 4 rack units; no toggle for
// any other width), drawn with slot 0's texture and registered as slot 0's control region.
void DrawModuleEnableToggle(TidewellModule& module, const SpriteEntry& parent, InputSnapshot& input);

// The toggle of the module's slot index, repainted with icon when it changed under the
// pointer and drawn square in rect at depth (which lights it). Answers HandleToggle's result.
bool DrawParameterToggle(TidewellModule& module, const SpriteEntry& rect, SecretTexture* texture, int index,
                         std::uint8_t icon, InputSnapshot& input, float depth);

// A selector wheel's scrolling over rect; answers the new offset.
double ScrollSelectorWheel(ScrollState& state, InputSnapshot& input, const SpriteEntry& rect);

// The slot-machine wheel of a selector in rect: the current item in the middle row with its
// neighbours; a click steps to the next item, wrapping from the last to the first, and a drag
// or flick scrolls, eases onto an item and selects it when it comes to rest. current is the
// item to show (the wheel lays itself out anew when it changes), or -1 to keep the wheel's
// own position. A click is first offered to the selector's click hook.
void DrawSelectorWheel(TidewellModule::SlotMachineSelector& selector, ModuleAPI& api, const SpriteEntry& rect,
                       SecretTexture* texture, InputSnapshot& input, const HostSettings* skin, int current);

} // namespace ambrin
