/*
 * Turns one frame's pointer input into edits of parameter slots and draws the matching controls.
 * The toggle-drawing functions test the pointer, hand the slot to HandleToggle, repaint the
 * texture when something changed and then queue it as a sprite; the knob and slider handlers do
 * input alone. Hold counters are kept per thread and shared by widgets of a kind, and a counter
 * advances only for the widget under the pointer. The selector wheel keeps its state in the
 * selector instead.
 */
#include "engine/modules/Widgets.h"

#include "engine/api/ModuleAPI.h"
#include "engine/core/FiniteValues.h"
#include "engine/core/TransportState.h"
#include "engine/grid/ParameterSlot.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/core/ScrollState.h"
#include "ui/views/DisplayMetrics.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ambrin {

namespace {

constexpr int kHoldTickFrames = 30;
constexpr std::uint8_t kPlainIcon = 32;

// The hold counters of the widgets; all user interface runs on the sprite server's thread,
// so there is one set.
struct HoldState
{
    std::int32_t knobHold = 0;
    // The slot's value at the press, refreshed on each hold tick; drags are measured from it.
    double knobStart = 0.0;
    std::int32_t sliderHold = 0;
    std::int32_t toggleHold = 0;
    bool toggleWasDown = false;
};

HoldState& Hold()
{
    thread_local HoldState state;
    return state;
}

bool Inside(const InputSnapshot& input, const SpriteEntry& r) { return PointerInside(input, r.x, r.y, r.w, r.h); }

// Counts frames of a still press; true on every 30th, when the counter starts again.
bool CountHold(std::int32_t& counter, const InputSnapshot& input)
{
    if (input.down == 0 || input.dragging != 0)
    {
        counter = 0;
        return false;
    }
    // The counter runs from 0 to 29, so the test succeeds on the 30th call in a row.
    if (counter == kHoldTickFrames - 1)
    {
        counter = 0;
        return true;
    }
    ++counter;
    return false;
}

// About a second of holding still: the cable of the slot gives way to a plain value.
bool HoldRuleApplies(const InputSnapshot& input)
{
    // At 60 frames a second this is 60 held frames; the floor of 2 keeps a zero rate from firing
    // at once.
    return input.heldFrames >= std::max<std::int32_t>(2, GetDisplayFrameRate());
}

void Disconnect(ModuleAPI& api, int index) { api.DisconnectSlot(api.GetHostIndex(), index, SlotType::Plain); }

const HostSettings* SkinOf(TidewellModule& module) { return module.GetSkin(); }

// The skin's button with the icon, pressed while the button is down, lit.
void RepaintButton(SecretTexture* texture, std::uint8_t icon, const InputSnapshot& input, TidewellModule& module)
{
    if (texture == nullptr)
        return;
    texture->ClearLayers();
    texture->PaintSocket(static_cast<char>(icon), input.down != 0, 1, PainterSkin(SkinOf(module)));
}

bool SlotOn(const ParameterSlot& slot)
{
    return ParameterSlot::Evaluate(&slot, static_cast<float>(publishedTransport.BeatClock())) > 0.5f;
}

} // namespace

bool HandleKnobDrag(ModuleAPI& api, const SpriteEntry& rect, int index, ParameterSlot& slot, InputSnapshot& input)
{
    if (input.handled != 0)
        return false;
    const float ppi = DisplayPixelsPerInch(api);
    if (!Inside(input, rect))
        return false;
    api.HighlightOwnSlot(index);

    HoldState& hold = Hold();
    const bool holdTick = CountHold(hold.knobHold, input);
    if (holdTick)
        hold.knobStart = slot.GetValueField();
    if (input.pressed != 0)
    {
        // Clearing the press keeps widgets tested later in the frame from reacting to it; a drag
        // then starts from the value held now.
        input.pressed = 0;
        hold.knobStart = slot.GetValueField();
    }
    if (input.clicked != 0 && slot.type != SlotType::Plain)
    {
        api.HighlightOwnSlot(index);
        input.handled = 1;
    }

    // The hold rule outranks the drag: once it applies, no drag value is written in this frame.
    const bool holdRule = HoldRuleApplies(input);
    if (holdRule)
        Disconnect(api, index);
    if (holdRule || input.dragging == 0)
    {
        if (holdTick)
            api.HighlightOwnSlot(index);
        return holdTick;
    }

    // A centimetre is worth a tenth of the range. At 254 pixels per inch it is 100 pixels, so
    // dragX 100 and dragY -200 give 0.1 and -0.2, and a start of 0.4 becomes 0.4 + 0.1 + 0.2 =
    // 0.7.
    const float pixelsPerCm = ppi / 2.54f;
    const float right = static_cast<float>(input.dragX) / pixelsPerCm / 10.0f;
    const float up = static_cast<float>(input.dragY) / pixelsPerCm / 10.0f;
    // Each frame starts again from knobStart, so rounding does not build up over a long drag.
    slot.StoreValue(static_cast<float>(Clamp01(hold.knobStart + static_cast<double>(right) - static_cast<double>(up))));
    api.HighlightOwnSlot(index);
    return true;
}

