/*
 * Records the looks of buttons, faders, dials, sockets and panels as draw commands in three
 * layers: L0 for colour, L1 for depth and L2 for level. Positions and sizes are fractions of the
 * widget, with 0..1 spanning it. Within a layer a later command covers earlier ones, and a colour
 * set on it holds until the next one, so the order of calls is part of the picture. Some painters
 * clear the layers first, some return early when their content is already recorded, and others
 * only append, which leaves clearing to the caller.
 */
#include "render/KnobEncoder.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ambrin {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// Artwork of the built-in icons; FillSvgPath scales a path's bounds into its rectangle.
// A cable plug: the body, two prongs and the cable below.
constexpr const char* kSocketIconPath =
    "M30 10 L42 10 L42 0 L48 0 L48 10 L52 10 L52 0 L58 0 L58 10 L70 10 L70 45 Q70 60 55 62 L55 100 "
    "L45 100 L45 62 Q30 60 30 45 Z";
// A beamed pair of notes.
constexpr const char* kPictogramNotes =
    "M30 20 L90 5 L90 75 A14 11 0 1 1 80 65 L80 30 L40 40 L40 85 A14 11 0 1 1 30 75 Z";
// A folder.
constexpr const char* kPictogramFolder = "M5 20 L40 20 L48 30 L95 30 L95 85 L5 85 Z M5 38 L95 38";

// Also puts the layer back to stretchable, so that a kSizeBound mode set by an earlier painter
// does not outlive the commands it was meant for.
void Empty(DrawCommandBuffer& layer)
{
    layer.Clear();
    layer.dirty = true;
    layer.mode = DrawCommandBuffer::kStretchable;
}

} // namespace

// Appends without clearing, so the box can be one part of a larger picture.
void SecretTexture::PaintSunkenBox(float x, float y, float w, float h)
{
    L1().FillLevelRect(x, y, w, h, 0);
    PaintLevelRect({x, y, w, h}, 0);
    PaintBox({x, y, w, h}, 0.05f, 0, 0.15f);
}

void SecretTexture::PaintRoundButton(const std::string& label, const SkinRecord& skin)
{
    ClearLayers();
    // The dark disc goes first and fills the whole widget; the thin ring then sits 0.03 inside its
    // edge, in the same grey as the label.
    L0().SetColour(GreyColour(0.15f));
    L0().DrawEllipse(0, 0, 1, 1, 0);
    L0().SetColour(GreyColour(skin.labelLevel));
    L0().DrawEllipse(0.03f, 0.03f, 0.94f, 0.94f, 0.03f);
    L2().FillLevelEllipse(0, 0, 1, 1, 0.5f);
    PaintString(label, 1, 1, {0, 0.25f, 1, 0.5f}, skin.labelLevel);
}

void SecretTexture::PaintTextButton(const std::string& text, int pressed, const SkinRecord& skin, int lineCount,
                                    int font)
{
    ClearLayers();
    // A released button is 0.025 lighter than its background and a pressed one sinks back to it: a
    // background of 0.2 gives 0.225 released and 0.2 pressed.
    L0().SetColour(GreyColour(pressed != 0 ? skin.backgroundLevel : skin.backgroundLevel + 0.025f));
    L0().DrawRoundedRect(0, 0, 1, 1, 0.05f, 0);
    L2().FillLevelRect(0, 0, 1, 1, 0.5f);
    PaintString(text, lineCount, font, {0, 0, 1, 1}, skin.textLevel);
}

void SecretTexture::PaintPlainButton(const SkinRecord& skin, int on)
{
    ClearLayers();
    // Switching on moves the face away from the skin's own tone: a light skin at 0.9 darkens to
    // 0.875, a dark one at 0.2 brightens to 0.25.
    float level = skin.backgroundLevel;
    if (on != 0)
        level += skin.light ? -0.025f : 0.05f;
    PaintBox({0, 0, 1, 1}, 0, 0, level);
    PaintLevelRect({0, 0, 1, 1}, 0.5f);
}

namespace {

// Position of value within lower..upper as 0..1; an empty or non-finite range reads 0.
float FractionOf(float value, float lower, float upper)
{
    // The span keeps its sign, so a reversed range works too: value 2.5 in 10..0 gives -7.5 / -10
    // = 0.75.
    const float span = upper - lower;
    // This has to come before the division and the clamp, since std::clamp would hand a NaN
    // straight through.
    if (!std::isfinite(value) || !std::isfinite(span) || span == 0)
        return 0;
    return std::clamp((value - lower) / span, 0.0f, 1.0f);
}

} // namespace

