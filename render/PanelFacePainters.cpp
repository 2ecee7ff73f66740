/*
 * Draws panel faces either by handing over to the texture's general painters or by writing a few
 * commands straight into its L0 buffer.
 */
#include "render/SecretTexture.h"

namespace ambrin {

namespace {

// The maker's marks, in their own coordinates (the path is fitted to the rectangle).
constexpr const char* kLogoPick = "M50 0 C80 0 100 15 100 35 C100 60 70 90 50 100 C30 90 0 60 0 35 C0 15 20 0 50 0 Z";
constexpr const char* kLogoScroll = "M30 10 C10 10 10 40 40 40 L60 60 C90 60 90 90 70 90 L65 85 C80 85 80 65 60 65 "
                                    "L40 45 C20 45 20 15 35 15 Z";

} // namespace

void SecretTexture::DrawButtonFace(int flag, int argument, const SkinRecord& skin, const char* label)
{
    PaintRoundToggle(flag != 0, argument, skin, label);
}

void SecretTexture::DrawSlotFace(char style, bool flag, bool highlighted, const SkinRecord& skin)
{
    if (style == '4' || style == ' ')
        PaintSocket(style, flag, highlighted ? 255 : 0, skin);
    else
        ClearLayers();
}

void SecretTexture::DrawKnob(bool highlighted, const SkinRecord& skin, const char* label, const char* valueText,
                             int style, float value, float from, float to)
{
    // The value becomes its share of the range: 30 between 20 and 40 gives 0.5, and a range
    // running downwards works as well. Results outside 0 to 1 are not limited here. An empty range
    // would divide by zero, so the value then passes through unscaled.
    const float shown = to != from ? (value - from) / (to - from) : value;
    PaintKnob(highlighted, skin, label, valueText, style, shown);
}

void SecretTexture::DrawGreyShape(float x, float y, float w, float h, float corner, float thickness, float grey)
{
    L0().SetColour(GreyColour(grey));
    // A corner of zero or less selects the ellipse, not a box with square corners.
    if (corner > 0.0f)
        L0().FillShadedBox(x, y, w, h, corner, thickness, grey, grey);
    else
        L0().DrawEllipse(x, y, w, h, thickness);
}

void SecretTexture::DrawLogo(int variant, float x, float y, float w, float h, float grey)
{
    L0().SetColour(GreyColour(grey));
    L0().FillSvgPath(variant == 1 ? kLogoPick : kLogoScroll, x, y, w, h);
}

} // namespace ambrin