bool HandleVerticalSlider(ModuleAPI& api, const SpriteEntry& rect, int index, ParameterSlot& slot, InputSnapshot& input)
{
    if (input.handled != 0)
        return false;
    const float top = rect.y;
    // The negative reach moves the top edge up. With y 100 and height 200 the grab area starts at
    // 65 and is 270 pixels high, down to 335.
    const float reach = rect.h * -0.35f * 0.5f;
    if (!PointerInside(input, rect.x, top + reach, rect.w, 1.35f * rect.h))
        return false;
    api.HighlightOwnSlot(index);

    const bool holdTick = CountHold(Hold().sliderHold, input);
    if (input.pressed != 0)
        input.pressed = 0;
    // With top 100 and height 200, y 150 gives 1 - 50 / 200 = 0.75, while y 80 in the upper margin
    // gives 1.1 and is clamped to 1. A zero height answers 0 instead of dividing by it.
    const auto valueAt = [&](float y) {
        return rect.h > 0.0f ? static_cast<float>(Clamp01(1.0 - (y - top) / rect.h)) : 0.0f;
    };
    if (input.clicked != 0)
        slot.StoreValue(valueAt(static_cast<float>(input.y)));

    // Tested before the drag, so a hold that has run its time ends in a disconnect and not in a
    // new drag value.
    if (HoldRuleApplies(input))
    {
        Disconnect(api, index);
        return holdTick;
    }
    if (input.dragging != 0)
    {
        slot.StoreValue(valueAt(static_cast<float>(input.y + input.dragY)));
        return true;
    }
    return holdTick;
}

bool HandleToggle(ModuleAPI& api, const SpriteEntry& rect, int index, ParameterSlot& slot, InputSnapshot& input)
{
    if (input.handled != 0)
        return false;
    HoldState& hold = Hold();
    if (!Inside(input, rect))
    {
        // Once more after a press that left the toggle, so it is drawn released.
        return std::exchange(hold.toggleWasDown, false);
    }
    if (CountHold(hold.toggleHold, input))
        api.HighlightOwnSlot(index);
    if (input.pressed != 0)
        input.pressed = 0;
    const bool clicked = input.clicked != 0;
    if (clicked)
    {
        // The stored value decides; exactly 0.5 counts as off and becomes 1.
        slot.StoreValue(slot.GetValueField() > 0.5f ? 0.0f : 1.0f);
        api.HighlightOwnSlot(index);
    }

    const bool down = input.down != 0;
    if (HoldRuleApplies(input))
        Disconnect(api, index);
    else if (input.dragging != 0)
    {
        api.HighlightOwnSlot(index);
        // Stored on this early return too, so the release after a drag is still seen as a change.
        hold.toggleWasDown = down;
        return true;
    }
    // The frame of a press and the frame of a release differ from the one before; the frames
    // between do not.
    const bool changed = down != hold.toggleWasDown || clicked;
    if (clicked)
        api.HighlightOwnSlot(index);
    hold.toggleWasDown = down;
    return changed;
}

void DrawEnableToggle(TidewellModule& module, const SpriteEntry& rect, SecretTexture* texture, InputSnapshot& input)
{
    if (module.editRow == nullptr)
        return;
    ModuleAPI& api = module.api;
    const bool inside = Inside(input, rect);
    if (inside)
        api.SetHighlightedSlot(api.GetHostIndex(), 0);
    ParameterSlot& slot = module.editRow[0];
    // HandleToggle stands first so that it runs outside the rectangle too, where it clears
    // toggleWasDown.
    if (HandleToggle(api, rect, 0, slot, input) && inside)
        RepaintButton(texture, kPlainIcon, input, module);
    const bool lit = SlotOn(slot);
    if (texture != nullptr)
        api.AddHighlightedTextureSprite(0, 0, 1, 1, 1.0f, lit ? 1.0f : 0.0f, rect, texture);
}

void DrawModuleEnableToggle(TidewellModule& module, const SpriteEntry& parent, InputSnapshot& input)
{
    struct Place
    {
        float x, y, w, h;
    };
    Place place;
    // Widths 2 and 4 centre the toggle at 0.5 (0.25 + 0.5 / 2 and 0.39 + 0.22 / 2); width 3 moves
    // its centre to 0.67. The default returns, so place is never read unset.
    switch (static_cast<int>(module.GetPanelStyle().width))
    {
    case 2: place = {0.25f, 0.77f, 0.5f, 0.22f}; break;
    case 3: place = {0.53f, 0.77f, 0.28f, 0.22f}; break;
    case 4: place = {0.39f, 0.77f, 0.22f, 0.22f}; break;
    default: return;
    }
    const SpriteEntry rect = module.api.MakeSprite(place.x, place.y, place.w, place.h, 0.0f, parent);
    DrawEnableToggle(module, rect, module.slotTextures[0], input);
    module.api.RegisterSlotControl(0, 0, rect);
}

