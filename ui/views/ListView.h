#pragma once

#include "ui/core/ScrollState.h"
#include "ui/views/View.h"

#include <cstdint>

namespace ambrin {

class SecretTexture;

// One column of a list view: the row textures it paints items into, the item each texture
// holds, and the column's scrolling.
struct ListColumnState
{
    static constexpr int kMaxRowTextures = 100;

    ListColumnState() noexcept;

    bool laidOut = false;
    std::int32_t cachedItem[kMaxRowTextures]; // item painted in row texture k; -1 free
    SecretTexture* rowTexture[kMaxRowTextures] = {};
    ScrollState scroll;
    std::int32_t rowTextureCount = 0; // rows per page + 2 once laid out
};

// The scrolling list page under every selector and browser: one, two or three columns of rows
// 1.5 cm tall, scrolled with the pointer, the wheel or momentum, a selection moved with the
// keys, and a "BACK" button. A subclass answers ItemCount, DrawItem and ItemClicked; rows are
// painted only when an item first enters a row texture, so scrolling moves sprites, not
// paint. Each column keeps at most rows per page + 2 row textures, reusing the one farthest
// from the middle row.
class ListView : public View
{
public:
    static constexpr int kMaxRowsPerPage = 50;

    // columns: 1 to 3 (others are clamped). Rows per page come from the display's height.
    ListView(ModuleAPI* owner, int columns);

    // Keys, the BACK button, the background and the columns; false closes the view.
    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    // Row colour: true when colour (preset to opaque black) was written; it becomes the
    // sprite colour from that row on.
    virtual bool GetItemColour(int index, std::uint32_t& colour) { return false; }
    // Paints item index of column into a row texture whose colour layer was just emptied and
    // whose pixel size is the row's.
    virtual bool DrawItem(SecretTexture* texture, int index, int column) = 0;
    // A click on a row (or Enter); false closes the view.
    virtual bool ItemClicked(int index, int column) = 0;
    // The keyboard moved the selection; index may be -1 or outside the list.
    virtual bool ItemSelected(int index, int column) { return true; }
    // Draws one column into its strip (pixels); false when a click closed the view.
    virtual bool DrawList(const SpriteEntry& strip, InputSnapshot& input, ListColumnState& state, int column);
    virtual int ItemCount(int column) = 0;
    // The item to jump to for a letter key, or -1.
    virtual int FindItemByLetter(int column, int current, int letter) { return -1; }

    // Puts item at the column's middle row, as far as the bounds allow, and stops it.
    void CentreColumnOn(int column, int item);
    // The state of column 0, 1 or 2 (others clamped).
    ListColumnState& ColumnState(int column) noexcept;
    // Forgets the items painted in every row texture, so that every row is painted anew.
    void ForgetPaintedRows() noexcept;

    std::int32_t RowsPerPage() const noexcept { return rowsPerPage; }

    std::int32_t columnCount;
    std::int32_t selectedIndex = -1;
    std::int32_t currentColumn = 0;

protected:
    SecretTexture* hoverTexture = nullptr;
    SecretTexture* backgroundTexture = nullptr;
    SecretTexture* selectionTexture = nullptr;
    SecretTexture* backTexture = nullptr;

private:
    // The column's bounds for its current item count.
    void SetBounds(ListColumnState& state, int count) const noexcept;
    // The row texture for item i: the one holding it, else a free one, else the one whose
    // item lies farthest from the middle row; painted when it did not hold i. Null when the
    // column has no textures.
    SecretTexture* RowTextureFor(ListColumnState& state, int item, int column, float w, float h);
    void HandleKeys(const KeyPressList& keys, bool& closeNow, bool& result);

    // Column 1's state first, then column 0's, then column 2's.
    ListColumnState states[3];
    std::int32_t rowsPerPage = 20;
};

} // namespace ambrin
