#pragma once

#include "engine/View.h"

#include <cstdint>

class SecretTexture;

// The scrolling list page: one to three columns of rows, each row painted once into a texture
// by the subclass. A subclass answers ItemCount, DrawItem and ItemClicked and may set the
// selected index and the current column at construction. The list's layout, scrolling,
// keys and row-texture reuse are the user interface's; until they arrive a list frame draws
// nothing and keeps the view open.
class ListView : public View
{
public:
    ListView(ModuleAPI* owner, int columns);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    // Row colour: true when colour (preset to opaque black) was written.
    virtual bool GetItemColour(int index, std::uint32_t& colour) { return false; }
    // Paints item index of column into a row texture whose colour layer was just emptied.
    virtual bool DrawItem(SecretTexture* texture, int index, int column) = 0;
    // A click on a row (or Enter); false closes the view.
    virtual bool ItemClicked(int index, int column) = 0;
    // The keyboard moved the selection; index may be -1 or outside the list.
    virtual bool ItemSelected(int index, int column) { return true; }
    virtual int ItemCount(int column) = 0;
    // The item to jump to for a letter key, or -1.
    virtual int FindItemByLetter(int column, int current, int letter) { return -1; }

    std::int32_t columnCount;
    std::int32_t selectedIndex = -1;
    std::int32_t currentColumn = 0;
};
