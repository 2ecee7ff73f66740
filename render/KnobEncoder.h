#pragma once

#include "render/DrawCommandBuffer.h"
#include "render/SkinRecord.h"

#include <cstdint>

namespace ambrin {

// Writes a whole knob into a texture's three layers: depth shading (dark skins), background,
// dial body and face, the level ramp that the sprite server lights up to the value by
// threshold, the pointer, the label and the value text. steps of 2 or more snap the pointer to
// that many positions; the value text, when none is given, is round(100 * value) of the
// unsnapped value. label and valueText may be null.
void EncodeKnob(DrawCommandBuffer& depth, DrawCommandBuffer& colour, DrawCommandBuffer& level, std::int32_t steps,
                bool showValue, const SkinRecord& skin, float value, const char* label, const char* valueText);

} // namespace ambrin