bool DrawParameterToggle(TidewellModule& module, const SpriteEntry& rect, SecretTexture* texture, int index,
                         std::uint8_t icon, InputSnapshot& input, float depth)
{
    ModuleAPI& api = module.api;
    bool changed = false;
    if (module.editRow != nullptr && index >= 0 && index < TidewellModule::kRowSlots)
    {
        const bool inside = Inside(input, rect);
        if (inside)
            api.SetHighlightedSlot(api.GetHostIndex(), index);
        changed = HandleToggle(api, rect, index, module.editRow[index], input);
        if (changed && inside)
            RepaintButton(texture, icon, input, module);
    }
    if (texture != nullptr)
        api.AddHighlightedTextureSprite(0, 0, 1, 1, 1.0f, depth, rect, texture);
    return changed;
}

double ScrollSelectorWheel(ScrollState& state, InputSnapshot& input, const SpriteEntry& rect)
{
    UpdateScrollState(state, input, rect, ScrollRules::SelectorWheel);
    return state.offset;
}

void DrawSelectorWheel(TidewellModule::SlotMachineSelector& selector, ModuleAPI& api, const SpriteEntry& rect,
                       SecretTexture* texture, InputSnapshot& input, const HostSettings* skin, int current)
{
    // The selector's click hook (the slot after the item names) may take the click itself.
    if (input.clicked != 0 && input.handled == 0 && Inside(input, rect) && selector.ReservedSelectorQuery() != 0)
        return;

    ScrollState& wheel = selector.wheel;
    // The open flag is the wheel's "laid out": the list view clears it after a choice, so the
    // wheel takes the selector's current item again.
    bool layOut;
    if (current < 0)
    {
        // Without a given item only a closed wheel is laid out, which leaves a drag in progress
        // alone.
        layOut = !selector.open;
        if (layOut)
            current = selector.GetCurrent();
    }
    else
        layOut = current != selector.cachedIndex || !selector.open;

    const int rows = selector.visibleItems;
    const int count = selector.GetItemCount();
    if (layOut)
    {
        selector.cachedIndex = current;
        wheel.rows = rows;
        if (current >= 0 && current < count)
        {
            // Item i sits in row i + offset. With 5 rows and item 3 the offset is 2 - 3 = -1,
            // which puts the item in row 2, the middle.
            wheel.position = wheel.offset = rows / 2 - current;
            wheel.velocity = 0.0;
        }
        // With 5 rows and 8 items the offset runs from 5 - (8 + 2) = -5, where item 7 is in the
        // middle, to 2, where item 0 is.
        wheel.minimum = rows - (count + rows / 2);
        wheel.maximum = rows / 2;
        if (texture != nullptr)
            texture->ClearLayers();
        selector.open = true;
    }

    // The background, then the items whose row lies on the wheel at the offset.
    const auto paint = [&] {
        if (texture == nullptr)
            return;
        selector.DrawWheel(texture, skin);
        // The rounded offset picks the items: with 5 rows, 8 items and offset -1 these are items 1
        // to 5, with offset 2 items 0 to 2. Drawing gets the unrounded offset.
        const double shift = std::round(wheel.offset);
        const int from = static_cast<int>(std::clamp(-shift, 0.0, static_cast<double>(count)));
        const int to = static_cast<int>(std::clamp(rows - shift, 0.0, static_cast<double>(count)));
        for (int i = from; i < to; ++i)
            selector.DrawWheelItem(i, texture, static_cast<float>(wheel.offset), skin);
    };
    if (texture != nullptr && texture->IsEmpty())
        paint();

    api.AddHighlightedTextureSprite(0, 0, 1, 1, 0.0f, selector.GetHoverLevel(rect, input), rect, texture);

    ScrollSelectorWheel(wheel, input, rect);
    if (wheel.moved)
        paint();
    if (wheel.settledChanged)
    {
        // Cleared here so that one settling selects once.
        wheel.settledChanged = false;
        paint();
        if (count > 0)
        {
            // The reverse of the layout: offset -1 with 5 rows gives 2 + 1 = 3.
            const std::int64_t centre = rows / 2 - static_cast<std::int64_t>(std::round(wheel.offset));
            // The remainder of a negative number is not positive in C++, so count is added: with 8
            // items, -1 gives 7 and 8 gives 0.
            const int index = static_cast<int>(((centre % count) + count) % count);
            selector.Select(index);
            // Remembering the choice keeps the next call from laying the wheel out again when the
            // caller passes this index as current.
            selector.cachedIndex = index;
        }
    }
}

} // namespace ambrin
