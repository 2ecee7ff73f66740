/*
 * Reads the settings and cells of a step grid from a parsed state tree into storage the caller
 * provides. The two readers are independent: ReadGridSettings holds numbers to their ranges and
 * reports no failure, while ReadGridCells checks the shape of the grid as it writes and stops at
 * the first mismatch.
 */
#include "modules/control/GridStateReader.h"

#include "formats/Notation.h"
#include "formats/NotationValues.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace ambrin {

namespace {

// These entries are exempt from the one-value rule ReadGridCells applies to all others.
bool IsSetting(const std::string& name) noexcept
{
    return name == "enable" || name == "page" || name == "mode" || name == "pitch";
}

// Held to 0..highest before the cut to an integer, which a huge number would overflow.
int HeldSetting(double value, int current, int highest) noexcept
{
    // True only for NaN, which clamp would let through to the cast. Otherwise 2.7 gives 2, and 9
    // with a highest of 3 gives 3.
    if (!(value == value))
        return current;
    return static_cast<int>(std::clamp(value, 0.0, static_cast<double>(highest)));
}

} // namespace

void ReadGridSettings(const NotationNode& state, GridSettings& settings) noexcept
{
    settings.enable = FindChildNode(&state, "enable");
    settings.page = FindChildNode(&state, "page");
    settings.mode = HeldSetting(ReadDecimalChild(&state, "mode", settings.mode), settings.mode, 3);
    settings.pitch = HeldSetting(ReadDecimalChild(&state, "pitch", settings.pitch), settings.pitch, 11);
}

bool ReadGridCells(const NotationNode& state, int pages, int rows, int steps, std::uint8_t* cells) noexcept
{
    for (const auto& entry : state.children)
    {
        if (IsSetting(entry->text))
            continue;
        // Also makes sure that child(0) below exists.
        if (entry->count() != 1)
            return false;
        if (entry->text != "grid")
            continue;
        const NotationNode* grid = entry->child(0);
        if (grid->count() != pages)
            return false;
        for (int p = 0; p < pages; ++p)
        {
            const NotationNode* page = grid->child(p);
            if (page->count() == 0)
                continue;
            if (page->count() != rows)
                return false;
            for (int r = 0; r < rows; ++r)
            {
                const NotationNode* row = page->child(r);
                if (row->count() > steps)
                    return false;
                // With 5 rows of 16 steps, page 1, row 2 starts at (1 * 5 + 2) * 16 = 112.
                std::uint8_t* rowCells = cells + (static_cast<long>(p) * rows + r) * steps;
                for (int c = 0; c < row->count(); ++c)
                {
                    // 257 is stored as 1 and -1 as 255.
                    const long v = std::strtol(row->child(c)->text.c_str(), nullptr, 10);
                    rowCells[c] = static_cast<std::uint8_t>(v & 0xFF);
                }
            }
        }
    }
    return true;
}

} // namespace ambrin
