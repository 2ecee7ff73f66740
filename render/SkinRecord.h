#pragma once

#include <cstdint>

namespace ambrin {

// The display style the painters read: the flat or depth look, bar knobs, four grey levels and
// the font byte of knob texts. The module API hands it out (its own record holds more); the
// painters need only these fields.
struct SkinRecord
{
    std::uint8_t first = 0;
    // Flat style: no depth shading, rings and pointers in pointerLevel.
    bool light = false;
    // Knobs drawn as a bar of 30 level segments instead of a dial.
    bool barKnobs = false;
    float labelLevel = 0.65f;
    float backgroundLevel = 0.2f;
    float textLevel = 0.6f;
    float pointerLevel = 0.3f;
    std::int32_t font = 0;

    // The two built-in styles.
    static constexpr SkinRecord Depth() { return {}; }
    static constexpr SkinRecord Flat()
    {
        SkinRecord s;
        s.light = true;
        s.labelLevel = 0.55f;
        s.backgroundLevel = 0.15f;
        s.textLevel = 0.5f;
        s.pointerLevel = 0.25f;
        return s;
    }
};

} // namespace ambrin
