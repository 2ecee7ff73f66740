#pragma once

#include "engine/core/TransportState.h"
#include "engine/grid/ParameterSlot.h"

#include <cmath>

namespace ambrin {

// The value of slot in a row of the grid (edit or audio copy) at the published beat clock; 0
// without a row or when it is not finite.
inline float FiniteSlotValue(const ParameterSlot* row, int slot) noexcept
{
    if (row == nullptr)
        return 0.0f;
    const float v = ParameterSlot::Evaluate(&row[slot], static_cast<float>(publishedTransport.BeatClock()));
    return std::isfinite(v) ? v : 0.0f;
}

} // namespace ambrin
