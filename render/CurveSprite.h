#pragma once

#include "render/SpriteEntry.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace ambrin {

// A curve entry of a sprite list (kinds 1 to 3): the record of a sprite reused for a line
// through caller-owned values. The values' address stands where x and y are, the count where
// w is, the thickness in h, the values c and b in param and extra, and s in the first four
// bytes of the texture field. Kind 1 draws the values as a line across the preceding sprite,
// kinds 2 and 3 draw (x, y) pairs (3: separate segments).
struct CurveSpriteData
{
    const float* values = nullptr;
    std::int32_t count = 0;
    float thickness = 0.0f;
    float c = 0.0f;
    float b = 0.0f;
    float s = 1.0f;
};

static_assert(offsetof(SpriteEntry, y) == offsetof(SpriteEntry, x) + 4);
static_assert(sizeof(const float*) == 8);

inline SpriteEntry MakeCurveSprite(std::int32_t kind, const CurveSpriteData& data, std::uint32_t colour) noexcept
{
    SpriteEntry e;
    e.kind = kind;
    auto* bytes = reinterpret_cast<unsigned char*>(&e);
    std::memcpy(bytes + offsetof(SpriteEntry, x), &data.values, sizeof data.values);
    std::memcpy(&e.w, &data.count, sizeof data.count);
    e.h = data.thickness;
    e.param = data.c;
    e.extra = data.b;
    std::memcpy(bytes + offsetof(SpriteEntry, texture), &data.s, sizeof data.s);
    e.colour = colour;
    return e;
}

inline CurveSpriteData ReadCurveSprite(const SpriteEntry& e) noexcept
{
    CurveSpriteData data;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&e);
    std::memcpy(&data.values, bytes + offsetof(SpriteEntry, x), sizeof data.values);
    std::memcpy(&data.count, &e.w, sizeof data.count);
    data.thickness = e.h;
    data.c = e.param;
    data.b = e.extra;
    std::memcpy(&data.s, bytes + offsetof(SpriteEntry, texture), sizeof data.s);
    return data;
}

} // namespace ambrin
