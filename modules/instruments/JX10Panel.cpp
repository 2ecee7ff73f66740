// The JX10's panel: the program wheel and the oscillator knobs on the left, the filter,
// modulation and glide knobs in the middle, the two envelopes' sliders on the right.

#include "engine/api/ModuleAPI.h"
#include "engine/modules/Widgets.h"
#include "modules/instruments/JX10Module.h"
#include "modules/notes/NotePanels.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <array>

namespace ambrin {

namespace {

constexpr float kTop = 0.11f; // below the name plate

void PaintCaption(SecretTexture* texture, const char* text, float level)
{
    // Cleared before painting, because DrawNamePlate can paint the same texture again and the old
    // text would otherwise remain below.
    if (texture == nullptr)
        return;
    texture->ClearLayers();
    texture->PaintText(text, 1, 1, {0.0f, 0.0f, 1.0f, 1.0f}, level);
}

// A section's ground: filled (behind the sliders, whose textures leave their sides clear) or
// only framed (behind the knobs, whose textures carry the panel's own grey).
void PaintSectionBackground(SecretTexture* texture, float level, bool filled)
{
    if (texture == nullptr)
        return;
    texture->ClearLayers();
    if (filled)
        texture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.04f, 0.0f, level);
    else
        texture->PaintBox({0.0f, 0.0f, 1.0f, 1.0f}, 0.04f, 0.006f, level);
}

// Slots 11..14 are the filter envelope and 15..18 the amplitude envelope; DrawSlot paints these as
// sliders and the others as knobs.
bool IsSlider(int slot) noexcept { return slot >= 11 && slot <= 18; }

// Knob cells: (slot, x, y, w, h) in fractions of the panel.
struct Cell
{
    int slot;
    float x, y, w, h;
};

// The middle section runs from x = 1/3 to 0.8, up to the envelope sliders. Its height below the
// name plate is split into four rows of 0.89 / 4 = 0.2225.
constexpr float kMiddleX = 1.0f / 3.0f;
constexpr float kMiddleW = 0.8f - kMiddleX;
constexpr float kRowH = (1.0f - kTop) / 4.0f;

constexpr std::array<Cell, 4> kOscillatorKnobs = {{
    {0, 0.02f, kTop + 0.3f, 0.145f, 0.27f},
    {1, 0.17f, kTop + 0.3f, 0.145f, 0.27f},
    {2, 0.02f, kTop + 0.58f, 0.145f, 0.27f},
    {21, 0.17f, kTop + 0.58f, 0.145f, 0.27f},
}};

// The middle grid, row by row; slot 3 is the glide wheel.
constexpr int kMiddleGrid[4][3] = {{6, 7, 8}, {9, 19, 10}, {3, 4, 5}, {22, 23, 20}};

} // namespace

// Paints the textures that do not depend on a knob value. DrawPanel only places them, so a change
// of skin levels shows once this has run again.
void JX10SynthModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    const float text = skin.styleLevels[1];
    PaintCaption(oscillatorCaption, "OSCILLATORS", text);
    PaintCaption(filterCaption, "FILTER", text);
    PaintCaption(ampCaption, "AMP", text);
    PaintSectionBackground(oscillatorPanel, skin.styleLevels[2] + 0.1f, false);
    PaintSectionBackground(envelopePanel, skin.styleLevels[2] + 0.05f, true);
}

