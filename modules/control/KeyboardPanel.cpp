/*
 * Draws the keyboard, finds the key under the pointer and turns pointer movement into touches.
 * DrawPanel computes one Layout and reads lowestNote once, then passes both to DrawNotes and
 * HandlePointer, so the keys drawn and the keys hit agree within a call. HandlePointer keeps
 * heldKey between calls to know which note still needs its release. DrawNamePlate paints the
 * textures beforehand and raises rebuildTextures, which holds back the 4D markers until a
 * DrawPanel call has cleared it.
 */
#include "engine/core/TransportState.h"
#include "engine/modules/Widgets.h"
#include "modules/control/KeyboardModule.h"
#include "modules/control/PanelHelpers.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ambrin {

namespace {

using control_panel::Place;

// White keys of an octave: semitones above its C; a black key follows every white key but
// the third and the seventh.
constexpr int kWhiteSemitones[7] = {0, 2, 4, 5, 7, 9, 11};
// The remaining 5 % is a gap to the next key, where KeyAt finds no white key.
constexpr float kKeyShare = 0.95f;    // of a white key's slot
constexpr float kBlackHeight = 0.63f; // of the keyboard's height
// The brightest the 4D view's soft octave picture lights the overlay's keys.
constexpr float kOverlayGlow = 0.3f;

// Takes a white key's index counted over all octaves. Indices 2 and 6 of an octave are semitones 4
// and 11, whose next semitone is white again.
bool HasBlackAfter(int white) noexcept
{
    const int k = white % 7;
    return k != 2 && k != 6;
}

// Correct only when lowest is a C. From 36, white key 9 is the third of the second octave: 36 + 12
// + 4 = 52.
int WhiteNote(int lowest, int white) noexcept { return lowest + 12 * (white / 7) + kWhiteSemitones[white % 7]; }

void PaintKey(SecretTexture* texture, float level, float corner)
{
    if (texture == nullptr)
        return;
    // Clearing first lets a change of skin replace the old picture instead of painting over it.
    texture->ClearLayers();
    texture->PaintBox({0, 0, 1, 1}, corner, 0.0f, level);
    texture->GetLayer(kLevelLayer).FillLevelRect(0, 0, 1, 1, 0.5f);
}

} // namespace

KeyboardModule::Layout KeyboardModule::ComputeLayout(const SpriteEntry& panel) noexcept
{
    Layout k;
    // Written as negations so that NaN sizes leave here too. The Layout returned then has a slot
    // of zero width, on which KeyAt hits nothing.
    if (!(panel.w > 0.0f) || !(panel.h > 0.0f))
        return k;
    const float ratio = panel.w / panel.h;
    // An 800 x 200 panel has ratio 4, and 4 / 1.5 + 0.5 floors to 3 octaves of aspect 4.95. That
    // is wider than the panel, so the keys take the full width and a height of about 162. The
    // upper bound of 7 also keeps DrawNotes inside its array of 84 keys.
    k.octaves = std::clamp(static_cast<int>(std::floor(ratio / 1.5f + 0.5f)), 1, 7);
    const float aspect = 1.65f * static_cast<float>(k.octaves);
    if (ratio > aspect)
    {
        k.w = aspect * panel.h;
        k.h = panel.h;
        k.x = panel.x + 0.5f * (panel.w - k.w);
        k.y = panel.y;
    }
    else
    {
        k.w = panel.w;
        k.h = panel.w / aspect;
        k.x = panel.x;
        k.y = panel.y + 0.5f * (panel.h - k.h);
    }
    k.keyLeft = k.x + 0.1f * k.w;
    k.keyWidth = 0.9f * k.w;
    k.slot = k.keyWidth / static_cast<float>(7 * k.octaves);
    return k;
}

