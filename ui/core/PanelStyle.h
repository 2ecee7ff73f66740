#pragma once

#include <cstdint>

namespace ambrin {

// How a processor's or module's panel is laid out in the rack; returned by value.
struct PanelStyle
{
    float width = 0.0f;                // in rack units
    std::int32_t extra = 0;            // stored with the width in the module's slot record
    std::uint32_t colour = 0xff000000; // ARGB
    std::int32_t panelKind = 0;        // 0 plain; 2 and 3 add the standard toggle of slot 7
};

static_assert(sizeof(PanelStyle) == 16);

} // namespace ambrin
