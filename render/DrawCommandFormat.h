#pragma once

#include <cstdint>
#include <cstring>

namespace ambrin {

// The byte layout of draw-command streams, shared by the encoders, the command walkers and the
// rasteriser. A stream is a sequence of commands, each an opcode byte and a payload of fixed
// layout, with no header and no terminator. 32-bit values are little-endian, the 16-bit values
// of opcodes 1, 12 and 30 big-endian; texts end in one NUL. Offsets count from the opcode.
enum class DrawOp : std::uint8_t
{
    BeginRegion = 1,
    SetColour = 5,
    SetGradient = 6,
    FillRect = 11,
    FillPixel = 12,
    DrawLineSegment = 13,
    DrawEllipse = 14,
    DrawText = 15,
    DrawRoundedRect = 16,
    FillSvgPath = 17,
    PlotDots = 18,
    FillPieSegment = 19,
    DrawDimpledDome = 22,
    FillPolygon = 30,
    PlotLowPassResponse = 31,
    FillValueRing = 32,
    FillLevelGrid = 42,
    BlitPixels = 43,
    PushRotation = 70,
    DrawColourPicker = 76,
    DrawKeyOctave = 77,
    PopState = 80,
    FillShadedBox = 116,
    FillHatch = 117,
    FillShadedCapsule = 118,
    DrawShadedPointer = 119,
    FillPointer = 120,
    FillPointerAlt = 121,
    FillLevelArc = 122,
    FillLevelRect = 123,
    FillLevelEllipse = 124,
    ShadeGroove = 125,
    FillFramedRect = 126,
};

namespace drawformat {

// Offset of the text in a DrawText command and of the path text in a FillSvgPath command.
inline constexpr std::int64_t kTextOffset = 19;
inline constexpr std::int64_t kPathOffset = 17;

inline float ReadFloat(const std::uint8_t* p) noexcept
{
    const std::uint32_t u = static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
                            (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

inline std::uint32_t ReadU32(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline std::int32_t ReadI32(const std::uint8_t* p) noexcept { return static_cast<std::int32_t>(ReadU32(p)); }

inline std::uint16_t ReadU16BigEndian(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// The size of the command whose opcode is at position p (opcode byte included), or -1 when the
// command would run past length: for the variable-size commands the count fields and, for
// texts, the NUL must lie inside the stream too. An unknown opcode has size 1. Sizes are
// 64-bit so that a count read from outside input cannot overflow them. A negative count makes
// an empty payload (the command draws nothing).
std::int64_t CommandSize(const std::uint8_t* bytes, std::int64_t length, std::int64_t p) noexcept;

// Whether the opcode is one of the format's commands.
bool IsKnownOpcode(std::uint8_t opcode) noexcept;

} // namespace drawformat

} // namespace ambrin
