/*
 * Turns the frame's pointer input into parameter and selector changes. Both widgets act only while
 * the pointer is inside their placement, and mark what they use by setting handled for a drag or
 * click and zeroing wheelY for the wheel. The selector is also drawn, after its input, so a new
 * choice shows in the same frame.
 */
#include "ui/ModuleWidgets.h"

#include "engine/InputSnapshot.h"
#include "engine/ParameterSlot.h"
#include "engine/TransportState.h"
#include "render/SecretTexture.h"

#include <algorithm>

namespace ambrin {

namespace {

// The right and bottom edges are excluded, so two placements sharing an edge never both contain
// the pointer.
bool contains(const SpriteEntry& r, const InputSnapshot& input) noexcept
{
    const float x = float(input.x);
    const float y = float(input.y);
    return x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
}

constexpr float kWheelStep = 0.01f;
constexpr float kDragHeights = 4.0f; // knob heights for the whole range

} // namespace

bool HandleKnobDrag(ModuleAPI& /*api*/, const SpriteEntry& placement, int /*slotIndex*/, ParameterSlot& slot,
    InputSnapshot& input)
{
    // The height is a divisor below; the negated comparison refuses NaN as well as zero and
    // negative heights.
    if (slot.type == SlotType::Cable || !contains(placement, input) || !(placement.h > 0.0f))
        return false;
    float change = 0.0f;
    if (input.down != 0 && input.dragStepY != 0)
    {
        // For a knob 50 high the whole range takes 200 units of drag, so a step of -10 (upward)
        // adds 0.05.
        change -= float(input.dragStepY) / (kDragHeights * placement.h);
        input.handled = 1;
    }
    if (input.wheelY != 0.0f)
    {
        change += input.wheelY * kWheelStep;
        input.wheelY = 0.0f;
    }
    if (change == 0.0f)
        return false;
    const float before = ParameterSlot::Evaluate(&slot, float(publishedTransport.BeatClock()));
    slot.StoreValue(std::clamp(before + change, 0.0f, 1.0f));
    // Reads the value back because the clamp can cancel the change: at 1.0 a further upward step
    // reports false.
    return ParameterSlot::Evaluate(&slot, float(publishedTransport.BeatClock())) != before;
}

void DrawSelectorWheel(TidewellModule::SlotMachineSelector& selector, ModuleAPI& api, const SpriteEntry& placement,
    SecretTexture* texture, InputSnapshot& input, const HostSettings* skin, int /*unused*/)
{
    const int count = selector.GetItemCount();
    if (count > 0 && contains(placement, input))
    {
        int step = 0;
        if (input.clicked != 0 && input.handled == 0)
        {
            step = 1;
            input.handled = 1;
        }
        else if (input.wheelY != 0.0f)
        {
            step = input.wheelY > 0.0f ? -1 : 1;
            input.wheelY = 0.0f;
        }
        // The remainder of a negative number is negative in C++, hence the added count: with 5
        // items, stepping back from 0 gives -1, then 4.
        if (step != 0)
            selector.Select(((selector.GetCurrent() + step) % count + count) % count);
    }

    const int current = selector.GetCurrent();
    if (texture != nullptr && (current != selector.cachedIndex || texture->IsEmpty()))
    {
        selector.cachedIndex = current;
        selector.DrawWheel(texture, skin);
        const int rows = std::max(selector.visibleItems, 1);
        // With 5 visible rows and current item 7 the offset is 2 - 7 = -5, and items 5 to 9 are
        // drawn.
        const float offset = float(rows / 2 - current);
        for (int item = current - rows / 2; item <= current + rows / 2; ++item)
            if (item >= 0 && item < count)
                selector.DrawWheelItem(item, texture, offset, skin);
    }
    api.AddTextureSpriteIn(0.0f, selector.GetHoverLevel(placement, input), placement, texture);
}

} // namespace ambrin
