/*
 * Forwards simple painting requests to the layer objects behind L0(), L1() and L2(), without
 * touching pixels itself. A grey is set on a layer before the shapes that use it, and it stays set
 * there after the call. Positions and sizes are fractions of the picture's width and height, so 1
 * - x is what remains to the right of x. The label painters share PaintLabelCells, which pairs a
 * table of cells built at compile time with an array of texts by index.
 */
#include "render/SecretTexture.h"

namespace ambrin {

namespace {

constexpr std::uint8_t kLabelFont = 1;
constexpr float kLabelLevel = 0.1f;

} // namespace

void SecretTexture::PaintBox(FloatRect r, float corner, float thickness, float level)
{
    L0().SetColour(GreyColour(level));
    // A corner of 0 or less takes the square-cornered call. For either call a thickness of 0 fills
    // the box, and another value is an outline measured against the box's shorter side: 0.1 on 200
    // x 50 pixels gives 5 pixels.
    if (corner > 0)
        L0().DrawRoundedRect(r.x, r.y, r.w, r.h, corner, thickness);
    else
        L0().FillRect(r.x, r.y, r.w, r.h, thickness);
}

// The level travels inside the command, so no colour is set first.
void SecretTexture::PaintLevelRect(FloatRect r, float level) { L2().FillLevelRect(r.x, r.y, r.w, r.h, level); }

void SecretTexture::PaintEllipse(int alsoOnLevelLayer, FloatRect r, float thickness, float level)
{
    L0().SetColour(GreyColour(level));
    L0().DrawEllipse(r.x, r.y, r.w, r.h, thickness);
    // The copy on L2() has the same box and thickness but takes grey 1, whatever level the caller
    // gave for L0().
    if (alsoOnLevelLayer != 0)
    {
        L2().SetColour(GreyColour(1));
        L2().DrawEllipse(r.x, r.y, r.w, r.h, thickness);
    }
}

// Searches the single layer at kColourLayer; text put on another layer is not found.
bool SecretTexture::HasText(const char* text) const { return layers[kColourLayer].FindText(text); }

void SecretTexture::PaintString(const std::string& text, int lineCount, int font, FloatRect r, float level)
{
    PaintText(text.c_str(), lineCount, font, r, level);
}

void SecretTexture::PaintText(const char* text, int lineCount, int font, FloatRect r, float level)
{
    L0().SetColour(GreyColour(level));
    // Line count and font shrink to one byte each, so both must lie in 0..255; 257 would arrive as
    // 1.
    L0().DrawText(text, static_cast<std::uint8_t>(lineCount), static_cast<std::uint8_t>(font), r.x, r.y, r.w, r.h);
}

void SecretTexture::PaintLevelText(const char* text, int lineCount, int font, FloatRect r, float level)
{
    L2().SetColour(GreyColour(level));
    L2().DrawText(text, static_cast<std::uint8_t>(lineCount), static_cast<std::uint8_t>(font), r.x, r.y, r.w, r.h);
}

void SecretTexture::PaintLine(float x1, float y1, float x2, float y2, float thickness, float level)
{
    L0().SetColour(GreyColour(level));
    // Thickness is a fraction of the region's shorter side, not of the line's length.
    L0().DrawLineSegment(x1, y1, x2, y2, thickness);
}

void SecretTexture::PaintPolygon(std::span<const DrawPoint> points, float thickness, float level)
{
    // The colour goes in with the points. A thickness of 0 fills; otherwise it is a stroke width
    // in pixels, not a fraction.
    L0().FillPolygon(points, GreyColour(level), thickness);
}

void SecretTexture::PaintDepthBox(FloatRect r, float corner, float xStep, float yStep, float from, float to)
{
    L1().FillShadedBoxVariant(r.x, r.y, r.w, r.h, corner, xStep, yStep, from, to);
}

void SecretTexture::PaintDepthHatch(FloatRect r, float shape, float level)
{
    // A shape of exactly 0.5 draws nested ellipses, other values draw horizontal rows.
    L1().FillHatch(r.x, r.y, r.w, r.h, shape, level);
}

void SecretTexture::PaintTextLine(const char* text, float x, float y, float w, float h, float level)
{
    L0().SetColour(GreyColour(level));
    // Exactly 0 asks for a default: the width then reaches the right edge (x = 0.25 gives 0.75)
    // and the height becomes 0.05.
    L0().DrawText(text, 1, kLabelFont, x, y, w == 0 ? 1 - x : w, h == 0 ? 0.05f : h);
}

void SecretTexture::PaintThreeColumns(const char* text1, const char* text2, const char* text3, float y, float margin)
{
    L0().SetColour(GreyColour(kLabelLevel));
    // With a margin of 0.05 each column is 0.3 wide, and they start at 0.05, 0.35 and 0.65.
    const float column = (1 - 2 * margin) / 3;
    L0().DrawText(text1, 1, kLabelFont, margin, y, column, 0.05f);
    L0().DrawText(text2, 1, kLabelFont, margin + column, y, column, 0.05f);
    L0().DrawText(text3, 1, kLabelFont, margin + 2 * column, y, column, 0.05f);
}

void SecretTexture::PaintTwoColumns(const char* text1, const char* text2, float y, float margin)
{
    L0().SetColour(GreyColour(kLabelLevel));
    // Both cells meet at the centre: a margin of 0.1 gives 0.1 to 0.5 and 0.5 to 0.9.
    L0().DrawText(text1, 1, kLabelFont, margin, y, 0.5f - margin, 0.05f);
    L0().DrawText(text2, 1, kLabelFont, 0.5f, y, 0.5f - margin, 0.05f);
}

// Label layouts -------------------------------------------------------------------------------

namespace {

// Cells of a grid, row by row.
template <std::size_t N>
struct Grid
{
    FloatRect cells[N];
};

// Combines each column offset with each row offset at one common cell size. The cell index is row
// * Columns + column, so with three columns label 4 lands in row 1, column 1. Callers must order
// their labels the same way.
template <std::size_t Columns, std::size_t Rows>
constexpr Grid<Columns * Rows> MakeGrid(const float (&xs)[Columns], float width, const float (&ys)[Rows], float height)
{
    Grid<Columns * Rows> g{};
    for (std::size_t row = 0; row < Rows; ++row)
        for (std::size_t column = 0; column < Columns; ++column)
            g.cells[row * Columns + column] = {xs[column], ys[row], width, height};
    return g;
}

constexpr float kThreeRows[3] = {0.35f, 0.65f, 0.94f};
constexpr Grid<6> kGrid2x3 = MakeGrid<2, 3>({0.0f, 0.5f}, 0.5f, kThreeRows, 0.05f);
constexpr Grid<6> kGrid3x2 = MakeGrid<3, 2>({0.03f, 0.33f, 0.64f}, 0.33f, {0.36f, 0.7f}, 0.07f);
constexpr Grid<9> kGrid3x3 = MakeGrid<3, 3>({0.0f, 0.33f, 0.66f}, 0.33f, kThreeRows, 0.05f);
constexpr Grid<12> kGrid4x3 = MakeGrid<4, 3>({0.0f, 0.25f, 0.5f, 0.75f}, 0.25f, {0.34f, 0.63f, 0.93f}, 0.05f);
// In these tables a row is one full-width cell or two halves. Label order is table order: here
// labels 2 and 3 share the bottom row.
constexpr FloatRect kLayout4A[4] = {
    {0, 0.35f, 1, 0.05f}, {0, 0.65f, 1, 0.05f}, {0, 0.93f, 0.5f, 0.05f}, {0.5f, 0.93f, 0.5f, 0.05f}};
constexpr FloatRect kLayout4B[4] = {
    {0, 0.35f, 0.5f, 0.05f}, {0.5f, 0.35f, 0.5f, 0.05f}, {0, 0.65f, 1, 0.05f}, {0, 0.93f, 1, 0.05f}};
constexpr FloatRect kLayout5A[5] = {{0, 0.35f, 0.5f, 0.05f},
                                    {0.5f, 0.35f, 0.5f, 0.05f},
                                    {0, 0.65f, 1, 0.05f},
                                    {0, 0.93f, 0.5f, 0.05f},
                                    {0.5f, 0.93f, 0.5f, 0.05f}};
// The paired cells are inset, covering 0.1 to 0.4 and 0.6 to 0.9, above one full-width cell.
constexpr FloatRect kLayout5B[5] = {{0.1f, 0.35f, 0.3f, 0.05f},
                                    {0.6f, 0.35f, 0.3f, 0.05f},
                                    {0.1f, 0.65f, 0.3f, 0.05f},
                                    {0.6f, 0.65f, 0.3f, 0.05f},
                                    {0, 0.93f, 1, 0.05f}};

} // namespace

// The cells decide the loop length, so labels must hold at least cells.size() entries.
void SecretTexture::PaintLabelCells(const char* const* labels, std::span<const FloatRect> cells)
{
    if (labels == nullptr)
        return;
    L0().SetColour(GreyColour(kLabelLevel));
    for (std::size_t i = 0; i < cells.size(); ++i)
        L0().DrawText(labels[i], 1, kLabelFont, cells[i].x, cells[i].y, cells[i].w, cells[i].h);
}

void SecretTexture::PaintLabelGrid2x3(const char* const* labels, int band)
{
    // The band goes to L1(), apart from the texts on L0(). It runs from 0.405 to 0.71, behind the
    // middle label row at 0.65, and is drawn even when labels is null.
    if (band != 0)
        L1().FillShadedBox(0.025f, 0.405f, 0.95f, 0.305f, 0.01f, 0.05f, 0.8f, 0.99f);
    PaintLabelCells(labels, kGrid2x3.cells);
}

void SecretTexture::PaintLabelGrid3x2(const char* const* labels) { PaintLabelCells(labels, kGrid3x2.cells); }

void SecretTexture::PaintLabelGrid3x3(const char* const* labels, int band)
{
    if (band != 0)
        L1().FillShadedBox(0.025f, 0.405f, 0.95f, 0.305f, 0.01f, 0.05f, 0.8f, 0.99f);
    PaintLabelCells(labels, kGrid3x3.cells);
}

void SecretTexture::PaintLabelGrid4x3(const char* const* labels)
{
    // Here the band is unconditional and ends at 0.695, as the middle row sits higher, at 0.63.
    L1().FillShadedBox(0.025f, 0.4f, 0.95f, 0.295f, 0.01f, 0.05f, 0.8f, 0.99f);
    PaintLabelCells(labels, kGrid4x3.cells);
}

void SecretTexture::PaintLabelLayout4A(const char* const* labels) { PaintLabelCells(labels, kLayout4A); }
void SecretTexture::PaintLabelLayout4B(const char* const* labels) { PaintLabelCells(labels, kLayout4B); }
void SecretTexture::PaintLabelLayout5A(const char* const* labels) { PaintLabelCells(labels, kLayout5A); }
void SecretTexture::PaintLabelLayout5B(const char* const* labels) { PaintLabelCells(labels, kLayout5B); }

} // namespace ambrin
