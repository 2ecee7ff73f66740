/*
 * Encodes one knob as draw commands in unit coordinates, spread over three buffers. Two choices
 * read from the skin, dial or bar and light or dark, select the commands. Within a buffer the
 * order is the painting order: the background comes first, then body, face and pointer, and the
 * texts last. The snapped value moves the pointer alone; the level ramp does not depend on the
 * value.
 */
#include "render/KnobEncoder.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace ambrin {

namespace {

// round(x), halves away from zero; values a long cannot hold give 0.
long RoundedOrZero(float x) noexcept
{
    const float r = std::round(x);
    return (std::isfinite(r) && std::fabs(r) < 1.0e15f) ? static_cast<long>(r) : 0;
}

} // namespace

void EncodeKnob(DrawCommandBuffer& depth, DrawCommandBuffer& colour, DrawCommandBuffer& level, std::int32_t steps,
                bool showValue, const SkinRecord& skin, float value, const char* label, const char* valueText)
{
    constexpr float kPi = std::numbers::pi_v<float>;
    const bool dial = !skin.barKnobs;
    const bool dark = !skin.light;
    const bool hasLabel = label != nullptr && label[0] != '\0';
    const auto font = static_cast<std::uint8_t>(skin.font);

    // A labelled dial shrinks to make room for the text. x0 keeps it centred: 0.2 + 0.6 / 2 on
    // light skins and 0.1 + 0.8 / 2 on dark ones both give 0.5, which the pointer code below uses
    // as a constant.
    float size = 1, x0 = 0, y0 = 0;
    if (dial && hasLabel)
    {
        if (skin.light)
            size = 0.6f, x0 = 0.2f, y0 = 0.1f;
        else
            size = 0.8f, x0 = 0.1f, y0 = 0.0f;
    }

    float stepped = value;
    // Widened before taking the magnitude, because that of the smallest int32 does not fit in 32
    // bits. Counts of 0 and 1 in magnitude skip the snapping, which would divide by zero for 1.
    const std::int64_t stepCount = std::llabs(std::int64_t{steps});
    if (stepCount >= 2)
    {
        const auto last = static_cast<float>(stepCount - 1);
        // With 5 steps last is 4, so 0.6 becomes round(2.4) / 4 = 0.5.
        stepped = static_cast<float>(RoundedOrZero(last * value)) / last;
        if (!std::isfinite(value))
            stepped = value;
    }

    if (dial && dark)
    {
        depth.FillShadedBox(x0, y0, size, size, 0.5f, 0.4f, 0.01f, 0.97f);
        depth.FillShadedBox(x0 + 0.18f * size, y0 + 0.19f * size, 0.64f * size, 0.64f * size, 0.5f, -0.4f, 0.6f, 1.0f);
    }

    colour.SetColour(GreyColour(skin.backgroundLevel));
    colour.FillRect(0, 0, 1, 1, 0);

    if (dial && dark)
    {
        colour.SetColour(GreyColour(skin.backgroundLevel));
        colour.DrawEllipse(x0, y0, size, size, 0);
        colour.SetColour(GreyColour(0));
        colour.DrawEllipse(x0 + 0.12f * size, y0 + 0.12f * size, 0.76f * size, 0.76f * size, 0);
    }

    level.FillLevelRect(0, 0, 1, 1, 0);
    if (!dial)
    {
        // The level falls from 1 in the leftmost bar to 1/30 in the last. Bars are 1/27 wide at a
        // spacing of 1/30, so each one paints over the right edge of the bar before it.
        for (int i = 0; i < 30; ++i)
            level.FillLevelRect(static_cast<float>(i) / 30.0f, 0.05f, 1.0f / 27.0f, 0.9f,
                                1.0f - static_cast<float>(i) / 30.0f);
    }
    else
    {
        const float r1 = skin.light ? 0.35f : 0.4f;
        const float r2 = skin.light ? 0.44f : 0.49f;
        level.FillLevelArc(0, x0 + 0.5f * size, y0 + 0.5f * size, r1 * size, r2 * size);
    }

    if (dial)
    {
        if (skin.light)
        {
            colour.SetColour(GreyColour(skin.pointerLevel));
            colour.DrawEllipse(x0 + 0.1f * size, y0 + 0.1f * size, 0.8f * size, 0.8f * size, 0.05f * size);
            // The gap of 36 degrees at the bottom of the dial, in the background grey.
            colour.SetColour(GreyColour(skin.backgroundLevel + 1.0f));
            // The angles are 3.1 and 2.9 times pi, 18 degrees to either side of 3 pi.
            colour.FillPieSegment(x0 + 0.06f * size, y0 + 0.06f * size, 0.88f * size, 0.88f * size, 9.738937f,
                                  9.110619f, 0.8f);
        }
        else
        {
            colour.SetColour(GreyColour(skin.backgroundLevel));
            colour.DrawEllipse(x0 + 0.2f * size, y0 + 0.2f * size, 0.6f * size, 0.6f * size, 0);
        }

        // 0.9 of a turn: 0 points down-left, 0.5 straight up, 1 down-right.
        const float cy = y0 + 0.5f * size;
        // The factor is 1.8 pi and the offset 1.1 pi; taking off pi / 2 turns an angle counted
        // from straight up into one for cos and sin with y pointing down. A value of 0.5 gives 1.5
        // pi, so c is 0 and s is -1: up.
        const float a = 5.654867f * stepped + 3.455752f - kPi / 2;
        const float c = std::cos(a);
        const float s = std::sin(a);
        if (skin.light)
        {
            if (showValue)
            {
                colour.SetColour(GreyColour(skin.pointerLevel));
                colour.DrawLineSegment(0.5f + 0.525f * size * c, cy + 0.525f * size * s, 0.5f + 0.375f * size * c,
                                       cy + 0.375f * size * s, 0.04f);
            }
        }
        else
        {
            colour.SetColour(GreyColour(steps > 0 ? skin.labelLevel : skin.backgroundLevel));
            colour.DrawLineSegment(0.5f + 0.4f * size * c, cy + 0.4f * size * s, 0.5f + 0.32f * size * c,
                                   cy + 0.32f * size * s, 0.05f);
        }
    }

    if (label != nullptr)
    {
        colour.SetColour(GreyColour(skin.labelLevel));
        if (skin.barKnobs && !showValue)
            colour.DrawText(label, 1, font, 0, -0.1f, 1, 1.2f);
        else
            colour.DrawText(label, 1, font, 0, skin.light ? 0.65f : 0.75f, 1, 0.25f);
    }

    if (showValue)
    {
        colour.SetColour(GreyColour(skin.textLevel));
        char digits[24];
        const char* text = valueText;
        std::uint8_t lines = 2;
        if (text == nullptr)
        {
            // to_chars writes no NUL, so one byte is held back for it. A 64-bit long needs at most
            // 20 characters, which leaves room to spare.
            const auto r = std::to_chars(digits, digits + sizeof digits - 1, RoundedOrZero(100.0f * value));
            *r.ptr = '\0';
            text = digits;
            lines = 1;
        }
        colour.DrawText(text, lines, font, 0.1f, y0 + 0.25f * size, 0.8f, 0.5f * size);
    }
}

} // namespace ambrin
