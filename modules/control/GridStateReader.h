#pragma once

#include <cstdint>

namespace ambrin {

struct NotationNode;

// The readers of a step-grid module's state text, apart from the module so that they can be
// tried on any parsed text by themselves.

// The settings beside the grid: the "enable" and "page" slot entries (null when absent), and
// "mode" and "pitch", which keep the values they come with when absent and are held to 0..3
// and 0..11 (a fraction is cut off).
struct GridSettings
{
    const NotationNode* enable = nullptr;
    const NotationNode* page = nullptr;
    int mode = 0;
    int pitch = 0;
};
void ReadGridSettings(const NotationNode& state, GridSettings& settings) noexcept;

// Reads the "grid" entry: `pages` lists of `rows` rows of at most `steps` cells, each cell the
// low byte of its number (a word reads 0), into cells[(page * rows + row) * steps + step]
// (pages × rows × steps bytes); cells a row leaves out, and a page that holds no rows, keep
// their values. False at an entry other than the settings that does not hold one value, a
// grid of another page count, a page of another row count or a row of more than `steps`
// values; the cells read until then keep their new values.
bool ReadGridCells(const NotationNode& state, int pages, int rows, int steps, std::uint8_t* cells) noexcept;

} // namespace ambrin