void SecretTexture::PaintFader(bool highlight, const SkinRecord& skin, float value, float lower, float upper)
{
    ClearLayers();
    const float shade = skin.backgroundLevel + (highlight ? 0.25f : 0.15f);
    // A light skin gets its edge from a dark outline on the colour layer, a dark skin from a
    // shaded box on the depth layer.
    if (skin.light)
    {
        L0().SetColour(GreyColour(shade));
        L0().DrawRoundedRect(0.05f, 0.05f, 0.9f, 0.9f, 0.1f, 0);
        L0().SetColour(GreyColour(0.1f));
        L0().DrawRoundedRect(0.05f, 0.05f, 0.9f, 0.9f, 0.1f, 0.03f);
    }
    else
    {
        L1().FillShadedBoxVariant(0.05f, 0.05f, 0.9f, 0.9f, 0.1f, 0, 0.3f, 0, 1);
        L0().SetColour(GreyColour(shade));
        L0().DrawRoundedRect(0.05f, 0.05f, 0.9f, 0.9f, 0.1f, 0);
    }
    // The grip across the middle; its lit level shows how far the fader stands.
    L0().SetColour(GreyColour(highlight ? 0.95f : 0.8f));
    L0().FillRect(0.1f, 0.46f, 0.8f, 0.08f, 0);
    // The zero fill covers the face first, so the grip's level must be recorded after it. The grip
    // itself never moves; only its level follows the value, from 0.2 at the lower end through 0.6
    // halfway to 1 at the upper end, so it stays faintly lit at the bottom of the range.
    L2().FillLevelRect(0.05f, 0.05f, 0.9f, 0.9f, 0);
    L2().FillLevelRect(0.1f, 0.46f, 0.8f, 0.08f, 0.2f + 0.8f * FractionOf(value, lower, upper));
}

void SecretTexture::PaintValueFace(bool highlight, float value, float lowerMark, float upperMark)
{
    ClearLayers();
    // Each input is tested for finiteness before it is clamped. A bad lower mark reads 0 and a bad
    // upper mark reads 1, which opens the range fully.
    const float lo = std::clamp(std::isfinite(lowerMark) ? lowerMark : 0.0f, 0.0f, 1.0f);
    // Clamping from lo upwards keeps the marks in order: marks of 0.6 and 0.4 both end up at 0.6.
    const float hi = std::clamp(std::isfinite(upperMark) ? upperMark : 1.0f, lo, 1.0f);
    // The value is held to 0..1 but not to the marks, so the bar can reach past either of them.
    const float v = std::clamp(std::isfinite(value) ? value : 0.0f, 0.0f, 1.0f);
    L0().SetColour(GreyColour(highlight ? 0.3f : 0.2f));
    L0().DrawRoundedRect(0, 0, 1, 1, 0.05f, 0);
    // The marks frame the range; the bar fills from the lower mark to the value.
    L0().SetColour(GreyColour(0.5f));
    L0().FillRect(0.05f + 0.9f * lo, 0.2f, 0.01f, 0.6f, 0);
    // Taking off the mark's own width keeps it inside the track: an upper mark of 1 covers 0.94 to
    // 0.95.
    L0().FillRect(0.05f + 0.9f * hi - 0.01f, 0.2f, 0.01f, 0.6f, 0);
    // Sorting the two ends keeps the width from going negative when the value lies below the lower
    // mark. With lo 0.4 and v 0.1 the bar starts at 0.14 and is 0.27 wide.
    const float from = std::min(lo, v), to = std::max(lo, v);
    L0().SetColour(GreyColour(highlight ? 0.9f : 0.75f));
    L0().FillRect(0.05f + 0.9f * from, 0.35f, 0.9f * (to - from), 0.3f, 0);
    L2().FillLevelRect(0, 0, 1, 1, 0.5f);
}

// Appends to the layers without clearing them. The insets scale with w and h, so a panel of
// another size keeps its proportions.
void SecretTexture::PaintPanel(float x, float y, float w, float h, const SkinRecord& skin)
{
    PaintBox({x, y, w, h}, 0.05f, 0, skin.backgroundLevel);
    if (skin.light)
    {
        // One percent is taken off each side, which is why the size shrinks by two: x 0.2 and w
        // 0.5 become 0.205 and 0.49.
        const FloatRect inset{x + 0.01f * w, y + 0.01f * h, 0.98f * w, 0.98f * h};
        PaintBox(inset, 0.05f, 0.01f, 0);
        PaintLevelRect(inset, 0.5f);
    }
    else
    {
        // The band leaves 5% of the height free above and below, so the darker base shows as a
        // strip at both ends.
        const FloatRect band{x, y + 0.05f * h, w, 0.9f * h};
        PaintLevelRect(band, 0.5f);
        PaintBox(band, 0.05f, 0, skin.backgroundLevel + 0.2f);
        L1().ShadeGroove(band.x, band.y, band.w, band.h, 0.15f);
    }
}

