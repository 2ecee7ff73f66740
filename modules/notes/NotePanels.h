#pragma once

#include "engine/modules/TidewellModule.h"
#include "ui/core/PanelStyle.h"

// Pieces of the note modules' narrow black panels. They run on the sprite server's thread
// while the module's processor lock is held.

namespace ambrin {

// 1.5 rack units, black, no standard toggle.
PanelStyle NotePanelStyle() noexcept;
// A black panel of the width and panel kind.
PanelStyle BlackPanelStyle(float width, int panelKind = 0) noexcept;

// A label in a grey of the module skin's text level, in font 1 with the layout flag, into the
// texture's box (x, y, w, h).
void DrawNoteLabel(TidewellModule& module, SecretTexture* texture, const char* label, int layout, float x, float y,
                   float w, float h);

// The selector's wheel over the rectangle (x, y, w, h) of the panel area, drawn with its own
// texture on its current item.
void DrawNoteWheel(TidewellModule& module, TidewellModule::SlotMachineSelector& selector, SecretTexture* texture,
                   const SpriteEntry& area, float x, float y, float w, float h, InputSnapshot& mouse);

// The largest square centred in r: the longer side shrinks to the shorter.
SpriteEntry CentredSquare(SpriteEntry r) noexcept;

// A switch slot's picture: the skin's jack while the slot is cabled, else the plain button.
void DrawSwitchSlot(TidewellModule& module, int slot, SecretTexture* texture, bool highlighted);

} // namespace ambrin
