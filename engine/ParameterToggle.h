#pragma once

#include <cstdint>

class SecretTexture;
class TidewellModule;
struct InputSnapshot;
struct SpriteEntry;

// The toggle button of one parameter slot inside a module panel: draws the slot's texture in
// the rectangle (square, centred) lit at depth, and lets the pointer switch the slot between
// 0 and 1. True when the slot changed and the texture needs repainting. icon is the glyph the
// button is repainted with.
//
// The pointer handling is the widgets' of the user interface; until they arrive the toggle
// only draws and answers false.
bool DrawParameterToggle(TidewellModule& module, const SpriteEntry& rectangle, SecretTexture* texture, int slot,
                         std::uint8_t icon, InputSnapshot& input, float depth);