void SecretTexture::PaintListRow(const char* text, int lineCount, const SkinRecord& skin, bool highlighted, float level,
                                 float textSpace)
{
    // The text alone decides whether the row is recorded again. A new level or highlight under the
    // same text leaves the old picture in place unless the caller clears it first.
    if (L0().FindText(text))
        return;
    ClearLayers();
    if (!skin.light)
        L1().FillShadedBox(0, 0, 1, 1, 0.2f, 0.3f, 0, 0.35f);
    if (highlighted)
    {
        L0().SetColour(0xFF808080);
        L0().DrawRoundedRect(0, 0, 1, 1, 0.1f, 0);
        L2().FillLevelRect(0, 0, 1, 1, 0.02f);
    }
    else
    {
        L0().SetColour(GreyColour(level));
        L0().FillRect(0, 0, 1, 1, 0);
    }
    L0().SetColour(0xFFFFFFFF);
    // textSpace is the share of the height kept free, split above and below, with a shift of 0.02
    // downwards: 0.2 puts the text at 0.12 with a height of 0.8. The line count is narrowed to a
    // byte, so it must stay within 0..255.
    L0().DrawText(text, static_cast<std::uint8_t>(lineCount), 0, 0.05f, 0.5f * textSpace + 0.02f, 0.9f, 1 - textSpace);
    L0().mode = DrawCommandBuffer::kSizeBound;
}

void SecretTexture::PaintTabRow(const char* text, int lineCount, const SkinRecord& skin, bool tab, bool tabLit,
                                float level, float textSpace, bool tabSelected)
{
    // As in PaintListRow, text that is already recorded keeps the old picture, whatever the other
    // arguments say.
    if (L0().FindText(text))
        return;
    ClearLayers();
    // The corner shrinks as the row holds more lines, 0.1 for one and 0.05 for two. lineCount must
    // be at least 1, as it is the divisor here.
    const float k = 0.1f / static_cast<float>(lineCount);
    L0().SetColour(GreyColour(level));
    std::uint32_t textColour;
    if (tab)
    {
        // The row is drawn in the left third only, so horizontal sizes are shares of 0.33: the
        // pad's 0.0066 and 0.3168 are 2% and 96% of it.
        L0().DrawRoundedRect(0, 0, 0.33f, 1, 0, 0);
        L2().SetColour(GreyColour(0.1f));
        if (tabSelected)
            L2().DrawRoundedRect(0, 0, 0.33f, 1, 0, 0);
        else
            L2().DrawRoundedRect(0.0066f, 0.1f, 0.3168f, 0.8f, 0.2f, 0);
        if (tabLit)
        {
            // White goes over the dark level shape. It covers the inset pad of an unselected tab
            // exactly, but leaves a dark rim around it on a selected one, whose dark shape fills
            // the whole tab.
            L2().SetColour(0xFFFFFFFF);
            L2().DrawRoundedRect(0.0066f, 0.1f, 0.3168f, 0.8f, 0.2f, 0);
        }
        textColour = tabSelected ? 0xFF505050 : 0xFF303030;
    }
    else
    {
        L0().FillRect(0, 0, 0.33f, 1, 0);
        // Only 0.1 darker than the row behind it, so the text of a plain row stays faint.
        textColour = GreyColour(level - 0.1f);
    }
    L0().SetColour(textColour);
    L0().DrawText(text, static_cast<std::uint8_t>(lineCount), 0, 0.0165f, 0.5f * textSpace + 0.02f, 0.297f,
                  1 - textSpace);
    if (skin.light)
    {
        L0().SetColour(0xFF808080);
        L0().DrawRoundedRect(0.02f, 0.02f, 0.29f, 0.96f, k, 0.04f);
    }
    else
    {
        L1().FillShadedBox(0, 0, 0.33f, 1, 2 * k, 3 * k, 0, 0.5f);
    }
    L0().mode = DrawCommandBuffer::kSizeBound;
}

void SecretTexture::FillGrey(float x, float y, float w, float h, float corner, float outline, float level)
{
    // The corner decides the shape: zero or below gives a plain rectangle. The outline is passed
    // on in both cases.
    L0().SetColour(GreyColour(level));
    if (corner > 0.0f)
        L0().DrawRoundedRect(x, y, w, h, corner, outline);
    else
        L0().FillRect(x, y, w, h, outline);
}