KeyboardModule::KeyHit KeyboardModule::KeyAt(const Layout& k, int lowest, float x, float y) noexcept
{
    KeyHit hit;
    const int whites = 7 * k.octaves;
    const float width = kKeyShare * k.slot;
    const float blackHeight = kBlackHeight * k.h;
    for (int i = 0; i < whites; ++i)
    {
        const float left = k.keyLeft + (static_cast<float>(i) + 0.5f) * k.slot;
        // A black key starts half a slot after its white key. Its p is measured over its own
        // shorter height, so half way down a black key is 0.5, although that is only 0.315 of the
        // keyboard.
        if (HasBlackAfter(i) && x >= left && x < left + width && y >= k.y && y < k.y + blackHeight)
            return {WhiteNote(lowest, i) + 1, (y - k.y) / blackHeight, true};
    }
    for (int i = 0; i < whites; ++i)
    {
        const float left = k.keyLeft + static_cast<float>(i) * k.slot;
        if (x >= left && x < left + width && y >= k.y && y < k.y + k.h)
            return {WhiteNote(lowest, i), (y - k.y) / k.h, false};
    }
    return hit;
}

float KeyboardModule::KeyCentre(const Layout& k, int lowest, int note) noexcept
{
    const int offset = note - lowest;
    // Rounds down for negative offsets too, where plain division would round towards zero: -1
    // gives octave -1 and semitone 11.
    const int octave = offset >= 0 ? offset / 12 : (offset - 11) / 12;
    const int semitone = offset - 12 * octave;
    // The last white key not above the semitone. For semitone 6 the search stops at 7, one back is
    // 5 with index 3, and as 5 is not 6 the key counts as black, at index 3.5. Semitone 0 stops at
    // 2, so stepping back stays in the table.
    const int* white = std::upper_bound(std::begin(kWhiteSemitones), std::end(kWhiteSemitones), semitone) - 1;
    const float index = static_cast<float>(7 * octave + static_cast<int>(white - kWhiteSemitones));
    const float black = *white == semitone ? 0.0f : 0.5f;
    return k.keyLeft + (index + black + 0.5f * kKeyShare) * k.slot;
}

void KeyboardModule::DrawNamePlate(const std::string&)
{
    const HostSettings& skin = SkinOrDefaults(GetSkin());
    const bool flat = skin.flatStyle != 0;
    PaintKey(whiteTexture, flat ? 0.85f : 0.92f, 0.04f);
    PaintKey(whitePressedTexture, flat ? 0.6f : 0.7f, 0.04f);
    PaintKey(blackTexture, flat ? 0.2f : 0.1f, 0.06f);
    PaintKey(blackPressedTexture, flat ? 0.4f : 0.35f, 0.06f);
    if (octaveTexture != nullptr)
    {
        // The overlay covers the keys of an octave opaquely, so it holds those keys with their
        // sharp edges and lays the soft octave picture over them at a low light: it lifts the
        // black keys and the gaps a little. The picture alone at full light reads as a
        // smeared keyboard.
        octaveTexture->ClearLayers();
        // The texture spans exactly one octave, as the rectangle DrawNotes stretches it over does,
        // so these boxes fall on the keys beneath.
        const float slot = 1.0f / 7.0f;
        for (int i = 0; i < 7; ++i)
            octaveTexture->PaintBox({static_cast<float>(i) * slot, 0, kKeyShare * slot, 1}, 0.0f, 0.0f,
                                    flat ? 0.85f : 0.92f);
        // Painted after the white keys because each black key overlaps two of them.
        for (int i = 0; i < 7; ++i)
            if (HasBlackAfter(i))
                octaveTexture->PaintBox({(static_cast<float>(i) + 0.5f) * slot, 0, kKeyShare * slot, kBlackHeight},
                                        0.0f, 0.0f, flat ? 0.2f : 0.1f);
        octaveTexture->GetLayer(kColourLayer).DrawKeyOctave(0.0f, kOverlayGlow);
    }
    if (markerTexture != nullptr)
    {
        markerTexture->ClearLayers();
        markerTexture->GetLayer(kColourLayer).SetColour(0xFFFFFFFF);
        markerTexture->GetLayer(kColourLayer).DrawEllipse(0, 0, 1, 1, 0.0f);
    }
    if (backgroundTexture != nullptr)
    {
        backgroundTexture->ClearLayers();
        backgroundTexture->PaintBox({0, 0, 1, 1}, 0.0f, 0.0f, skin.styleLevels[2]);
    }
    // Makes the next DrawNotes leave out the note markers.
    rebuildTextures = 1;
}

