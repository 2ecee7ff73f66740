/*
 * Measures the draw commands of a layer, so that a walk can step over them without interpreting
 * them. CommandSize takes the size from the table in FixedSize or, for commands of variable
 * length, works it out from a count or a closing NUL in the bytes. It reads such a field only
 * after checking that the field lies within the stream, and returns -1 when the command is cut off
 * by the end. An unknown opcode counts as one byte, so a walk moves past it.
 */
#include "render/DrawCommandFormat.h"

namespace ambrin {

namespace drawformat {
namespace {

// NOLINTBEGIN(bugprone-branch-clone): tables of sizes by opcode, equal sizes side by side

// Fixed command sizes by opcode; 0 marks the variable-size commands, and opcodes that are not
// commands are absent (size 1 when walked).
constexpr std::int64_t FixedSize(std::uint8_t op) noexcept
{
    switch (static_cast<DrawOp>(op))
    {
    case DrawOp::BeginRegion: return 9;
    case DrawOp::SetColour: return 5;
    case DrawOp::FillRect: return 21;
    case DrawOp::FillPixel: return 5;
    case DrawOp::DrawLineSegment: return 21;
    case DrawOp::DrawEllipse: return 21;
    case DrawOp::DrawRoundedRect: return 25;
    case DrawOp::FillPieSegment: return 29;
    case DrawOp::DrawDimpledDome: return 25;
    case DrawOp::PlotLowPassResponse: return 9;
    case DrawOp::FillValueRing: return 21;
    case DrawOp::FillLevelGrid: return 17;
    case DrawOp::PushRotation: return 13;
    case DrawOp::DrawColourPicker: return 13;
    case DrawOp::DrawKeyOctave: return 17;
    case DrawOp::PopState: return 1;
    case DrawOp::FillShadedBox: return 37;
    case DrawOp::FillHatch: return 25;
    case DrawOp::FillShadedCapsule: return 29;
    case DrawOp::DrawShadedPointer: return 29;
    case DrawOp::FillPointer:
    case DrawOp::FillPointerAlt: return 21;
    case DrawOp::FillLevelArc: return 18;
    case DrawOp::FillLevelRect:
    case DrawOp::FillLevelEllipse:
    case DrawOp::ShadeGroove:
    case DrawOp::FillFramedRect: return 21;
    case DrawOp::SetGradient:
    case DrawOp::DrawText:
    case DrawOp::FillSvgPath:
    case DrawOp::PlotDots:
    case DrawOp::FillPolygon:
    case DrawOp::BlitPixels: return 0;
    }
    // Distinct from the 0 of the variable-size commands: a negative result means the byte is no
    // command at all.
    return -1;
}

// Size of a command ending in a NUL-terminated text that starts at textOffset.
std::int64_t TextCommandSize(const std::uint8_t* bytes, std::int64_t length, std::int64_t p,
                             std::int64_t textOffset) noexcept
{
    const std::int64_t start = p + textOffset;
    // Without this test the length handed to memchr would be zero or, when negative, turn into a
    // huge unsigned number.
    if (start >= length)
        return -1;
    const void* nul = std::memchr(bytes + start, 0, static_cast<std::size_t>(length - start));
    if (nul == nullptr)
        return -1;
    // The NUL belongs to the command: with the text at offset 17, "abc" gives 17 + 3 + 1 = 21
    // bytes.
    return static_cast<const std::uint8_t*>(nul) - (bytes + p) + 1;
}

// NOLINTEND(bugprone-branch-clone)

} // namespace

// Zero counts as known, since it stands for a command of variable size.
bool IsKnownOpcode(std::uint8_t opcode) noexcept { return FixedSize(opcode) >= 0; }

std::int64_t CommandSize(const std::uint8_t* bytes, std::int64_t length, std::int64_t p) noexcept
{
    if (p < 0 || p >= length)
        return -1;
    const std::uint8_t op = bytes[p];
    const std::int64_t available = length - p;
    std::int64_t size = FixedSize(op);
    if (size < 0)
        return 1;
    if (size == 0)
    {
        switch (static_cast<DrawOp>(op))
        {
        case DrawOp::SetGradient:
            if (available < 2)
                return -1;
            // The count byte is taken as it stands, up to 255; the comparison at the end rejects a
            // gradient whose stops do not fit.
            size = 19 + 5 * std::int64_t{bytes[p + 1]};
            break;
        case DrawOp::DrawText: return TextCommandSize(bytes, length, p, kTextOffset);
        case DrawOp::FillSvgPath: return TextCommandSize(bytes, length, p, kPathOffset);
        case DrawOp::PlotDots:
        {
            // The count occupies bytes 21 to 24, so 25 bytes must be present before it is read. A
            // negative count is taken as no values: 3 gives 37 bytes, -1 gives 25.
            if (available < 25)
                return -1;
            const std::int64_t n = ReadI32(bytes + p + 21);
            size = 25 + 4 * (n > 0 ? n : 0);
            break;
        }
        case DrawOp::FillPolygon:
            // Three bytes are enough to read the point count. Whether the rest of the 7-byte head
            // and the points are there is settled by the last line.
            if (available < 3)
                return -1;
            size = 7 + 8 * std::int64_t{ReadU16BigEndian(bytes + p + 1)};
            break;
        case DrawOp::BlitPixels:
        {
            if (available < 9)
                return -1;
            const std::int64_t w = ReadI32(bytes + p + 1);
            const std::int64_t h = ReadI32(bytes + p + 5);
            size = 9;
            if (w > 0 && h > 0)
            {
                // Checked by division: 4 * w * h of two int32 values can pass 2^63.
                const std::int64_t room = (available - 9) / 4;
                // The first comparison fails early, the second divides by a w known to be
                // positive. For 2 x 3 pixels and 33 bytes available, room is 6 and 6 / 2 = 3 rows
                // just fit; with 32 bytes room is 5, only 2 rows fit, and the command counts as
                // cut.
                if (w > room || h > room / w)
                    return -1;
                size += 4 * w * h;
            }
            break;
        }
        default: break;
        }
    }
    return size <= available ? size : -1;
}

} // namespace drawformat

} // namespace ambrin
