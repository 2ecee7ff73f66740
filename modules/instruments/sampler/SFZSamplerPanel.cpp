// The sample-bank sampler's panel: a row per layer (group wheel, region map, strike wheel), the
// note-following knobs on the left, GAIN and the caption on the right.

#include "engine/modules/SlotMachineSelectorView.h"
#include "engine/modules/Widgets.h"
#include "modules/instruments/sampler/SFZSamplerModule.h"
#include "render/SecretTexture.h"
#include "render/SpriteEntry.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrin {

namespace {

// The second remainder brings negative keys into 0..11 too: -2 stays -2 after the first, then
// becomes 10, a black key.
bool IsBlackKey(int key) noexcept
{
    switch (((key % 12) + 12) % 12)
    {
    case 1:
    case 3:
    case 6:
    case 8:
    case 10: return true;
    default: return false;
    }
}

// Tells DrawSlot which knobs have no constant to print, because their value comes from the note or
// a cable.
bool FollowsTheNote(const ParameterSlot& slot) noexcept
{
    return slot.type == SlotType::Strike || slot.type == SlotType::Pressure || slot.type == SlotType::Brightness ||
           slot.type == SlotType::Cable;
}

} // namespace

void SFZSamplerModule::DrawNamePlate(const std::string& title) { TidewellModule::DrawNamePlate(title); }

PanelStyle SFZSamplerModule::GetPanelStyle()
{
    PanelStyle style;
    style.width = 4.0f;
    style.colour = 0xff000000u;
    return style;
}

void SFZSamplerModule::DrawRegionMap(int layer, const SpriteEntry& area)
{
    // Holding the shared pointer keeps the group's regions alive until the loop ends, even if the
    // layer is given another group meanwhile.
    const std::shared_ptr<const Group> group = LayerGroup(layer);
    Layer& l = LayerAt(layer);
    if (group == nullptr)
        return;
    // Loaded once so that all regions in this draw are cut at the same lower strike limit.
    const std::int32_t strikeLow = l.strikeLow.load();
    for (const SampleRegion& r : group->regions)
    {
        const int lo = std::max(r.loKey, l.noteLow);
        const int hi = std::min(r.hiKey, l.noteHigh);
        const int vlo = std::max(r.loVel, strikeLow);
        const int vhi = std::min(r.hiVel, l.strikeHigh);
        // Keys 20 to 120 share 101 columns, and each bar starts a third of a column in. For lo =
        // 60 this gives 40.33 / 101, about 0.40.
        const float x = (static_cast<float>(std::clamp(lo - 20, 0, 100)) + 0.33f) / 101.0f;
        // The bar loses the same third on both sides, so neighbouring regions show a gap: one key
        // is 0.33 columns wide, keys 60 to 71 are 11.33. A key range emptied by the layer limits
        // turns negative and is skipped below.
        const float w = (static_cast<float>(hi - lo + 1) - 0.67f) / 101.0f;
        const float h = static_cast<float>(vhi - vlo - 2) / 127.0f;
        if (h <= 0.0f || w <= 0.0f)
            continue;
        // Higher strikes sit higher on the map while y grows downwards, so the lower limit gives
        // the bottom edge and the sprite starts at bottom - h.
        const float bottom = 1.0f - static_cast<float>(vlo) / 127.0f;
        SecretTexture* texture =
            l.textures[static_cast<std::size_t>(IsBlackKey(r.keyCenter) ? kDarkRegionTexture : kLightRegionTexture)];
        if (texture != nullptr)
            api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(x, bottom - h, w, h, 0.0f, area), texture);
    }
}

void SFZSamplerModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    CollectRetiredGroups();
    const HostSettings* skin = GetSkin();

    for (int index = 0; index < kLayers; ++index)
    {
        Layer& layer = LayerAt(index);
        // Rows are 0.22 apart, the same pitch as the knobs on the left. The wheel takes 0.09 and
        // the map 0.11, which leaves 0.02 free before the next row.
        const float y = 0.11f + 0.22f * static_cast<float>(index);
        const SpriteEntry groupWheel = api.MakeSprite(0.26f, y, 0.48f, 0.09f, 0.0f, area);
        DrawSelectorWheel(layer.groupSelector, api, groupWheel, layer.textures[kGroupWheelTexture], mouse, skin,
                          layer.groupSelector.GetCurrent());
        DrawRegionMap(index, api.MakeSprite(0.26f, y + 0.09f, 0.48f, 0.11f, 0.0f, area));
        const SpriteEntry strikeWheel = api.MakeSprite(0.75f, y, 0.24f, 0.09f, 0.0f, area);
        DrawSelectorWheel(layer.strikeTrigger, api, strikeWheel, layer.textures[kStrikeWheelTexture], mouse, skin,
                          layer.strikeTrigger.GetCurrent());
        // listRequest holds the layer whose group list should open, or -1 for none. It is reset
        // even when input is null, so a request that can't be served is dropped and doesn't open a
        // list on a later draw.
        if (listRequest.load() == index)
        {
            if (input != nullptr)
                input->RequestPush(new SlotMachineSelectorView(&api, &layer.groupSelector));
            listRequest.store(-1);
        }
    }

    const float knobHeights[] = {0.11f, 0.33f, 0.55f, 0.77f};
    for (int i = 0; i < 4; ++i)
    {
        // The four slots must be consecutive, in the order of kLabels in DrawSlot.
        const int slot = kStrikeSlot + i;
        const SpriteEntry knob = api.MakeSprite(0.0f, knobHeights[i], 0.25f, 0.22f, 0.0f, area);
        if (editRow != nullptr && HandleKnobDrag(api, knob, slot, editRow[slot], mouse))
        {
            // A dragged knob is a constant; at exactly 0 it follows the note again.
            ParameterSlot& cell = editRow[slot];
            // Read before the cell may be replaced as a whole. Mapping the slot to its type by
            // offset relies on SlotType listing Strike, Pressure and Brightness in slot order.
            // GLIDE lies past kBrightnessSlot and keeps a constant 0.
            const float value = cell.a;
            cell.type = SlotType::Plain;
            if (value == 0.0f && slot <= kBrightnessSlot)
                cell = NoteFollowingSlot(slot - kStrikeSlot + SlotType::Strike);
        }
        if (SecretTexture* texture = slotTextures[slot])
            api.AddTextureSpriteIn(0.0f, PanelValue(slot), knob, texture);
        // Runs even without a texture or an edit row, so the control's area is registered on every
        // draw.
        api.RegisterSlotControl(0, slot, knob);
    }

    const SpriteEntry gain = api.MakeSprite(0.75f, 0.77f, 0.25f, 0.22f, 1.0f, area);
    // The result of the drag is ignored, since GAIN has no note-following value to return to at 0.
    if (editRow != nullptr)
        HandleKnobDrag(api, gain, kGainSlot, editRow[kGainSlot], mouse);
    if (SecretTexture* texture = slotTextures[kGainSlot])
        api.AddTextureSpriteIn(1.0f, 0.0f, gain, texture);
    api.RegisterSlotControl(0, kGainSlot, gain);

    // The first strip ends at 0.25, the right edge of the knobs; the second starts at 0.75, where
    // the right column begins.
    if (fillTexture != nullptr)
        for (const float x : {0.2425f, 0.75f})
            api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(x, 0.0f, 0.0075f, 1.0f, 0.0f, area), fillTexture);
    DrawModuleEnableToggle(*this, area, mouse);
    // The caption spans 0.83 to 0.94 in height and so crosses the bottom knobs, which run from
    // 0.77 to 0.99. It is submitted after them.
    if (captionTexture != nullptr && !captionTexture->IsEmpty())
        api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(0.05f, 0.83f, 0.9f, 0.11f, 0.0f, area), captionTexture);
}

void SFZSamplerModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr || editRow == nullptr)
        return;
    const SkinRecord record = PainterSkin(GetSkin());
    static constexpr const char* kLabels[] = {"STRIKE", "PRESSURE", "BRIGHTNESS", "GLIDE"};
    // Clearing comes before the slot is examined, so slots 6 to 8, which return without painting,
    // end up with an empty texture.
    texture->ClearLayers();
    if (index >= kStrikeSlot && index <= kGlideSlot)
    {
        const ParameterSlot& cell = editRow[index];
        const char* label = kLabels[index - kStrikeSlot];
        if (FollowsTheNote(cell))
            texture->PaintKnob(false, record, label, nullptr, 0, 0.0f);
        else
        {
            char text[16];
            std::snprintf(text, sizeof text, "%d%%", static_cast<int>(std::lround(cell.a * 100.0f)));
            texture->PaintKnob(true, record, label, text, 0, cell.a);
        }
    }
    else if (index == kGainSlot)
    {
        const ParameterSlot& cell = editRow[kGainSlot];
        if (cell.type == SlotType::Cable)
            texture->PaintKnob(false, record, "GAIN", nullptr, 0, 0.0f);
        else
        {
            char text[16];
            // The middle of the knob is 0dB and each end is 10dB away: 0 shows -10dB, 0.75 shows
            // 5dB. Adding 0.5 before floor rounds to the nearest whole number.
            std::snprintf(text, sizeof text, "%ddB", static_cast<int>(std::floor((cell.a - 0.5f) * 20.0f + 0.5f)));
            texture->PaintKnob(true, record, "GAIN", text, 0, cell.a);
        }
    }
    else if (index == kEnableSlot)
        texture->PaintSocket(static_cast<char>(32), false, highlighted ? 1 : 0, record);
    else if (index == 1)
        texture->PaintSocket(static_cast<char>(73), false, highlighted ? 1 : 0, record);
    else if (index >= 6 && index <= 8)
        return;
    else
        TidewellModule::DrawSlot(index, texture, highlighted);
}

} // namespace ambrin
