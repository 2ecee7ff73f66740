/*
 * Draws the guitar input module's panel and feeds pointer actions on it back into the module's
 * slots. DrawPanel works in a fixed order: the mode and lowest-note wheels, the gain and gate
 * knobs, the note strip, then the help area, whose content depends on which knob the earlier steps
 * found hovered. DrawSlot paints the knob faces on the slot textures that DrawPanel places as
 * sprites. The input level and the strip's notes are read as relaxed atomics, so one draw may mix
 * values of different audio frames.
 */
#include "engine/modules/Widgets.h"
#include "render/SecretTexture.h"
#include "trackers/BaseTrackerModule.h"
#include "trackers/GuitarInputModule.h"
#include "trackers/HexGuitarModule.h"
#include "trackers/InputPanelParts.h"
#include "trackers/ModuleNoteStripCanvas.h"
#include "trackers/NoteStrip.h"
#include "ui/core/InputSnapshot.h"
#include "ui/pages/WarningViews.h"
#include "ui/views/RenderLoop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ambrin {

namespace {

// Texture index of the lowest-note wheel. DrawSlot has no case for it and leaves the texture to
// the wheel.
constexpr int kWheelTextureSlot = 3;
constexpr float kMeterFloorDb = -60.0f;
constexpr std::uint32_t kLoudColour = 0xff4040d0;
constexpr const char* kNoLowerNotesMessage = "Sorry, this BETA version doesn't go any lower. Check back later!";
bool Hovered(const InputSnapshot& mouse, const SpriteEntry& b) noexcept
{
    return PointerInside(mouse, b.x, b.y, b.w, b.h);
}

} // namespace

std::string Virelo2Module::PolyphonySelector::GetItemName(int index)
{
    switch (index)
    {
    case 0: return "MONOPHONIC";
    case 1: return "POLYPHONIC NO BENDS";
    case 2: return "POLYPHONIC EXPRESSIVE";
    default: return "-";
    }
}

// Spreads the three items evenly over 0 to 1, so items 0, 1 and 2 store 0.0, 0.5 and 1.0. The slot
// is disconnected even when there is no edit row, but then no value is stored.
void Virelo2Module::PolyphonySelector::Select(int index)
{
    module->api.DisconnectSlot(0, kModeSlot, 0);
    const float value = std::clamp(float(index) / float(GetItemCount() - 1), 0.0f, 1.0f);
    if (module->editRow != nullptr)
        module->SetSlotValue(kModeSlot, module->editRow[kModeSlot].type, value);
}

int Virelo2Module::PolyphonySelector::GetCurrent()
{
    // Rounds to the nearest item, undoing Select: 0.5 gives floor(1.5) = 1, and 0.75, halfway
    // between two items, gives floor(2.0) = 2.
    return int(std::floor(2.0f * module->EditSlotValue(kModeSlot) + 0.5f));
}

void Virelo2Module::LowestNoteSelector::DrawWheel(SecretTexture* texture, const HostSettings* style)
{
    if (texture == nullptr)
        return;
    texture->ClearLayers();
    // Filled: the shaded box's steps (one a pixel, all in the one grey) reach its middle.
    texture->DrawGreyShape(0, 0, 1, 1, 0.05f, 1.0f, SkinOrDefaults(style).styleLevels[2] + 0.05f);
}

std::string Virelo2Module::LowestNoteSelector::GetItemName(int index)
{
    return HexGuitarModule::NoteName(module->lowestNote + index);
}

void Virelo2Module::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    // Drawn onto the plate texture, so it has to follow the base class's drawing of the plate.
    DrawMakerLine(namePlateTexture, SkinOrDefaults(GetSkin()));
    highwayTracker->DrawNamePlate(title);
}

void Virelo2Module::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    if (texture == nullptr)
        return;
    const SkinRecord skin = ToSkinRecord(SkinOrDefaults(GetSkin()));
    const float value = EditSlotValue(index);
    char text[24];
    switch (index)
    {
    case 0: texture->DrawKnob(highlighted, skin, "?", nullptr, 0, value, 0.0f, 1.0f); break;
    case kGainSlot:
        // Slot values 0 to 1 read as 0 to 20 dB, rounded to a whole number: 0.5 reads "10dB".
        std::snprintf(text, sizeof text, "%ddB", int(std::floor(double(value) * 20.0 + 0.5)));
        texture->DrawKnob(highlighted, skin, "INPUT GAIN", text, 21, value, 0.0f, 1.0f);
        break;
    case kGateSlot: texture->DrawKnob(highlighted, skin, "GATE", nullptr, 101, value, 0.0f, 1.0f); break;
    case kNoiseFloorSlot:
    {
        // Slot values 0 to 1 read as -90 to -70 dB, so 0.5 reads "-80dB". The stop at -99 matters
        // only for values below about -0.425.
        int d = int(std::floor(double(value) * 20.0 - 90.0 + 0.5));
        if (d < -98)
            d = -99;
        std::snprintf(text, sizeof text, "%ddB", d);
        texture->DrawKnob(highlighted, skin, "NOISE FLOOR", text, 21, value, 0.0f, 1.0f);
        break;
    }
    case 9: texture->DrawButtonFace(0, 1, skin, nullptr); break;
    default: break;
    }
}

