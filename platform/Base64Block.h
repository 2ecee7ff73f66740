#pragma once

#include <juce_core/juce_core.h>

namespace ambrin {

// The framework's base-64 text form of a memory block ("<byte count>.<characters>") read back
// safely: the framework's own reader allocates whatever count the text claims (a negative one
// wraps to a huge size). Here the count must be plain decimal digits and fit the characters
// that follow the full stop (six bits each, ASCII only); otherwise nothing is decoded and the
// result is false with out left empty. No byte past the text's terminator is read.
bool DecodeBase64Block(juce::StringRef text, juce::MemoryBlock& out);

// Whether the text's claimed count fits its characters, as DecodeBase64Block checks.
bool Base64BlockFitsText(juce::StringRef text);

} // namespace ambrin