void JX10SynthModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input)
{
    TidewellModule::DrawPanel(area, mouse, input);
    // Everything below reads or edits the slots, so without an edit row only the base panel is
    // drawn.
    if (editRow == nullptr)
        return;
    const HostSettings* skin = GetSkin();

    // The two section grounds are added ahead of the controls that lie on them.
    api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(0.01f, kTop, 0.315f, 1.0f - kTop - 0.01f, 0.0f, area),
                           oscillatorPanel);
    api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(0.81f, kTop, 0.18f, 1.0f - kTop - 0.01f, 0.0f, area),
                           envelopePanel);

    const SpriteEntry programWheel = api.MakeSprite(0.02f, kTop + 0.02f, 0.295f, 0.18f, 0.0f, area);
    DrawSelectorWheel(programSelector, api, programWheel, programTexture, mouse, skin, engine.CurrentProgram());
    api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(0.02f, kTop + 0.22f, 0.295f, 0.06f, 0.0f, area),
                           oscillatorCaption);

    // One square serves the drag, the sprite and the registered control, so the picture and its
    // mouse area stay together. The drag comes before EditValue, which lets the sprite show the
    // turned value in the same pass.
    const auto knob = [&](int slot, float x, float y, float w, float h) {
        const SpriteEntry rect = CentredSquare(api.MakeSprite(x, y, w, h, 0.0f, area));
        HandleKnobDrag(api, rect, slot, editRow[slot], mouse);
        api.AddTextureSpriteIn(0.0f, EditValue(slot), rect, slotTextures[slot]);
        api.RegisterSlotControl(0, slot, rect);
    };
    for (const Cell& c : kOscillatorKnobs)
        knob(c.slot, c.x, c.y, c.w, c.h);

    const float cellW = kMiddleW / 3.0f;
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 3; ++column)
        {
            const int slot = kMiddleGrid[row][column];
            const float x = kMiddleX + column * cellW;
            const float y = kTop + row * kRowH;
            // The glide mode is a choice of eight, so its cell holds a wheel. The wheel uses the
            // texture of slot 3, which DrawSlot leaves alone for that reason.
            if (slot == 3)
            {
                const SpriteEntry wheel =
                    api.MakeSprite(x + 0.01f, y + 0.08f * kRowH, cellW - 0.02f, 0.84f * kRowH, 0.0f, area);
                DrawSelectorWheel(glideSelector, api, wheel, slotTextures[3], mouse, skin, glideSelector.GetCurrent());
                api.RegisterSlotControl(0, slot, wheel);
            }
            else
                knob(slot, x, y, cellW, kRowH);
        }

    // The envelopes: FILTER over sliders 11..14, AMP in the lower half over 15..18.
    const float halfH = (1.0f - kTop) / 2.0f;
    for (int group = 0; group < 2; ++group)
    {
        const float y = kTop + group * halfH;
        api.AddTextureSpriteIn(0.0f, 0.0f, api.MakeSprite(0.81f, y + 0.01f, 0.18f, 0.06f, 0.0f, area),
                               group == 0 ? filterCaption : ampCaption);
        for (int k = 0; k < 4; ++k)
        {
            // Group 1 with k = 2 gives 11 + 4 + 2 = 17, the sustain of the amplitude envelope.
            const int slot = 11 + 4 * group + k;
            // Four sliders 0.04 wide at steps of 0.043 end at 0.815 + 0.129 + 0.04 = 0.984, inside
            // the ground's right edge at 0.99.
            const SpriteEntry rect = api.MakeSprite(0.815f + 0.043f * k, y + 0.08f, 0.04f, halfH - 0.1f, 0.0f, area);
            HandleVerticalSlider(api, rect, slot, editRow[slot], mouse);
            api.AddTextureSpriteIn(0.0f, EditValue(slot), rect, slotTextures[slot]);
            api.RegisterSlotControl(0, slot, rect);
        }
    }
}

void JX10SynthModule::DrawSlot(int index, SecretTexture* texture, bool highlighted)
{
    // The glide slot is refused as well, since its texture belongs to the wheel in DrawPanel.
    if (texture == nullptr || editRow == nullptr || index < 0 || index >= JX10Engine::kValues || index == kGlideSlot)
        return;
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    const SkinRecord record = ToSkinRecord(skin);
    // A slot fed by a cable has no fixed position to show, so it gets a toggle with its label and
    // no value text.
    if (editRow[index].type == SlotType::Cable)
    {
        texture->PaintRoundToggle(highlighted, 0, record, kLabels[index]);
        return;
    }
    const float v = EditValue(index);
    const std::string text = JX10Engine::FormatValue(index, v);
    if (!IsSlider(index))
    {
        texture->PaintKnob(highlighted, record, kLabels[index], text.c_str(), 0, v);
        return;
    }
    // A slider: a track whose level layer rises from the foot, so the sprite's value fills it,
    // the value on top and the envelope letter below.
    constexpr int kSteps = 16;
    // The track covers 0.14 to 0.86 of the height, which leaves the top 0.12 for the value text
    // and the part from 0.88 for the letter.
    constexpr float kTrackY = 0.14f;
    constexpr float kTrackH = 0.72f;
    texture->FillGrey(0.3f, kTrackY, 0.4f, kTrackH, 0.0f, 0.0f, skin.styleLevels[2] - 0.05f);
    // Step 0 sits at the foot, at y = 0.14 + 0.72 * 15 / 16 = 0.815 with level 0.5 / 16 = 0.031.
    // Step 15 starts at the top of the track with level 0.969. Each step carries the level of its
    // middle, so changing kSteps keeps the scale.
    for (int i = 0; i < kSteps; ++i)
        texture->GetLayer(kLevelLayer)
            .FillLevelRect(0.3f, kTrackY + kTrackH * (1.0f - static_cast<float>(i + 1) / kSteps), 0.4f,
                           kTrackH / kSteps, (static_cast<float>(i) + 0.5f) / kSteps);
    texture->PaintText(text.c_str(), 1, 1, {0.0f, 0.0f, 1.0f, 0.12f}, skin.styleLevels[1]);
    texture->PaintText(kLabels[index], 1, 1, {0.0f, 0.88f, 1.0f, 0.12f}, highlighted ? 1.0f : skin.styleLevels[1]);
}

} // namespace ambrin