void SecretTexture::PaintGreyLabel(const char* text)
{
    if (L0().FindText(text))
        return;
    // Only the colour and depth layers are emptied; whatever the level layer holds stays. A null
    // text leaves a plain grey field.
    Empty(L0());
    Empty(L1());
    L0().SetColour(0xFF606060);
    L0().FillRect(0, 0, 1, 1, 0);
    if (text != nullptr)
    {
        L0().SetColour(0xFF222222);
        L0().DrawText(text, 1, 0, 0, 0, 1, 1);
    }
}

void SecretTexture::PaintGlossyButton(const char* text, int, int lineCount, int font)
{
    ClearLayers();
    L0().SetColour(GreyColour(0.1f));
    L0().DrawRoundedRect(0, 0, 1, 1, 0.1f, 0);

    // The gloss is two gradients that meet at half height in the same grey, 0xFF5D5D5D, so the
    // join does not show. Change that colour in both or in neither. Stops run from 0 to 100 along
    // the gradient's line, so the upper one's 15 lies at y = 0.075 and the lower one's 80 at y =
    // 0.9.
    GradientSpec upper;
    upper.count = 3;
    upper.x1 = 0.5f, upper.y1 = 0, upper.x2 = 0.5f, upper.y2 = 0.5f;
    upper.colours[0] = 0xFFAAAAAA, upper.colours[1] = 0xFF707070, upper.colours[2] = 0xFF5D5D5D;
    upper.positions[0] = 0, upper.positions[1] = 15, upper.positions[2] = 100;
    L0().SetGradient(upper);
    L0().DrawRoundedRect(0.01f, 0.02f, 0.98f, 0.52f, 0.1f, 0);

    GradientSpec lower;
    lower.count = 3;
    lower.x1 = 0.5f, lower.y1 = 0.5f, lower.x2 = 0.5f, lower.y2 = 1;
    lower.colours[0] = 0xFF5D5D5D, lower.colours[1] = 0xFF565656, lower.colours[2] = 0xFF383838;
    lower.positions[0] = 0, lower.positions[1] = 80, lower.positions[2] = 100;
    L0().SetGradient(lower);
    // Starts at 0.5 while the upper half reaches down to 0.54. The overlap hides the upper half's
    // rounded bottom corners, so this has to be drawn second.
    L0().DrawRoundedRect(0.01f, 0.5f, 0.98f, 0.46f, 0.1f, 0);

    L0().SetColour(0xFFD0D0D0);
    L0().DrawText(text, static_cast<std::uint8_t>(lineCount), static_cast<std::uint8_t>(font), 0, 0.1f, 1, 0.8f);
}

// Fixes one line of text and font byte 1; the int is passed on but has no effect there.
void SecretTexture::PaintGlossyButtonDefault(const char* text, int unused) { PaintGlossyButton(text, unused, 1, 1); }

void SecretTexture::PaintRoundToggle(bool on, int, const SkinRecord& skin, const char* label)
{
    // A non-null label shrinks the toggle to 80% around its centre, to make room for the text
    // below. A coordinate p becomes 0.8p + 0.1, so a circle at 0.25 with diameter 0.5 moves to 0.3
    // with diameter 0.4, and the centre c stays at 0.5 either way.
    const bool labelled = label != nullptr;
    const float S = labelled ? 0.8f : 1.0f;
    const float O = labelled ? 0.1f : 0.0f;
    const float c = 0.5f * S + O;
    auto circle = [&](DrawCommandBuffer& layer, float offset, float diameter, float thickness) {
        const float p = offset * S + O;
        layer.DrawEllipse(p, p, diameter * S, diameter * S, thickness);
    };
    // Unlike circle, arc and lit take finished coordinates, so the labelled calls below must apply
    // S and O themselves.
    auto arc = [&](float inner, float outer) { L2().FillLevelArc(0, c, c, inner, outer); };
    auto lit = [&](float offset, float diameter) {
        if (on)
            L2().FillLevelEllipse(offset, offset, diameter, diameter, 1);
    };

    L0().SetColour(GreyColour(skin.backgroundLevel));
    L0().FillRect(0, 0, 1, 1, 0);
    if (skin.light)
    {
        L0().SetColour(GreyColour(skin.pointerLevel));
        if (!labelled)
        {
            circle(L0(), 0.15f, 0.7f, 0.06f);
            arc(0.36f, 0.456f);
            lit(0.29f, 0.42f);
        }
        else
        {
            circle(L0(), 0.25f, 0.5f, 0.04f);
            arc(0.2625f * S, 0.3325f * S);
            lit(0.34f * S + O, 0.32f * S);
        }
    }
    else
    {
        // Offsets of the three stacked circles: outer shadow and face, rim, cap.
        const float outer = labelled ? 0.25f : 0.15f, outerD = labelled ? 0.5f : 0.7f;
        // Offset plus half the diameter has to be 0.5 in each pair, or the circles lose their
        // common centre; for the rim that is 0.2 + 0.3, or 0.3 + 0.2 when labelled.
        const float rim = labelled ? 0.3f : 0.2f, rimD = labelled ? 0.4f : 0.6f;
        const float cap = labelled ? 0.4f : 0.35f, capD = labelled ? 0.2f : 0.3f;
        if (labelled)
            arc(0.264f * S, 0.36f * S);
        else
            arc(0.36f, 0.48f);
        L1().SetColour(0xFF333333);
        circle(L1(), outer, outerD, 0);
        if (labelled)
            L1().FillHatch(0.32f * S + O, 0.32f * S + O, 0.36f * S, 0.36f * S, 0.5f, 0);
        else
            L1().FillHatch(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0);
        // The cap comes after the hatch, so the middle of the face stays smooth.
        L1().SetColour(GreyColour(0.1f));
        circle(L1(), cap, capD, 0);
        L0().SetColour(GreyColour(skin.pointerLevel - 0.05f));
        circle(L0(), outer, outerD, 0);
        L0().SetColour(GreyColour(skin.pointerLevel + 0.05f));
        circle(L0(), rim, rimD, 0);
        L0().SetColour(GreyColour(skin.backgroundLevel));
        circle(L0(), cap, capD, 0);
        if (labelled)
            lit(0.42f * S + O, 0.16f * S);
        else
            lit(0.37f, 0.26f);
    }
    if (labelled)
    {
        L0().SetColour(GreyColour(skin.labelLevel));
        L0().DrawText(label, 1, 1, 0, 0.75f, 1, 0.25f);
    }
}

