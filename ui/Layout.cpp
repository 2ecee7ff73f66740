/*
 * Walks the cells of a grid and gives the current one as fractions of the placement. Next moves
 * the column and row counters, CellRect only reads them, and Reset returns to the first cell.
 */
#include "ui/Layout.h"

namespace ambrin {

namespace UI {

GridLayout::GridLayout(const SpriteEntry& placement_, std::int32_t columns_, std::int32_t rows_, float marginX_,
                       float marginY_, bool rowMajor_)
    : Layout(placement_), columns(columns_), rows(rows_), marginX(marginX_), marginY(marginY_), rowMajor(rowMajor_)
{
}

void GridLayout::Next()
{
    if (rowMajor)
    {
        if (++column >= columns)
        {
            column = 0;
            ++row;
        }
    }
    else if (++row >= rows)
    {
        row = 0;
        ++column;
    }
}

Cell GridLayout::CellRect() const
{
    const float c = static_cast<float>(columns);
    const float r = static_cast<float>(rows);
    // With 4 columns, column 1 and marginX 0.1, x is 1.1 / 4 = 0.275 and the width 0.8 / 4 = 0.2.
    return {(static_cast<float>(column) + marginX) / c, (static_cast<float>(row) + marginY) / r,
            (1.0f - 2.0f * marginX) / c, (1.0f - 2.0f * marginY) / r};
}

void GridLayout::Reset()
{
    column = 0;
    row = 0;
}

} // namespace UI

} // namespace ambrin
