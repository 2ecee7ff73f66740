/*
 * Gives note modules a common on/off switch in one slot, with its default, its entry in the state
 * text and its place on the panel. Drawing runs through a fixed sequence with a hook in the middle
 * for the derived module's controls, and the light of the switch comes from a second hook. The
 * frame operation is left to derived classes, which can ask whether the slot enables them.
 */
#include "modules/notes/SwitchedNoteModule.h"

#include "engine/core/LoadData.h"
#include "engine/modules/Widgets.h"
#include "formats/NotationValues.h"
#include "modules/notes/NoteCopies.h"
#include "modules/notes/NotePanels.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

namespace ambrin {

namespace {

constexpr int kOnOffControl = 3;
constexpr const char* kEnableKey = "enabled";

} // namespace

// Sets the switch on but reads no state: overrides of a derived class cannot be reached from here,
// so each derived constructor loads once its own defaults are stored.
SwitchedNoteModule::SwitchedNoteModule(ModuleAPI& api_) : TidewellModule(api_, 2)
{
    if (editRow != nullptr)
        SetSlotValue(kEnableSlot, editRow[kEnableSlot].type, 1.0f);
    api.SetSlotControlKind(0, kEnableSlot, kOnOffControl);
}

bool SwitchedNoteModule::SaveState(StateTextOutput& output, FileTree*)
{
    SaveSlotState(output, kEnableKey, kEnableSlot);
    return true;
}

bool SwitchedNoteModule::LoadState(const LoadData& data)
{
    if (data.stateTree == nullptr)
        return false;
    if (const NotationNode* entry = FindChildNode(data.stateTree, kEnableKey); entry != nullptr && editRow != nullptr)
        LoadSlotState(entry, kEnableSlot, editRow[kEnableSlot]);
    return true;
}

// Not the exact opposite of IsEnabled: a negative value or NaN is neither bypassed nor enabled.
bool SwitchedNoteModule::IsBypassed() { return CurrentSlotValue(*this, kEnableSlot) == 0.0f; }

bool SwitchedNoteModule::IsEnabled() const noexcept { return CurrentSlotValue(*this, kEnableSlot) > 0.0f; }

void SwitchedNoteModule::Prepare(int, int rate, int) { sampleRate = rate; }

void SwitchedNoteModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    DrawControls(area, mouse);
    const SpriteEntry toggle = api.MakeSprite(0.0f, 0.705f, 1.0f, 0.29f, 0.0f, area);
    // Lit by the notes the module holds, not by the slot's value, so an enabled module without
    // notes stays dark.
    const float lit = HoldsNotes() ? 1.0f : 0.0f;
    DrawParameterToggle(*this, toggle, slotTextures[kEnableSlot], kEnableSlot, kPlainIcon, mouse, lit);
    api.RegisterSlotControl(0, kEnableSlot, toggle);
}

void SwitchedNoteModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (index == kEnableSlot)
        DrawSwitchSlot(*this, kEnableSlot, texture, highlighted);
}

PanelStyle SwitchedNoteModule::GetPanelStyle() { return NotePanelStyle(); }

} // namespace ambrin
