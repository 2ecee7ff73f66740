/*
 * Paints the module's control panel and turns what is done on it into requests. DrawNamePlate and
 * DrawSlot fill textures, which RenderPanel then places as sprites. RenderPanel first turns key
 * presses into a patch command or a toggle request for the processor, then lays out wheels and
 * knobs by the shape of the area, and last opens a selector list that was asked for. Knob values
 * come from editRow, evaluated at the published beat.
 */
#include "engine/api/ProductInfo.h"
#include "engine/core/TransportState.h"
#include "engine/modules/SlotMachineSelectorView.h"
#include "engine/modules/Widgets.h"
#include "engine/processors/ProcessorTable.h"
#include "modules/control/MIDIControlModule.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>

namespace ambrin {

namespace {

using control_panel::Place;

// Sent with "-1" or "+1": the signed text is a step from the current patch, not a patch number.
constexpr int kLoadPatchCommand = 3;

void PaintCaption(SecretTexture* texture, const char* text, float level)
{
    if (texture == nullptr)
        return;
    // Cleared first so that a repaint does not pile up on the previous caption; the colour is set
    // before the text that uses it.
    texture->ClearLayers();
    texture->GetLayer(kColourLayer).SetColour(GreyColour(level));
    texture->GetLayer(kColourLayer).DrawText(text, 1, 0, 0.0f, 0.0f, 1.0f, 1.0f);
}

} // namespace

// The title is ignored, as the captions are fixed. Each texture is checked on its own, so a
// missing background does not keep the captions from being painted.
void MIDIControlModule::DrawNamePlate(const std::string&)
{
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    if (backgroundTexture != nullptr)
    {
        backgroundTexture->ClearLayers();
        backgroundTexture->PaintBox({0, 0, 1, 1}, 0.0f, 0.0f, skin.styleLevels[2]);
    }
    PaintCaption(nextCaption, "NEXT PATCH", skin.styleLevels[1]);
    PaintCaption(previousCaption, "PREV PATCH", skin.styleLevels[1]);
}

// Answers false for every area and input, so this module never asks for a frame to be left out.
bool MIDIControlModule::SkipsPainting(const SpriteEntry&, InputSnapshot&, const KeyPressList&) { return false; }

void MIDIControlModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // Indexes from kSlots up are not knobs of this module and go to the base class unchanged,
    // before the null checks below apply.
    if (index >= kSlots)
    {
        TidewellModule::DrawSlot(index, texture, highlighted);
        return;
    }
    if (texture == nullptr || editRow == nullptr)
        return;
    // Evaluated at the published beat, as RenderPanel does for the sprite, so both work from the
    // same clock.
    const float value = ParameterSlot::Evaluate(&editRow[index], static_cast<float>(publishedTransport.BeatClock()));
    texture->PaintKnob(highlighted, ToSkinRecord(SkinOrDefaults(GetSkin())), "", nullptr, 0, value);
}

