// The module-side API's textures: handing them out, image film strips and the ready-made
// button and label textures.

#include "engine/api/SecretModuleAPI.h"

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <memory>

namespace ambrin {

namespace {

// Opaque grey of an integer level 0..255.
constexpr std::uint32_t Grey(int g) noexcept { return 0xff000000u + static_cast<std::uint32_t>(g & 0xff) * 0x010101u; }

// Grey of a skin level: round(255 * level), halves away from zero.
std::uint32_t GreyOfLevel(float level) noexcept { return Grey(static_cast<int>(std::lround(255.0f * level))); }

// Coordinates are fractions of the layer. The outer stops sit at 0 and 100 percent of the line
// from (x1, y1) to (x2, y2), and p1 places the middle one.
GradientSpec ThreeStops(float x1, float y1, float x2, float y2, std::uint32_t c0, std::uint8_t p1, std::uint32_t c1,
                        std::uint32_t c2)
{
    GradientSpec g;
    g.count = 3;
    g.x1 = x1, g.y1 = y1, g.x2 = x2, g.y2 = y2;
    g.colours[0] = c0, g.colours[1] = c1, g.colours[2] = c2;
    g.positions[0] = 0, g.positions[1] = p1, g.positions[2] = 100;
    return g;
}

// The upper line covers y 0 to 0.5, so its middle stop at 15 percent lies at y 0.075. The lower
// one covers 0.5 to 1 and has its middle stop at 0.9. Both hold 0xff5d5d5d at y 0.5, which hides
// the join; change that colour in both.
const GradientSpec kUpperGradient = ThreeStops(0.5f, 0.0f, 0.5f, 0.5f, 0xffaaaaaa, 15, 0xff707070, 0xff5d5d5d);
const GradientSpec kLowerGradient = ThreeStops(0.5f, 0.5f, 0.5f, 1.0f, 0xff5d5d5d, 80, 0xff565656, 0xff383838);

// Reads an image with the framework's PNG or JPEG reader only.
juce::Image ReadImage(const std::string& path)
{
    // Relative paths would resolve against the host's working folder.
    if (path.empty() || path.front() != '/')
        return {};
    const juce::File file(juce::String::fromUTF8(path.c_str()));
    if (!file.existsAsFile())
        return {};
    std::unique_ptr<juce::FileInputStream> in(file.createInputStream());
    if (in == nullptr)
        return {};
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    for (juce::ImageFileFormat* format :
         {static_cast<juce::ImageFileFormat*>(&png), static_cast<juce::ImageFileFormat*>(&jpeg)})
    {
        // Probing a format reads from the stream, so every reader has to start again at byte 0,
        // and so does the decoding after a successful probe.
        in->setPosition(0);
        if (format->canUnderstand(*in))
        {
            in->setPosition(0);
            return format->decodeImage(*in);
        }
    }
    return {};
}

} // namespace

SecretTexture* SecretModuleAPI::NewTexture(int mode)
{
    // Slots are handed out in order and the cursor only moves forward here, so each successful
    // call uses up one slot for good. Callers have to handle null.
    if (textureCursor >= kTextureCount)
    {
        Log("Module has no texture left (200 per module)", true);
        return nullptr;
    }
    SecretTexture* t = &textures[textureCursor++];
    t->kind = mode;
    return t;
}

SecretTexture* SecretModuleAPI::LoadImageTexture(const std::string& path, int frame, int frameCount)
{
    // A frame outside the strip would read outside the image.
    if (frameCount < 1 || frame < 0 || frame >= frameCount)
        return nullptr;
    juce::Image image = ReadImage(path);
    if (!image.isValid())
        return nullptr;
    // Frames lie side by side. The division rounds down, so a strip with fewer columns than
    // frames, such as 50 pixels for 64 frames, gives width 0 and is refused below.
    const int width = image.getWidth() / frameCount;
    const int height = image.getHeight();
    if (width < 1 || height < 1)
        return nullptr;
    // JPEG images can decode to three bytes per pixel. BlitPixels is told no pixel format, so
    // every image is brought to four-byte ARGB first.
    image = image.convertedToFormat(juce::Image::ARGB);

    // A slot is taken only after the image has passed every check, so a failed load costs none.
    SecretTexture* t = NewTexture(SecretTexture::kImageTexture);
    if (t == nullptr)
        return nullptr;
    t->width = width;
    t->height = height;
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    DrawCommandBuffer& layer = t->GetLayer(kColourLayer);
    // Multiplying before dividing spreads the remainder over the strip: at 101 pixels and 3
    // frames, frame 2 starts at 202 / 3 = 67 and its 33 columns end exactly at 100. The stride is
    // that of the whole strip, since each row of a frame is followed by the other frames' pixels.
    layer.BlitPixels(width, height, pixels.getPixelPointer(frame * image.getWidth() / frameCount, 0),
                     pixels.lineStride);
    layer.dirty = true;
    layer.mode = DrawCommandBuffer::kSizeBound;
    return t;
}

// Paints three layers in order: a dark base over the whole area, then the upper and lower halves
// inset by 0.01 at the sides so the base shows as a rim. With upperY 0.01 the upper half reaches
// 0.53 and the lower one starts at 0.5 on top of it, so no dark gap opens between them. A
// lowerHeight of 0.48 ends at 0.98.
void SecretModuleAPI::DrawStandardButton(DrawCommandBuffer& layer, float upperY, float lowerHeight)
{
    layer.SetColour(Grey(26));
    layer.DrawRoundedRect(0, 0, 1, 1, 0.1f, 0);
    layer.SetGradient(kUpperGradient);
    layer.DrawRoundedRect(0.01f, upperY, 0.98f, 0.52f, 0.1f, 0);
    layer.SetGradient(kLowerGradient);
    layer.DrawRoundedRect(0.01f, 0.5f, 0.98f, lowerHeight, 0.1f, 0);
}

SecretTexture* SecretModuleAPI::NewLabelTexture(const char* text)
{
    SecretTexture* t = NewTexture(SecretTexture::kDrawnTexture);
    if (t == nullptr)
        return nullptr;
    DrawCommandBuffer& l0 = t->GetLayer(kColourLayer);
    l0.SetColour(0xff141414);
    l0.DrawRoundedRect(0.015f, 0.03f, 0.97f, 0.98f, 0.05f, 0);
    GradientSpec g;
    g.count = 2;
    // The line runs on to 1.85 although the face ends at 0.95, a third of the way along, so the
    // bottom edge only darkens from 153 to about 138.
    g.x1 = 0.5f, g.y1 = 0.5f, g.x2 = 0.5f, g.y2 = 1.85f;
    g.colours[0] = Grey(153), g.colours[1] = Grey(109);
    g.positions[0] = 0, g.positions[1] = 100;
    l0.SetGradient(g);
    l0.DrawRoundedRect(0.02f, 0.05f, 0.96f, 0.9f, 0.05f, 0);
    l0.SetColour(0xff000000);
    l0.DrawText(text, 1, 0, 0.02f, 0.05f, 0.96f, 0.95f);
    return t;
}

SecretTexture* SecretModuleAPI::NewButtonTexture(const char* text)
{
    SecretTexture* t = NewTexture(SecretTexture::kDrawnTexture);
    if (t == nullptr)
        return nullptr;
    const HostSettings& skin = Skin();
    DrawCommandBuffer& l0 = t->GetLayer(kColourLayer);
    if (skin.flatStyle == 0)
        DrawStandardButton(l0, 0.01f, 0.48f);
    else
        t->PaintPlainButton(ToSkinRecord(skin), 0);
    // Null text leaves the bare face, which NewImageButtonTexture relies on. The label is recorded
    // after the face so that it lands on top.
    if (text != nullptr)
    {
        // The level has to stay within 0..1, because Grey keeps only the low eight bits: 0.5 gives
        // 128, but 1.01 gives 258, which wraps to 2.
        l0.SetColour(GreyOfLevel(skin.styleLevels[3]));
        l0.DrawText(text, 1, 1, 0.05f, 0, 0.9f, 1.0f);
    }
    return t;
}

SecretTexture* SecretModuleAPI::NewImageButtonTexture(float, float, float, float, const char*)
{
    SecretTexture* t = NewButtonTexture(nullptr);
    if (t == nullptr)
        return nullptr;
    const HostSettings& skin = Skin();
    // The colour the picture is drawn in. The draw-command format has no command that draws
    // an image file into a rectangle, so the picture itself is not recorded.
    t->GetLayer(kColourLayer).SetColour(skin.flatStyle != 0 ? Grey(102) : GreyOfLevel(skin.styleLevels[3]));
    return t;
}

SecretTexture* SecretModuleAPI::NewTextButtonTexture(const char* text, std::uint32_t textColour)
{
    SecretTexture* t = NewTexture(SecretTexture::kDrawnTexture);
    if (t == nullptr)
        return nullptr;
    DrawCommandBuffer& l0 = t->GetLayer(kColourLayer);
    // This face ignores the skin's flatStyle. Its halves span 0.02 to 0.54 and 0.5 to 0.96,
    // leaving a wider rim above and below than NewButtonTexture does.
    DrawStandardButton(l0, 0.02f, 0.46f);
    l0.SetColour(textColour);
    l0.DrawText(text, 1, 1, 0, 0, 1, 1);
    return t;
}

SecretTexture* SecretModuleAPI::NewDarkTextButtonTexture(const char* text)
{
    return NewTextButtonTexture(text, 0xff333333);
}

SecretTexture* SecretModuleAPI::NewLightTextButtonTexture(const char* text)
{
    return NewTextButtonTexture(text, Grey(255));
}

SecretTexture* SecretModuleAPI::NewPaintedButtonTexture(const char* text, const HostSettings* skin, int style)
{
    SecretTexture* t = NewTexture(SecretTexture::kDrawnTexture);
    if (t == nullptr)
        return nullptr;
    // A null skin falls back to the module's own. The reference is used only during this call.
    const HostSettings& s = skin != nullptr ? *skin : Skin();
    // Clearing has to come before painting, or it would wipe the face just recorded.
    t->ClearLayers();
    t->PaintPlainButton(ToSkinRecord(s), style);
    if (text != nullptr)
    {
        DrawCommandBuffer& l0 = t->GetLayer(kColourLayer);
        l0.SetColour(GreyOfLevel(s.styleLevels[3]));
        l0.DrawText(text, 1, 0, 0.05f, 0, 0.9f, 1.0f);
    }
    return t;
}

} // namespace ambrin
