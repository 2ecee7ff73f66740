#pragma once

#include "render/DrawCommandBuffer.h"
#include "render/SkinRecord.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ambrin {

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

    // Widget painters. Each records a whole control into the three layers, in texture units
    // (0 to 1 across the texture), in the skin's flat or depth style. The level layer marks
    // what lights up by the showing sprite's threshold. Painters that begin with ClearLayers
    // replace the picture; PaintListRow, PaintTabRow and PaintGreyLabel do nothing when their
    // text is already recorded; the others add to what the layers hold.
    void PaintSunkenBox(float x, float y, float w, float h);
    void PaintRoundButton(const std::string& label, const SkinRecord& skin);
    void PaintTextButton(const std::string& text, int pressed, const SkinRecord& skin, int lineCount, int font);
    void PaintPlainButton(const SkinRecord& skin, int on);
    void PaintPanel(float x, float y, float w, float h, const SkinRecord& skin);
    void PaintListRow(const char* text, int lineCount, const SkinRecord& skin, bool highlighted, float level,
                      float textSpace);
    void PaintTabRow(const char* text, int lineCount, const SkinRecord& skin, bool tab, bool tabLit, float level,
                     float textSpace, bool tabSelected);
    // Empties the colour and depth layers only; text may be null (the grey field alone).
    void PaintGreyLabel(const char* text);
    // Adds to the colour layer an opaque grey of level over the rectangle: rounded with corner
    // and outline when corner > 0, else plain with outline as its corner cut.
    void FillGrey(float x, float y, float w, float h, float corner, float outline, float level);
    void PaintGlossyButton(const char* text, int unused, int lineCount, int font);
    void PaintGlossyButtonDefault(const char* text, int unused);
    void PaintRoundToggle(bool on, int unused, const SkinRecord& skin, const char* label);
    // from and to are fractions of the dial's travel of 0.8 turns starting at 0.6 turns.
    void PaintRangeDial(bool capsuleCentre, bool arcOnColourLayerOnly, float unused, float from, float to);
    void PaintKnob(bool showValue, const SkinRecord& skin, const char* label, const char* valueText, int steps,
                   float value);
    void PaintRoundLamp(bool lit, const SkinRecord& skin);
    // kind '4' or ' ' a plain socket, '>' a play triangle, 'O' a ring, 'S' a cable icon, any
    // other character drawn as that letter. level is the blank socket's lit level.
    void PaintSocket(char kind, bool innerShade, std::uint8_t level, const SkinRecord& skin);
    void PaintBarSwitch(bool on, const SkinRecord& skin);
    // The handle of a fader or slider: a box in the skin's shades, lighter when highlighted,
    // with a grip line whose lit level follows value within lower..upper.
    void PaintFader(bool highlight, const SkinRecord& skin, float value, float lower, float upper);
    // A slot face showing value (0..1) as a bar between the lower and upper marks.
    void PaintValueFace(bool highlight, float value, float lowerMark, float upperMark);
    void PaintDimPanel();
    // Draws only into an empty texture; title may be null.
    void PaintFramedPanel(const char* title);
    void PaintSvgPath(std::string_view path, float x, float y, float w, float h);
    void PaintPictogram(int which, float x, float y, float w, float h, float unused1, float unused2, float level);
    void PaintTriangleButton(bool raised, float x, float y, float w, float h, float inset, float apex);
    void PaintNoteBox(const std::string& text);
    void PaintColourPicker(float hue, float markerY, float markerX);

    // Faces of the input modules' panels, over the painters above. DrawKnob's value is
    // shown as a fraction of from..to; DrawGreyShape sets the colour to the opaque grey of
    // its level and records a shaded box (corner above 0) or an ellipse outline; DrawLogo
    // fills one of two logo paths (variant 1 the first, any other the second), a negative
    // h drawing it upward.
    void DrawButtonFace(int flag, int argument, const SkinRecord& skin, const char* label);
    // A slot face: style '4' or ' ' a framed socket (flag shades its inside), any other a
    // blank face.
    void DrawSlotFace(char style, bool flag, bool highlighted, const SkinRecord& skin);
    void DrawKnob(bool highlighted, const SkinRecord& skin, const char* label, const char* valueText, int style,
                  float value, float from, float to);
    void DrawGreyShape(float x, float y, float w, float h, float corner, float thickness, float grey);
    void DrawLogo(int variant, float x, float y, float w, float h, float grey);

    // Primitive painters: one shape or text in a grey level on one layer, appended to what the
    // layers hold. Null texts write no text command (the colour before it is still written).
    void PaintBox(FloatRect r, float corner, float thickness, float level);
    void PaintLevelRect(FloatRect r, float level);
    void PaintEllipse(int alsoOnLevelLayer, FloatRect r, float thickness, float level);
    bool HasText(const char* text) const;
    void PaintString(const std::string& text, int lineCount, int font, FloatRect r, float level);
    void PaintText(const char* text, int lineCount, int font, FloatRect r, float level);
    void PaintLevelText(const char* text, int lineCount, int font, FloatRect r, float level);
    void PaintLine(float x1, float y1, float x2, float y2, float thickness, float level);
    void PaintPolygon(std::span<const DrawPoint> points, float thickness, float level);
    void PaintDepthBox(FloatRect r, float corner, float xStep, float yStep, float from, float to);
    void PaintDepthHatch(FloatRect r, float shape, float level);
    // w 0 runs to the right edge, h 0 is 0.05.
    void PaintTextLine(const char* text, float x, float y, float w, float h, float level);
    void PaintThreeColumns(const char* text1, const char* text2, const char* text3, float y, float margin);
    void PaintTwoColumns(const char* text1, const char* text2, float y, float margin);

    // Label layouts over arrays of 6, 6, 9, 12, 4, 4, 5 and 5 labels (entries may be null), one
    // line each in font 1. The grids with a band first shade their second row on the depth
    // layer. A null array writes at most the band.
    void PaintLabelGrid2x3(const char* const* labels, int band);
    void PaintLabelGrid3x2(const char* const* labels);
    void PaintLabelGrid3x3(const char* const* labels, int band);
    void PaintLabelGrid4x3(const char* const* labels);
    void PaintLabelLayout4A(const char* const* labels);
    void PaintLabelLayout4B(const char* const* labels);
    void PaintLabelLayout5A(const char* const* labels);
    void PaintLabelLayout5B(const char* const* labels);

private:
    DrawCommandBuffer& L0() { return layers[kColourLayer]; }
    DrawCommandBuffer& L1() { return layers[kDepthLayer]; }
    DrawCommandBuffer& L2() { return layers[kLevelLayer]; }
    void PaintLabelCells(const char* const* labels, std::span<const FloatRect> cells);

    const std::int32_t id;
    DrawCommandBuffer layers[3];
};

} // namespace ambrin