void Virelo2Module::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    ServiceRecognisers();
    TidewellModule::DrawPanel(area, mouse, input);
    const float x = area.x, y = area.y, w = area.w, h = area.h;
    const HostSettings* skin = GetSkin();
    const HostSettings& settings = SkinOrDefaults(skin);

    const SpriteEntry modeBox = panel_geometry::Box(x + 0.06f * w, y + 0.6f * h, 0.5f * w, 0.08f * h);
    DrawSelectorWheel(polyphonySelector, api, modeBox, slotTextures[kModeSlot], mouse, skin, -1);
    api.RegisterSlotControl(0, kModeSlot, modeBox);
    const SpriteEntry lowBox = panel_geometry::Box(x + 0.61f * w, y + 0.6f * h, 0.33f * w, 0.08f * h);
    DrawSelectorWheel(lowestNoteSelector, api, lowBox, slotTextures[kWheelTextureSlot], mouse, skin, -1);
    // Lower notes are not offered yet: a click on the wheel explains why, one notice per
    // click, and the click stays unconsumed.
    const float mx = static_cast<float>(mouse.x), my = static_cast<float>(mouse.y);
    // The rectangle repeats lowBox by hand (0.61 + 0.33 = 0.94 and 0.6 + 0.08 = 0.68), so moving
    // the wheel means changing both.
    if (input != nullptr && mouse.clicked > 0 && mouse.handled == 0 && mx >= x + 0.61f * w && mx < x + 0.94f * w &&
        my >= y + 0.6f * h && my < y + 0.68f * h)
        input->RequestPush(new WarningView(&api, nullptr, kNoLowerNotesMessage));

    const float level = inputLevel.load(std::memory_order_relaxed);
    // The test for a positive level keeps log10 away from zero. A level of 0.1 is -20 dB, which
    // the gain sprite below shows as (-20 + 60) / 60, about 0.67.
    const float levelDb = level > 0.0f ? std::max(20.0f * std::log10(level), kMeterFloorDb) : kMeterFloorDb;
    int hovered = 0;

    const SpriteEntry gainBox = SquaredBox(panel_geometry::Box(x, y + 0.77f * h, 0.5f * w, 0.22f * h));
    if (Hovered(mouse, gainBox))
        hovered = kGainSlot;
    // The slot is read again after the drag, so the host gets the new gain and not the one from
    // before it.
    if (editRow != nullptr && HandleKnobDrag(api, gainBox, kGainSlot, editRow[kGainSlot], mouse))
        api.SetInputGain(EditSlotValue(kGainSlot));
    // Above -6 dB, a level of about 0.5, the colour is set before the gain sprite is added. The
    // -100 floor cannot change the outcome of this comparison.
    if (level > 0.0f && std::max(20.0f * std::log10(level), -100.0f) > -6.0f)
        api.SetDrawColour(kLoudColour);
    api.AddTextureSpriteIn(0.0f, (levelDb - kMeterFloorDb) / 60.0f, gainBox, slotTextures[kGainSlot]);

    const SpriteEntry gateBox = SquaredBox(panel_geometry::Box(x + 0.5f * w, y + 0.77f * h, 0.5f * w, 0.22f * h));
    // The local shared pointer keeps this recogniser alive through GetLevel even if another set is
    // swapped in meanwhile. With no recogniser the indicator stays at 0.
    const std::shared_ptr<RecognitionProcessor> main = MainRecogniser();
    const float indicator = main != nullptr ? 2.0f * main->GetLevel() : 0.0f;
    if (Hovered(mouse, gateBox))
        hovered = kGateSlot;
    if (editRow != nullptr && HandleKnobDrag(api, gateBox, kGateSlot, editRow[kGateSlot], mouse))
    {
        api.SetGate(EditSlotValue(kGateSlot));
        ApplyGate(EditSlotValue(kGateSlot));
    }
    api.AddTextureSpriteIn(0.0f, indicator, gateBox, slotTextures[kGateSlot]);

    float pitches[6], levels[6];
    // The clamp keeps the loop inside the six-element arrays here and in the module, whatever
    // count was published.
    const int count = std::clamp(stripCount.load(std::memory_order_relaxed), 0, 6);
    for (int i = 0; i < count; ++i)
    {
        pitches[i] = stripPitches[std::size_t(i)].load(std::memory_order_relaxed);
        levels[i] = stripLevels[std::size_t(i)].load(std::memory_order_relaxed);
    }
    const SpriteEntry stripBox = panel_geometry::Box(x, y + 0.1f * h, w, 0.44f * h);
    ModuleNoteStripCanvas canvas(api, stripBox);
    DrawNoteStrip(10, canvas, lowestNote, pitches, levels, level, count, nullptr, fanPoints, rayPoints);

    // Redrawn only when the hovered knob changes. Zero can stand for "no knob" because the gain
    // and gate slots are 2 and 6, and hoveredKnob starts at -1 so that the first draw fills the
    // texture.
    if (helpTexture != nullptr && hovered != hoveredKnob)
    {
        hoveredKnob = hovered;
        helpTexture->ClearLayers();
        DrawCommandBuffer& l0 = helpTexture->GetLayer(kColourLayer);
        if (hovered != 0)
        {
            l0.SetColour(GreyColour(settings.styleLevels[2]));
            l0.FillRect(0.0f, 0.2f, 1.0f, 0.8f, 0.0f);
            l0.SetColour(GreyColour(settings.styleLevels[1]));
            l0.DrawText(BaseTrackerModule::HelpText(hovered), 7, 1, 0.0f, 0.2f, 1.0f, 0.6f);
        }
        else
            helpTexture->DrawLogo(1, 0.1f, 0.18f, 1.0f, -0.78f,
                                  settings.styleLevels[2] - (settings.flatStyle == 0 ? 0.1f : 0.05f));
    }
    api.AddTextureSpriteIn(0.0f, 0.0f, stripBox, helpTexture);
}

} // namespace ambrin
