#pragma once

#include <array>
#include <optional>
#include <string>

namespace ambrin {

struct NotationNode;

// The reader of the Modulators' state text, apart from the module so that it can be tried on
// any parsed text by itself.

// What the state says of one modulator.
struct ModulatorEntry
{
    struct CableSource
    {
        int host = -1;
        int parameter = -1;
    };

    // An entry whose "kind" holds one value: the modulator takes that kind and its defaults,
    // then the levels and times given. Without it the modulator is left as it is.
    bool present = false;
    std::string kind;
    std::array<std::optional<float>, 4> levels; // y0..y3; a cable block sets its level to 0
    std::array<std::optional<float>, 3> times;  // x1..x3
    std::array<CableSource, 4> cables;          // the last cable block of each level naming both numbers
};

// Reads the entries of type "Modulator" in order into the four modulators; a fifth and later
// are passed over, and one without a usable "kind" still takes up its place.
void ReadModulatorsState(const NotationNode& state, std::array<ModulatorEntry, 4>& modulators);

} // namespace ambrin