// Appends to the layers without clearing them. from and to are positions along the scale, 0 to 1,
// and the unnamed float is ignored.
void SecretTexture::PaintRangeDial(bool capsuleCentre, bool arcOnColourLayerOnly, float, float from, float to)
{
    // Angles run clockwise from twelve o'clock. The scale sweeps 288 degrees: 0 lies at 216, 0.5
    // at 360, which is the top, and 1 at 504, the same as 144. That leaves a gap of 72 degrees at
    // the bottom.
    auto angleOf = [](float f) { return 1.6f * kPi * f + 1.2f * kPi; };
    const float a0 = angleOf(from), a1 = angleOf(to);

    L1().FillShadedBox(0, 0, 1, 1, 0.5f, 0.3f, 0, 1);
    if (capsuleCentre)
        L1().FillShadedCapsule(0.15f, 0.15f, 0.7f, 0.7f, 0.2f, 0, 1);
    else
        L1().FillShadedBox(0.15f, 0.15f, 0.7f, 0.7f, 0.5f, 0.2f, 0, 1);
    L1().FillHatch(0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.85f);
    L1().FillShadedBox(0.25f, 0.25f, 0.5f, 0.5f, 0.5f, 0.5f, 1, 0);

    L0().SetColour(0xFF808080);
    L0().DrawEllipse(0, 0, 1, 1, 0);

    // The part of the ring that the range leaves out.
    if (!arcOnColourLayerOnly)
    {
        // The flag drops only this white ring from the level layer; the ticks further down are
        // recorded there regardless.
        L2().SetColour(0xFFFFFFFF);
        L2().FillPieSegment(0, 0, 1, 1, a0 + 2 * kPi, a1, 0.75f);
    }
    L0().SetColour(GreyColour(0.33f));
    // Adding a full turn to the start makes the segment go round the other way. For 0.25..0.75 the
    // range runs from 1.6 pi to 2.4 pi, and this one from 3.6 pi back to 2.4 pi, which covers the
    // remaining 1.2 pi, bottom gap included.
    L0().FillPieSegment(0, 0, 1, 1, a0 + 2 * kPi, a1, 0.75f);

    L0().SetColour(0xFF808080);
    L0().FillPieSegment(0, 0, 1, 1, a0, a1, 0.75f);

    // 42 ticks across the range on the level layer, green falling from full to none.
    const float step = (to - from) * 1.6f * kPi / 41;
    // The 42 ticks span 41 steps, so the first falls on from and the last on to. Over the full
    // scale a step is about 7 degrees.
    for (int i = 0; i <= 41; ++i)
    {
        const float theta = a0 + static_cast<float>(i) * step;
        // The quarter turn converts from clockwise-from-the-top to the sine and cosine convention,
        // where angle 0 points right and y grows downwards.
        const float s = std::sin(theta - kPi / 2);
        const float c = std::cos(theta - kPi / 2);
        const auto green =
            static_cast<std::uint32_t>(std::min(255.0f, std::round(255.0f * (1.0f - static_cast<float>(i) / 41))));
        // Blue stays at 0x80 and green goes into bits 8 to 15: tick 20 has 255 * 21 / 41, rounded
        // to 131, so its colour is 0xFF008380.
        L2().SetColour(0xFF000080u | (green << 8));
        L2().DrawLineSegment(0.5f + 0.39f * c, 0.5f + 0.39f * s, 0.5f + 0.505f * c, 0.5f + 0.505f * s, 0.06385351f);
    }

    L0().SetColour(GreyColour(0.25f));
    L0().DrawEllipse(0.4f, 0.4f, 0.2f, 0.2f, 0);
}

