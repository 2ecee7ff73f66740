#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string_view>

namespace ambrin {

// SVG path data to a framework path. Malformed data keeps the segments before the first token
// that does not fit.
juce::Path ParseSvgPath(std::string_view pathData);

} // namespace ambrin
