/*
 * Paints the looks of textures by writing shapes into three command buffers: colour, depth and
 * level. Positions are fractions of the texture, 0 to 1. SetColour applies to the shapes that
 * follow it on the same buffer, and later shapes go over earlier ones, so the order of calls
 * matters. PaintPlainButton clears the layers before it paints, whereas the box, string, toggle
 * and socket painters append to what is there.
 */
#include "render/KnobEncoder.h"
#include "render/SecretTexture.h"

#include <numbers>

namespace {

// The socket icon "S": any outline serves, FillSvgPath scales the path's bounds into its box.
constexpr const char* kSocketIconPath =
    "M78 16 C62 -2 16 0 16 28 C16 60 66 55 66 72 C66 86 40 86 36 76 L28 80 C35 97 75 95 75 72 "
    "C75 45 25 50 25 28 C25 5 60 5 70 20 Z";

} // namespace

void SecretTexture::PaintBox(FloatRect r, float corner, float thickness, float level)
{
    DrawCommandBuffer& l0 = GetLayer(kColourLayer);
    l0.SetColour(GreyColour(level));
    if (corner > 0.0f)
        l0.DrawRoundedRect(r.x, r.y, r.w, r.h, corner, thickness);
    else
        l0.FillRect(r.x, r.y, r.w, r.h, thickness);
}

void SecretTexture::PaintLevelRect(FloatRect r, float level)
{
    GetLayer(kLevelLayer).FillLevelRect(r.x, r.y, r.w, r.h, level);
}

void SecretTexture::PaintString(const std::string& text, int lineCount, int font, FloatRect r, float level)
{
    DrawCommandBuffer& l0 = GetLayer(kColourLayer);
    l0.SetColour(GreyColour(level));
    // Both casts wrap: a lineCount of 256 arrives as 0, so it and font must stay within 0 to 255.
    l0.DrawText(text.c_str(), static_cast<std::uint8_t>(lineCount), static_cast<std::uint8_t>(font), r.x, r.y, r.w,
                r.h);
}

void SecretTexture::PaintPlainButton(const SkinRecord& skin, int on)
{
    ClearLayers();
    float level = skin.backgroundLevel;
    // Any nonzero on counts. A background of 0.2 goes to 0.25, or to 0.175 on a light skin; the
    // sum is not clamped here.
    if (on != 0)
        level += skin.light ? -0.025f : 0.05f;
    PaintBox({0, 0, 1, 1}, 0.0f, 0.0f, level);
    PaintLevelRect({0, 0, 1, 1}, 0.5f);
}

void SecretTexture::PaintKnob(bool showValue, const SkinRecord& skin, const char* label, const char* valueText,
                              int steps, float value)
{
    // The encoder takes depth before colour. All three buffers have the same type, so a swap would
    // still compile.
    EncodeKnob(GetLayer(kDepthLayer), GetLayer(kColourLayer), GetLayer(kLevelLayer), steps, showValue, skin, value,
               label, valueText);
}