void SecretTexture::PaintKnob(bool showValue, const SkinRecord& skin, const char* label, const char* valueText,
                              int steps, float value)
{
    // Note the order: EncodeKnob takes the depth layer first, then colour, then level.
    EncodeKnob(L1(), L0(), L2(), steps, showValue, skin, value, label, valueText);
}

void SecretTexture::PaintRoundLamp(bool lit, const SkinRecord& skin)
{
    // Clears the level of the whole square, so that only the ring recorded at the end stands out
    // from zero.
    L2().FillLevelRect(0, 0, 1, 1, 0);
    L0().SetColour(GreyColour(0.35f));
    L0().DrawEllipse(0.05f, 0.05f, 0.9f, 0.9f, 0);
    if (lit && !skin.light)
    {
        // Recorded for the companion display; the depth fill below covers it.
        L1().FillShadedBox(0, 0, 1, 1, 0.5f, 0.5f, 0, 0.5f);
        L1().SetColour(GreyColour(0.2f));
        L1().DrawEllipse(0.2f, 0.2f, 0.6f, 0.6f, 0);
    }
    L0().SetColour(0xFF000000);
    L1().SetColour(GreyColour(0.1f));
    L1().FillRect(0, 0, 1, 1, 0);
    L2().FillLevelArc(0, 0.5f, 0.5f, 0.15f, 0.35f);
}

