#pragma once

#include "render/DrawCommandBuffer.h"
#include "render/SkinRecord.h"

#include <cstdint>
#include <string>

// Indices of a texture's layers.
enum TextureLayer : std::int32_t
{
    kColourLayer = 0, // ARGB: red is brightness, alpha coverage
    kDepthLayer = 1,  // ARGB: blue is the height the lit display shades from (dark skins only)
    kLevelLayer = 2,  // single channel: compared with the showing sprite's threshold
};

// Rectangle of a texture's first tile in its atlas, in texels.
struct TexturePlacement
{
    std::int32_t x = 0, y = 0, width = 0, height = 0;
};

// Four floats of a rectangle (placements as floats, painter rectangles in texture units).
struct FloatRect
{
    float x = 0, y = 0, w = 0, h = 0;
};

// The drawing-surface interface of the user interface: a texture holds no pixels, only three
// layers of draw commands that the sprite servers rasterise or send on.
class Texture
{
public:
    virtual ~Texture() = default;

    virtual std::int32_t GetId() const = 0;
    virtual void ClearPlacementSize() = 0;
    virtual FloatRect GetPlacement() const = 0;
    virtual std::int32_t GetPlacementWidth() const = 0;
    virtual std::int32_t GetPlacementHeight() const = 0;
    virtual std::uint8_t GetTileColumns() const = 0;
    virtual std::uint8_t GetTileRows() const = 0;
    virtual void SetTiles(std::int32_t columns, std::int32_t rows) = 0;
    virtual void NoOperation() = 0;
    virtual DrawCommandBuffer& GetLayer(std::int32_t index) = 0;
    virtual const DrawCommandBuffer& GetLayer(std::int32_t index) const = 0;
    virtual void ClearLayers() = 0;
    virtual void Resize(float w, float h) = 0;
    virtual void CopySizeIfUnset(const Texture& other) = 0;
    virtual bool IsEmpty() const = 0;
    virtual bool IsColourLayerDirty() const = 0;
    virtual bool FitsPlacement() const = 0;

    virtual std::int32_t GetWidth() const = 0;
    virtual std::int32_t GetHeight() const = 0;
};

// The one texture implementation. Textures are made by the module API and by views, on the
// patch-loading and user-interface threads; the process-wide id counter is atomic, nothing
// else is shared. A texture is written and read by one thread at a time; no lock guards it.
class SecretTexture final : public Texture
{
public:
    static constexpr std::int32_t kDrawnTexture = 1;
    static constexpr std::int32_t kImageTexture = 2;

    SecretTexture();
    SecretTexture(const SecretTexture&) = delete;
    SecretTexture& operator=(const SecretTexture&) = delete;

    // Size in pixels, 0 while unset.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // kDrawnTexture (three layers written by painters) or kImageTexture (colour layer only,
    // filled once from an image file; it takes its size once and keeps it).
    std::int32_t kind = kDrawnTexture;
    // Tiles the texture is cut into when placed in an atlas.
    std::uint8_t tileColumns = 1;
    std::uint8_t tileRows = 1;
    // Written by the atlas packer.
    TexturePlacement placement;

    std::int32_t GetId() const override { return id; }
    // Width and height become 0; x and y stay.
    void ClearPlacementSize() override;
    FloatRect GetPlacement() const override;
    std::int32_t GetPlacementWidth() const override { return placement.width; }
    std::int32_t GetPlacementHeight() const override { return placement.height; }
    std::uint8_t GetTileColumns() const override { return tileColumns; }
    std::uint8_t GetTileRows() const override { return tileRows; }
    // Each value is taken only when it is above 0.
    void SetTiles(std::int32_t columns, std::int32_t rows) override;
    void NoOperation() override {}
    // kLevelLayer, kDepthLayer, and the colour layer for any other index.
    DrawCommandBuffer& GetLayer(std::int32_t index) override;
    const DrawCommandBuffer& GetLayer(std::int32_t index) const override;
    // Each layer: empty, dirty, mode stretchable; capacities are kept.
    void ClearLayers() override;
    // Rounded size (halves away from zero), ignored when w < 1 or h < 1, and for an image
    // texture once it has a size.
    void Resize(float w, float h) override;
    void CopySizeIfUnset(const Texture& other) override;
    bool IsEmpty() const override;
    bool IsColourLayerDirty() const override { return layers[kColourLayer].dirty; }
    // Whether the current atlas placement still serves the texture, from the colour layer's
    // stretch bits and the size per tile.
    bool FitsPlacement() const override;

    std::int32_t GetWidth() const override { return width; }
    std::int32_t GetHeight() const override { return height; }

    // Painters (TexturePainters.cpp). Each appends commands in texture units and clears
    // nothing unless it says so; levels are grey levels 0..1 (GreyColour).

    // A control's plain background: clears the texture, then the skin's background level
    // (raised when on: brighter in the depth style, darker in the flat style) over the whole
    // texture, lit at 0.5 on the level layer.
    void PaintPlainButton(const SkinRecord& skin, int on);
    // The round toggle of a switch slot, lit on the level layer when on; a label goes below.
    void PaintRoundToggle(bool on, int unused, const SkinRecord& skin, const char* label);
    // The knob of a value slot (EncodeKnob over the three layers).
    void PaintKnob(bool showValue, const SkinRecord& skin, const char* label, const char* valueText, int steps,
                   float value);
    // A socket with a glyph: ' ' and '4' the plain sockets, '>', 'O' and 'S' built-in icons,
    // any other character drawn as itself. level is the lit level of the plain socket's
    // centre in the flat style.
    void PaintSocket(char kind, bool innerShade, std::uint8_t level, const SkinRecord& skin);
    // A rectangle in grey: rounded when corner > 0, else plain; thickness 0 fills.
    void PaintBox(FloatRect rect, float corner, float thickness, float level);
    // A level rectangle on the level layer.
    void PaintLevelRect(FloatRect rect, float level);
    // A text in grey in the rectangle.
    void PaintString(const std::string& text, int lineCount, int font, FloatRect rect, float level);

private:
    const std::int32_t id;
    DrawCommandBuffer layers[3];
};