void MIDIControlModule::RenderPanel(const SpriteEntry& area, InputSnapshot& mouse, const KeyPressList& keys,
                                    RenderLoop* views)
{
    // Keys: the arrows step patches (the last one of the frame counts), digits toggle
    // controllers 1 to 9.
    int direction = 0;
    for (const Keys::KeyPress& key : keys)
    {
        // Digit characters follow one another, so '7' - '0' stores 7. The request holds a single
        // number: a second digit in the same frame overwrites the first.
        if (key.keyCode == Keys::kUp)
            direction = -1;
        else if (key.keyCode == Keys::kDown)
            direction = 1;
        else if (key.keyCode >= '1' && key.keyCode <= '9')
            processor->toggleRequest.store(key.keyCode - '0');
    }
    // At most one step is sent per frame, however many arrows were pressed: up and then down sends
    // "+1" alone.
    if (direction != 0)
        api.RunCommand(0, kLoadPatchCommand, direction < 0 ? "-1" : "+1");

    // Without a record the draw colour stays as it was.
    if (const ModuleSlotRecord* record = api.GetModuleSlotRecord(5))
        api.SetDrawColour(record->panelStyle.colour);
    api.AddTextureSpriteIn(0.0f, 0.0f, area, backgroundTexture);
    const HostSettings* skin = GetSkin();
    // Read once, so that the knobs of one frame are evaluated at the same beat.
    const float beat = static_cast<float>(publishedTransport.BeatClock());

    const auto wheel = [&](SlotMachineSelector& selector, SecretTexture* texture, const SpriteEntry& rect) {
        DrawSelectorWheel(selector, api, rect, texture, mouse, skin, selector.GetCurrent());
    };
    const auto ccWheel = [&](int i, const SpriteEntry& rect) {
        wheel(ccSelectors[static_cast<std::size_t>(i)], ccTextures[static_cast<std::size_t>(i)], rect);
    };
    const auto latchWheel = [&](int i, const SpriteEntry& rect) {
        wheel(latchSelectors[static_cast<std::size_t>(i)], latchTextures[static_cast<std::size_t>(i)], rect);
    };
    // The value of a controller slot, with the knob's selection, highlight and cable removal.
    const auto valueDisplay = [&](int slot, SpriteEntry rect) {
        // Slots of another type get no drag, no registered control and no sprite, so their place
        // stays empty.
        if (editRow == nullptr || editRow[slot].type != SlotType::Source)
            return;
        // rect is this lambda's own copy, fitted before its three uses so that the dragged,
        // registered and drawn areas agree.
        FitSpriteToAspect(rect, 1.0f);
        HandleKnobDrag(api, rect, slot, editRow[slot], mouse);
        api.RegisterSlotControl(0, slot, rect);
        api.AddTextureSpriteIn(1.0f, ParameterSlot::Evaluate(&editRow[slot], beat), rect, slotTextures[slot]);
    };

    // Taller than wide: three rows of wheel pairs end at 0.11 + 0.11 * 2 + 0.1 = 0.43 of the
    // height, and the knobs start below them at 0.45.
    if (area.h > area.w)
    {
        wheel(deviceSelector, deviceTexture, Place(area, 0.02f, 0.01f, 0.96f, 0.08f));
        for (int i = 0; i < 3; ++i)
        {
            const float y = 0.11f + 0.11f * i;
            ccWheel(i, Place(area, 0.02f, y, 0.47f, 0.1f));
            latchWheel(i, Place(area, 0.51f, y, 0.47f, 0.1f));
        }
        for (int slot = 0; slot < 3; ++slot)
            valueDisplay(slot, Place(area, 0.1f, 0.45f + 0.18f * slot, 0.8f, 0.16f));
    }
    else
    {
        const CurrentPatchInfo* info = api.GetCurrentPatch();
        // Without a patch two rows are assumed. The clamp to 0..3 limits the layout to 5 to 11
        // columns; two rows give 9 columns, each a ninth of the width.
        const int rows = std::clamp(info != nullptr ? info->rows.load() : 2, 0, 3);
        const int columns = 2 * rows + 5;
        const float w = 1.0f / static_cast<float>(columns);
        wheel(deviceSelector, deviceTexture, Place(area, 0.01f, 0.02f, 0.98f, 0.16f));
        api.AddTextureSpriteIn(0.0f, 0.0f, Place(area, 0.0f, 0.2f, w, 0.12f), previousCaption);
        ccWheel(0, Place(area, 0.05f * w, 0.34f, 0.9f * w, 0.2f));
        api.AddTextureSpriteIn(0.0f, 0.0f, Place(area, w, 0.2f, w, 0.12f), nextCaption);
        ccWheel(1, Place(area, 1.05f * w, 0.34f, 0.9f * w, 0.2f));
        // Columns 0 and 1 hold the patch captions with a wheel below each, so value slot 0 stands
        // in column 2 and takes selectors 2. With 11 columns the last slot is 8 and its selectors
        // 10, so both selector arrays need at least 11 entries.
        for (int slot = 0; slot < columns - 2; ++slot)
        {
            const float x = (static_cast<float>(slot) + 2.05f) * w;
            ccWheel(slot + 2, Place(area, x, 0.2f, 0.9f * w, 0.2f));
            latchWheel(slot + 2, Place(area, x, 0.42f, 0.9f * w, 0.2f));
            valueDisplay(slot, Place(area, x, 0.64f, 0.9f * w, 0.34f));
        }
    }

    // A click on a controller wheel asked for its full list.
    if (pendingListSelector >= 0 && pendingListSelector < static_cast<int>(ccSelectors.size()))
    {
        // Without views the request is dropped, since the index is reset either way. The view
        // receives the address of the module's own selector, not a copy.
        if (views != nullptr)
            views->RequestPush(
                new SlotMachineSelectorView(&api, &ccSelectors[static_cast<std::size_t>(pendingListSelector)]));
        // Reset so that one click opens one list, not another in each later frame.
        pendingListSelector = -1;
    }
}

} // namespace ambrin