void SecretTexture::PaintSocket(char socketKind, bool innerShade, std::uint8_t level, const SkinRecord& skin)
{
    const bool flat = skin.light;
    // Kinds '4' and ' ' share a picture of their own and return early; the rest of the method
    // serves the other kinds. Neither path clears the layers first.
    if (socketKind == '4' || socketKind == ' ')
    {
        L1().FillShadedBox(0, 0, 1, 1, 0.5f, 0.6f, 0.01f, 0.97f);
        L0().SetColour(GreyColour(skin.backgroundLevel));
        L0().FillRect(0, 0, 1, 1, 0);
        L2().FillLevelRect(0, 0, 1, 1, 0);

        // innerShade changes only the depth layer here, where it gives darker greys and a lower
        // top for the inner box.
        const std::uint32_t g1 = innerShade ? GreyColour(0.3f) : 0xFF333333;
        const std::uint32_t g2 = innerShade ? 0xFF666666 : 0xFFFFFFFF;
        const float top = innerShade ? 0.6f : 1.0f;
        L1().SetColour(g1);
        L1().DrawRoundedRect(0.15f, 0.15f, 0.7f, 0.7f, 0.5f, 0);
        L1().FillShadedBox(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.2f, 0.2f, top);
        L1().SetColour(g2);
        L1().DrawRoundedRect(0.3f, 0.3f, 0.4f, 0.4f, 0.1f, 0);

        if (flat)
        {
            L0().SetColour(GreyColour(skin.backgroundLevel));
            L0().DrawEllipse(0.1f, 0.1f, 0.8f, 0.8f, 0);
        }
        else
        {
            L0().SetColour(0xFF000000);
            L0().DrawRoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.1f);
            L0().SetColour(GreyColour(0.1f));
            L0().DrawRoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0);
        }
        L0().SetColour(GreyColour(skin.pointerLevel));
        L0().DrawRoundedRect(0.3f, 0.3f, 0.4f, 0.4f, 0.1f, 0);

        // The two kinds differ only in what they put on the level layer. The level argument is
        // used solely by the flat ' ' socket.
        if (socketKind == '4')
        {
            L2().FillLevelArc(4, 0.5f, 0.5f, 0.375f, 0.5f);
        }
        else if (flat)
        {
            L2().FillLevelArc(1, 0.5f, 0.5f, 0.37f, 0.45f);
            L2().FillLevelRect(0.31f, 0.31f, 0.38f, 0.38f, static_cast<float>(level));
        }
        else
        {
            L2().FillLevelArc(1, 0.5f, 0.5f, 0.35f, 0.44f);
        }
        return;
    }

    // The whole square drops to zero first; the inner disc is raised to 0.5 further down, once the
    // body is drawn.
    L2().FillLevelRect(0, 0, 1, 1, 0);
    if (!flat)
    {
        L0().SetColour(GreyColour(skin.backgroundLevel));
        L0().DrawEllipse(0.1f, 0.1f, 0.8f, 0.8f, 0);
        if (innerShade)
        {
            L1().FillShadedBox(0, 0, 1, 1, 0.5f, 0.5f, 0, 0.5f);
            L1().SetColour(0xFF333333);
            L1().DrawEllipse(0.2f, 0.2f, 0.6f, 0.6f, 0);
        }
        else
        {
            L1().FillShadedBox(0, 0, 1, 1, 0.5f, 0.5f, 0, 0.7f);
        }
        L0().SetColour(GreyColour(0.3f));
        L0().DrawEllipse(0.19f, 0.19f, 0.62f, 0.62f, 0);
    }

    L0().SetColour(0xFF000000);
    if (!flat)
        L0().DrawRoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.1f);
    L0().SetColour(GreyColour(flat ? skin.pointerLevel : skin.backgroundLevel));
    L0().DrawRoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0);
    if (flat)
    {
        L0().SetColour(0xFF333333);
        L0().DrawEllipse(0.2f, 0.2f, 0.6f, 0.6f, 0.01f);
    }

    L2().FillLevelEllipse(0.2f, 0.2f, 0.6f, 0.6f, 0.5f);
    // The symbols below are drawn in the colour set last on this layer, so black must be set
    // before the switch.
    L0().SetColour(0xFF000000);

    switch (socketKind)
    {
    case '>':
        // Three strokes form a triangle that points right, with corners at (0.4, 0.3), (0.4, 0.7)
        // and (0.7, 0.5).
        L0().DrawLineSegment(0.4f, 0.3f, 0.4f, 0.7f, 0.025f);
        L0().DrawLineSegment(0.4f, 0.3f, 0.7f, 0.5f, 0.025f);
        L0().DrawLineSegment(0.4f, 0.7f, 0.7f, 0.5f, 0.025f);
        break;
    case 'O':
        // The ring runs from 30 to 330 degrees, clockwise from the top. The stroke after it stands
        // in the gap of 60 degrees, which makes a power symbol.
        L0().FillPieSegment(0.3f, 0.3f, 0.4f, 0.4f, kPi / 6, 11 * kPi / 6, 0.85f);
        L0().DrawLineSegment(0.5f, 0.3f, 0.5f, 0.5f, 0.025f);
        break;
    case 'S': L0().FillSvgPath(kSocketIconPath, 0.3f, 0.3f, 0.4f, 0.4f); break;
    default:
    {
        // Other kinds show their own character. DrawText takes a C string, so the terminator is
        // added by hand.
        const char glyph[2] = {socketKind, '\0'};
        L0().DrawText(glyph, 1, 1, 0.25f, 0.25f, 0.5f, 0.5f);
        break;
    }
    }
}

void SecretTexture::PaintBarSwitch(bool on, const SkinRecord& skin)
{
    // The light skin is drawn flat, without the depth layer, and returns early. Neither skin
    // clears the layers first.
    if (skin.light)
    {
        L0().SetColour(GreyColour(skin.pointerLevel));
        L0().DrawRoundedRect(0.02f, 0.05f, 0.96f, 0.9f, 0.1f, 0);
        L0().SetColour(GreyColour(0.1f));
        L0().DrawRoundedRect(0.02f, 0.05f, 0.96f, 0.9f, 0.1f, 0.02f);
        L2().FillLevelRect(0.02f, 0.05f, 0.96f, 0.9f, 0);
        // The bar is centred, as 0.473 plus half of 0.054 is 0.5. Its level is recorded whether
        // the switch is on or off; the state shows only on the colour layer.
        L2().FillLevelRect(0.02f, 0.473f, 0.96f, 0.054f, 1);
        if (on)
        {
            L0().SetColour(0xFFFFFFFF);
            L0().FillRect(0.02f, 0.473f, 0.96f, 0.054f, 0);
        }
        return;
    }
    L1().FillShadedBoxVariant(0, 0, 1, 1, 0.1f, 0, 0.3f, 0, 1);
    // Leaves 1/15 of the height free above and below, as 1/15 + 13/15 = 14/15, so the first box
    // stays visible as an edge.
    L1().FillShadedBoxVariant(0, 1.0f / 15, 1, 13.0f / 15, 0.1f, 0, 0.5f, 1, 0.1f);
    L0().SetColour(GreyColour(skin.backgroundLevel + 0.1f));
    L0().DrawRoundedRect(0.02f, 0, 0.96f, 1, 0.1f, 0);
    L0().SetColour(GreyColour(skin.backgroundLevel));
    L0().FillRect(0.02f, 0.9f, 0.96f, 0.1f, 0);
    L2().FillLevelRect(0.02f, 0.1f, 0.96f, 0.8f, 1);
    // In the dark skin the bar is drawn in both states and only its colour changes, light for on
    // and black for off.
    L0().SetColour(on ? GreyColour(0.8f) : 0xFF000000);
    L0().FillRect(0, 0.47f, 1, 0.06f, 0);
}