void SecretTexture::PaintRoundToggle(bool on, int, const SkinRecord& skin, const char* label)
{
    DrawCommandBuffer& l0 = GetLayer(kColourLayer);
    DrawCommandBuffer& l1 = GetLayer(kDepthLayer);
    DrawCommandBuffer& l2 = GetLayer(kLevelLayer);
    const bool labelled = label != nullptr;
    // A labelled toggle is shrunk to the middle 80 percent, a position p going to 0.8 * p + 0.1.
    // The centre c is 0.5 either way.
    const float S = labelled ? 0.8f : 1.0f;
    const float O = labelled ? 0.1f : 0.0f;
    const float c = 0.5f * S + O;
    const auto circle = [S, O](DrawCommandBuffer& layer, float offset, float diameter, float thickness) {
        const float p = offset * S + O;
        const float d = diameter * S;
        layer.DrawEllipse(p, p, d, d, thickness);
    };
    // Takes radii that are already scaled, while circle scales its own arguments.
    const auto arc = [&l2, c](float inner, float outer) { l2.FillLevelArc(0, c, c, inner, outer); };

    l0.SetColour(GreyColour(skin.backgroundLevel));
    l0.FillRect(0, 0, 1, 1, 0);
    if (skin.light)
    {
        // The light style writes nothing to the depth layer.
        if (!labelled)
        {
            l0.SetColour(GreyColour(skin.pointerLevel));
            circle(l0, 0.15f, 0.7f, 0.06f);
            arc(0.36f, 0.456f);
            if (on)
                l2.FillLevelEllipse(0.29f, 0.29f, 0.42f, 0.42f, 1);
        }
        else
        {
            l0.SetColour(GreyColour(skin.pointerLevel));
            circle(l0, 0.25f, 0.5f, 0.04f);
            arc(0.2625f * S, 0.3325f * S);
            if (on)
                l2.FillLevelEllipse(0.34f * S + O, 0.34f * S + O, 0.32f * S, 0.32f * S, 1);
        }
    }
    else
    {
        // The depth style: the same stack of circles on the depth and colour layers, placed
        // for the labelled (shrunk) or the whole toggle.
        struct Circle
        {
            float offset, diameter;
        };
        // Each offset plus half the diameter is 0.5, which keeps the circles concentric: 0.25 +
        // 0.25 or 0.15 + 0.35. Change both together.
        const Circle outer = labelled ? Circle{0.25f, 0.5f} : Circle{0.15f, 0.7f};
        const Circle middle = labelled ? Circle{0.3f, 0.4f} : Circle{0.2f, 0.6f};
        const Circle inner = labelled ? Circle{0.4f, 0.2f} : Circle{0.35f, 0.3f};
        // These boxes do not go through circle, so S and O are applied here: 0.32 becomes 0.356
        // with a width of 0.288, again centred on 0.5.
        const FloatRect hatch = labelled ? FloatRect{0.32f * S + O, 0.32f * S + O, 0.36f * S, 0.36f * S}
                                         : FloatRect{0.2f, 0.2f, 0.6f, 0.6f};
        const FloatRect lit = labelled ? FloatRect{0.42f * S + O, 0.42f * S + O, 0.16f * S, 0.16f * S}
                                       : FloatRect{0.37f, 0.37f, 0.26f, 0.26f};
        if (labelled)
            arc(0.264f * S, 0.36f * S);
        else
            arc(0.36f, 0.48f);
        // Largest circle first; in the reverse order it would cover the smaller ones.
        l1.SetColour(0xFF333333);
        circle(l1, outer.offset, outer.diameter, 0);
        l1.FillHatch(hatch.x, hatch.y, hatch.w, hatch.h, 0.5f, 0);
        l1.SetColour(GreyColour(0.1f));
        circle(l1, inner.offset, inner.diameter, 0);
        l0.SetColour(GreyColour(skin.pointerLevel - 0.05f));
        circle(l0, outer.offset, outer.diameter, 0);
        l0.SetColour(GreyColour(skin.pointerLevel + 0.05f));
        circle(l0, middle.offset, middle.diameter, 0);
        l0.SetColour(GreyColour(skin.backgroundLevel));
        circle(l0, inner.offset, inner.diameter, 0);
        if (on)
            l2.FillLevelEllipse(lit.x, lit.y, lit.w, lit.h, 1);
    }
    if (labelled)
    {
        // The shrunk outer circle ends at 0.7, above the label's band, which starts at 0.75.
        l0.SetColour(GreyColour(skin.labelLevel));
        l0.DrawText(label, 1, 1, 0, 0.75f, 1, 0.25f);
    }
}