void KeyboardModule::DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop*)
{
    const Layout layout = ComputeLayout(area);
    const int lowest = lowestNote.load(std::memory_order_relaxed);
    api.AddTextureSpriteIn(0.0f, 0.0f, area, backgroundTexture);
    // The wheel gets the mouse before the press is cleared below; clearing it earlier would hide
    // the press from the wheel.
    DrawSelectorWheel(typeSelector, api, Place(area, 0.0f, 0.02f, 0.095f, 0.4f), typeTexture, mouse, GetSkin(), type);
    DrawNotes(layout, lowest, mouse);
    HandlePointer(area, layout, lowest, mouse);

    // The press belongs to the keyboard: the rack does not act on it.
    if (mouse.pressed != 0 && PointerInside(mouse, area.x, area.y, area.w, area.h))
        mouse.pressed = 0;
    // Has to come after DrawNotes, which still tests the flag in this call.
    rebuildTextures = 0;
}

void KeyboardModule::DrawNotes(const Layout& k, int lowest, InputSnapshot&)
{
    // Keys sounding in the display frame, by key number relative to the lowest key.
    const int keys = 12 * k.octaves;
    std::array<float, 12 * 7> pressed{};
    const TidewellFrame& shown = displayFrame;
    // Bounds the reads from the notes array whatever count the frame carries.
    const int count = std::clamp(shown.noteCount, 0, TidewellFrame::kMaxNotes);
    double pitchSum = 0.0;
    for (int n = 0; n < count; ++n)
    {
        const NoteRecord& note = shown.notes[n];
        const float pitch = note.pitchRing.Latest();
        pitchSum += pitch;
        // KEYS lights the key nearest the current pitch, the 4D view the note's own key, since its
        // marker shows the bend. Note 60 bent to 60.6 with lowest 48 lights key 13 in KEYS and key
        // 12 in 4D.
        const int key = (type == 0 ? static_cast<int>(std::lround(pitch)) : note.note) - lowest;
        // The added 1 keeps a note of age 0 above zero, which is the test for a pressed key below.
        if (key >= 0 && key < keys)
            pressed[static_cast<std::size_t>(key)] = static_cast<float>(note.age) * shown.frameMs + 1.0f;
    }
    if (count > 0 && editRow != nullptr)
    {
        const float now = editRow[kFollowerSlot].GetValueField();
        const float mean = static_cast<float>(pitchSum / count);
        const float target = (mean - static_cast<float>(lowest)) / (12.0f * static_cast<float>(k.octaves));
        // Moves the follower 4 % of the way to the mean pitch on each draw. A mean of 60 over two
        // octaves from 48 is a target of 0.5: from 0 the slot goes to 0.02, then 0.0392. Without
        // notes it keeps its value.
        SetSlotValue(kFollowerSlot, editRow[kFollowerSlot].type, std::clamp(0.96f * now + 0.04f * target, 0.0f, 1.0f));
    }

    const int whites = 7 * k.octaves;
    const float width = kKeyShare * k.slot;
    for (int i = 0; i < whites; ++i)
    {
        SpriteEntry r;
        r.x = k.keyLeft + static_cast<float>(i) * k.slot, r.y = k.y, r.w = width, r.h = k.h;
        const float value = pressed[static_cast<std::size_t>(WhiteNote(lowest, i) - lowest)];
        api.AddTextureSpriteIn(0.0f, value > 0.0f ? 1.0f : 0.0f, r, value > 0.0f ? whitePressedTexture : whiteTexture);
    }
    // A second pass, so that black keys are added after the white ones they overlap.
    for (int i = 0; i < whites; ++i)
    {
        if (!HasBlackAfter(i))
            continue;
        SpriteEntry r;
        r.x = k.keyLeft + (static_cast<float>(i) + 0.5f) * k.slot, r.y = k.y, r.w = width, r.h = kBlackHeight * k.h;
        const float value = pressed[static_cast<std::size_t>(WhiteNote(lowest, i) + 1 - lowest)];
        api.AddTextureSpriteIn(0.0f, value > 0.0f ? 1.0f : 0.0f, r, value > 0.0f ? blackPressedTexture : blackTexture);
    }

    if (type != 1)
        return;
    for (int o = 0; o < k.octaves; ++o)
    {
        SpriteEntry r;
        r.x = k.keyLeft + static_cast<float>(7 * o) * k.slot, r.y = k.y, r.w = 7.0f * k.slot, r.h = k.h;
        api.AddTextureSpriteIn(0.0f, 0.0f, r, octaveTexture);
    }
    // Leaves before the draw colour is changed, so there is nothing to restore.
    if (rebuildTextures != 0)
        return;
    const std::uint32_t colour = api.GetDrawColour();
    for (int n = 0; n < count; ++n)
    {
        const NoteRecord& note = shown.notes[n];
        const float pitch = note.pitchRing.Latest();
        const int base = static_cast<int>(std::floor(pitch));
        // The position is interpolated between two keys, so both must lie on the keyboard.
        if (base < lowest || base + 1 >= lowest + keys)
            continue;
        const float f = pitch - static_cast<float>(base);
        // Pitch 60.25 with lowest 60 lies between centres at 0.475 and 0.975 slots, which puts it
        // 0.6 slots from the left of the keys.
        const float x = (1.0f - f) * KeyCentre(k, lowest, base) + f * KeyCentre(k, lowest, base + 1);
        // Averages up to the last 8 brightness values to steady the marker. A younger note uses
        // only as many as its age, but at least one, so the division below is valid.
        const int frames = std::clamp(note.age, 1, 8);
        float brightness = 0.0f;
        for (int back = 0; back < frames; ++back)
            brightness += note.brightnessRing.Back(back);
        brightness /= static_cast<float>(frames);
        const float y = k.y + 0.8f * (1.0f - brightness) * k.h;
        // Level 127 gives 1.7 slots, a quarter of that 0.95, and silence still 0.2, so the marker
        // stays visible.
        const float size =
            k.slot * 1.5f * std::sqrt(std::clamp(note.levelRing.Latest(), 0.0f, 127.0f) / 127.0f) + 0.2f * k.slot;
        const float opacity = std::min(1.0f, std::sqrt(std::max(note.startLevel, 0.0f) / 127.0f));
        api.SetDrawColour((static_cast<std::uint32_t>(std::lround(255.0f * opacity)) << 24) | 0x00FFFFFFu);
        SpriteEntry r;
        r.x = x - 0.5f * size, r.y = y - 0.5f * size, r.w = size, r.h = size;
        api.AddTextureSpriteIn(1.0f, 1.0f, r, markerTexture);
    }
    api.SetDrawColour(colour);
}