void SecretTexture::PaintDimPanel()
{
    L0().SetColour(GreyColour(0.25f));
    L0().FillRect(0, 0, 1, 1, 0);
    L2().FillLevelRect(0, 0, 1, 1, 0.5f);
}

void SecretTexture::PaintFramedPanel(const char* title)
{
    // Painted once: with anything already recorded the call does nothing, so a new title appears
    // only after the layers are cleared.
    if (!IsEmpty())
        return;
    L0().SetColour(0xFF808080);
    L0().FillRect(0, 0, 1, 1, 0);
    L1().SetColour(0xFF808080);
    L1().FillRect(0, 0, 1, 1, 0);
    L1().FillShadedBox(0.02f, 0, 0.96f, 1, 0.01f, 0.03f, 0.5f, 0.48f);
    L0().SetColour(0xFF707070);
    L0().DrawRoundedRect(0.02f, 0, 0.96f, 1, 0.01f, 0);
    if (title != nullptr)
    {
        L0().SetColour(0xFF303030);
        L0().DrawText(title, 1, 0, 0, 0.01f, 1, 0.16f);
        // The title goes into the depth layer at the same place and size as on the colour layer;
        // move both together, or the relief no longer matches the print.
        L1().SetColour(GreyColour(0.1f));
        L1().DrawText(title, 1, 0, 0, 0.01f, 1, 0.16f);
    }
    L1().FillHatch(0, 0.73f, 1, 0.27f, 0, 0.45f);
    L0().mode = DrawCommandBuffer::kSizeBound;
}

void SecretTexture::PaintSvgPath(std::string_view path, float x, float y, float w, float h)
{
    // Sets no colour of its own: the path takes the one last set on the colour layer, so the
    // caller has to choose it first.
    L0().FillSvgPath(path, x, y, w, h);
}

void SecretTexture::PaintPictogram(int which, float x, float y, float w, float h, float, float, float level)
{
    L0().SetColour(GreyColour(level));
    // 1 selects the notes and other values the folder; the two unnamed floats are ignored.
    L0().FillSvgPath(which == 1 ? kPictogramNotes : kPictogramFolder, x, y, w, h);
}

void SecretTexture::PaintTriangleButton(bool raised, float x, float y, float w, float h, float inset, float apex)
{
    // The first point is repeated at the end to close the outline. An apex below 0.5 points the
    // triangle up, one above 0.5 down. In a unit box with inset 0.2 and apex 0.3 the tip is at
    // (0.5, 0.3) and the base runs from 0.2 to 0.8 at y 0.7.
    const DrawPoint points[4] = {{x + 0.5f * w, y + apex * h},
                                 {x + (1 - inset) * w, y + (1 - apex) * h},
                                 {x + inset * w, y + (1 - apex) * h},
                                 {x + 0.5f * w, y + apex * h}};
    // A raised button gets a light plate on the colour layer, otherwise shading on the depth
    // layer. Both sit 2% of the height lower than the box, while the triangle keeps its place.
    if (raised)
    {
        L0().SetColour(GreyColour(0.55f));
        L0().DrawRoundedRect(x, y + 0.02f * h, w, h, 0.05f, 0);
    }
    else
    {
        L1().FillShadedBoxVariant(x, y + 0.02f * h, w, h, 0.05f, 0.9f, 0.9f, 1, 0);
    }
    L0().FillPolygon(points, GreyColour(0.25f), 0);
}

void SecretTexture::PaintNoteBox(const std::string& text)
{
    L2().SetColour(0xFFFFFFFF);
    L2().DrawRoundedRect(0, 0, 1, 1, 0.1f, 0);
    L0().SetColour(GreyColour(0.25f));
    L0().DrawRoundedRect(0, 0, 1, 1, 0.1f, 0);
    L0().SetColour(0xFF000000);
    // c_str() is never null, so an empty text needs no check, unlike the const char* titles
    // elsewhere.
    L0().DrawText(text.c_str(), 2, 0, 0, 0, 1, 1);
}

void SecretTexture::PaintColourPicker(float hue, float markerY, float markerX)
{
    ClearLayers();
    // The marker's y comes before its x, both here and in the parameter list.
    L0().DrawColourPicker(hue, markerY, markerX);
}

} // namespace ambrin
