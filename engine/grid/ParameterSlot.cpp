/*
 * Reads and writes the single number a cell is shown by, in the field its type selects.
 */
#include "engine/grid/ParameterSlot.h"

namespace ambrin {

float ParameterSlot::GetValueField() const noexcept
{
    switch (type)
    {
    case SlotType::EnvelopeByTime: return t1;
    case SlotType::Held: return b;
    default: return a;
    }
}

void ParameterSlot::StoreValue(float v) noexcept
{
    // NaN fails both comparisons and becomes 0; 1.7 becomes 1.
    const float x = v > 1.0f ? 1.0f : (v > 0.0f ? v : 0.0f);
    switch (type)
    {
    case SlotType::EnvelopeByTime: t1 = x; break;
    case SlotType::Held: b = x; break;
    case SlotType::Source: break;
    default:
        a = x;
        c = x;
        break;
    }
}

} // namespace ambrin