void KeyboardModule::HandlePointer(const SpriteEntry& area, const Layout& k, int lowest, InputSnapshot& mouse)
{
    const float px = static_cast<float>(mouse.x + mouse.dragX);
    const float py = static_cast<float>(mouse.y + mouse.dragY);
    const bool onKeys = px >= k.keyLeft && px < k.keyLeft + k.keyWidth && py >= k.y && py < k.y + k.h;
    // Leaving the keys ends the held note even while the button is down. A heldKey of 0 means no
    // note is held.
    if (heldKey != 0 && !onKeys)
    {
        PushTouch(heldKey, 0.0f, 0.0f);
        heldKey = 0;
    }
    const KeyHit hit = KeyAt(k, lowest, px, py);
    if (hit.note < 0)
        return;
    const bool inPanel = px >= area.x && px < area.x + area.w && py >= area.y && py < area.y + area.h;
    // A view above the rack that takes the input marks it handled: the keys then do not play.
    if (mouse.down != 0 && mouse.handled == 0 && inPanel)
    {
        // Sliding to another key releases the old note before the new one starts, which keeps to
        // one note at a time.
        if (heldKey != 0 && heldKey != hit.note)
            PushTouch(heldKey, 0.0f, 0.0f);
        // Sent on every call while the button is down, so moving along a key keeps changing its
        // sound. Half way down gives strike 64 and brightness 0.5.
        PushTouch(hit.note, 128.0f * hit.p, 1.0f - hit.p);
        heldKey = hit.note;
    }
    else if (heldKey != 0 && (heldKey != hit.note || mouse.down == 0))
    {
        // Letting go on the held key ends its note as well.
        PushTouch(heldKey, 0.0f, 0.0f);
        heldKey = 0;
    }
}

} // namespace ambrin
