#pragma once

#include "render/SpriteEntry.h"

#include <cstdint>

namespace ambrin {

namespace UI {

// A cell of a layout in fractions of the layout's placement.
struct Cell
{
    float x = 0.0f;
    float y = 0.0f;
    float w = 1.0f;
    float h = 1.0f;
};

// Hands out cells of a placement one after another, so that a view can place a run of like
// widgets without computing positions: ask for the current cell, draw into it (turning it
// into pixels with the sprite placement rule, PlaceSprite), step to the next. The base's one
// cell is the whole placement.
class Layout
{
public:
    explicit Layout(const SpriteEntry& placement_) : placement(placement_) {}
    virtual ~Layout() = default;

    virtual void Next() {}
    virtual Cell CellRect() const { return {}; }
    virtual void Reset() {}

    SpriteEntry placement;
};

// Columns x rows equal cells, walked row by row (row-major) or column by column; each cell is
// inset by its margins (fractions of one cell's width and height) on both sides. The walk is
// not bounded: stepping past the last cell leaves the placement.
class GridLayout : public Layout
{
public:
    GridLayout(const SpriteEntry& placement, std::int32_t columns, std::int32_t rows, float marginX, float marginY,
               bool rowMajor);

    void Next() override;
    Cell CellRect() const override;
    void Reset() override;

    std::int32_t columns;
    std::int32_t rows;
    std::int32_t column = 0;
    std::int32_t row = 0;
    float marginX;
    float marginY;
    bool rowMajor;
};

} // namespace UI

} // namespace ambrin