// Two designs: '4' and ' ' give a small rounded square without a sign and return early, any other
// kind gives a disc with a sign on it. level only matters for ' ' on a light skin.
void SecretTexture::PaintSocket(char kind, bool innerShade, std::uint8_t level, const SkinRecord& skin)
{
    DrawCommandBuffer& l0 = GetLayer(kColourLayer);
    DrawCommandBuffer& l1 = GetLayer(kDepthLayer);
    DrawCommandBuffer& l2 = GetLayer(kLevelLayer);

    if (kind == '4' || kind == ' ')
    {
        l1.FillShadedBox(0, 0, 1, 1, 0.5f, 0.6f, 0.01f, 0.97f);
        l0.SetColour(GreyColour(skin.backgroundLevel));
        l0.FillRect(0, 0, 1, 1, 0);
        l2.FillLevelRect(0, 0, 1, 1, 0);
        const std::uint32_t g1 = innerShade ? GreyColour(0.3f) : 0xFF333333;
        // With innerShade the middle is a mid grey instead of white, so it stands out less from
        // the g1 shape around it.
        const std::uint32_t g2 = innerShade ? 0xFF666666 : 0xFFFFFFFF;
        const float top = innerShade ? 0.6f : 1.0f;
        l1.SetColour(g1);
        l1.DrawRoundedRect(0.15f, 0.15f, 0.7f, 0.7f, 0.5f, 0);
        l1.FillShadedBox(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.2f, 0.2f, top);
        l1.SetColour(g2);
        l1.DrawRoundedRect(0.3f, 0.3f, 0.4f, 0.4f, 0.1f, 0);
        if (skin.light)
        {
            l0.SetColour(GreyColour(skin.backgroundLevel));
            l0.DrawEllipse(0.1f, 0.1f, 0.8f, 0.8f, 0);
        }
        else
        {
            l0.SetColour(0xFF000000);
            l0.DrawRoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.1f);
            l0.SetColour(GreyColour(0.1f));
            l0.DrawRoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0);
        }
        l0.SetColour(GreyColour(skin.pointerLevel));
        l0.DrawRoundedRect(0.3f, 0.3f, 0.4f, 0.4f, 0.1f, 0);
        if (kind == '4')
            l2.FillLevelArc(4, 0.5f, 0.5f, 0.375f, 0.5f);
        else if (skin.light)
        {
            l2.FillLevelArc(1, 0.5f, 0.5f, 0.37f, 0.45f);
            l2.FillLevelRect(0.31f, 0.31f, 0.38f, 0.38f, static_cast<float>(level));
        }
        else
            l2.FillLevelArc(1, 0.5f, 0.5f, 0.35f, 0.44f);
        return;
    }

    // Sets the whole level layer to 0 first; the ellipse further down then raises the disc alone
    // to 0.5.
    l2.FillLevelRect(0, 0, 1, 1, 0);
    if (!skin.light)
    {
        l0.SetColour(GreyColour(skin.backgroundLevel));
        l0.DrawEllipse(0.1f, 0.1f, 0.8f, 0.8f, 0);
        if (innerShade)
        {
            l1.FillShadedBox(0, 0, 1, 1, 0.5f, 0.5f, 0, 0.5f);
            l1.SetColour(0xFF333333);
            l1.DrawEllipse(0.2f, 0.2f, 0.6f, 0.6f, 0);
        }
        else
            l1.FillShadedBox(0, 0, 1, 1, 0.5f, 0.5f, 0, 0.7f);
        l0.SetColour(GreyColour(0.3f));
        l0.DrawEllipse(0.19f, 0.19f, 0.62f, 0.62f, 0);
    }
    l0.SetColour(0xFF000000);
    if (!skin.light)
        l0.DrawRoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0.1f);
    // On a dark skin the disc has the grey of the background, so the ring drawn before it is what
    // sets it apart.
    l0.SetColour(GreyColour(skin.light ? skin.pointerLevel : skin.backgroundLevel));
    l0.DrawRoundedRect(0.2f, 0.2f, 0.6f, 0.6f, 0.5f, 0);
    if (skin.light)
    {
        l0.SetColour(0xFF333333);
        l0.DrawEllipse(0.2f, 0.2f, 0.6f, 0.6f, 0.01f);
    }
    l2.FillLevelEllipse(0.2f, 0.2f, 0.6f, 0.6f, 0.5f);
    // The signs below are drawn in this black; it has to be set after the disc, whose colour would
    // otherwise still be in force.
    l0.SetColour(0xFF000000);

    switch (kind)
    {
    case '>':
        l0.DrawLineSegment(0.4f, 0.3f, 0.4f, 0.7f, 0.025f);
        l0.DrawLineSegment(0.4f, 0.3f, 0.7f, 0.5f, 0.025f);
        l0.DrawLineSegment(0.4f, 0.7f, 0.7f, 0.5f, 0.025f);
        break;
    case 'O':
        // From 30 to 330 degrees: 60 degrees stay open, and the stroke after it runs from the top
        // of the box to its centre.
        l0.FillPieSegment(0.3f, 0.3f, 0.4f, 0.4f, static_cast<float>(std::numbers::pi / 6),
                          static_cast<float>(11 * std::numbers::pi / 6), 0.85f);
        l0.DrawLineSegment(0.5f, 0.3f, 0.5f, 0.5f, 0.025f);
        break;
    case 'S':
        l0.FillSvgPath(kSocketIconPath, 0.3f, 0.3f, 0.4f, 0.4f);
        break;
    default:
    {
        // DrawText takes a C string, so the character gets a terminating zero; kinds without a
        // case of their own show as themselves.
        const char glyph[2] = {kind, 0};
        l0.DrawText(glyph, 1, 1, 0.25f, 0.25f, 0.5f, 0.5f);
        break;
    }
    }
}
