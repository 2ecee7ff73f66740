/*
 * Draws a list of one to three scrolling columns and handles its keys and clicks. Draw takes the
 * keys first, then the BACK button, then lets DrawList scroll and paint each column. Row pictures
 * come from a small pool of textures per column, which RowTextureFor repaints through DrawItem
 * when another item needs one. One selection, selectedIndex within currentColumn, serves all
 * columns, and a false result from ItemClicked travels up as the return value of Draw.
 */
#include "ui/views/ListView.h"

#include "engine/api/ModuleAPI.h"
#include "render/SecretTexture.h"
#include "ui/core/InputSnapshot.h"
#include "ui/views/DisplayMetrics.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ambrin {

namespace {

constexpr float kThird = 0.33333334f;
constexpr std::uint32_t kListColour = 0xff404040;

void FillWhole(SecretTexture* texture, std::uint32_t argb)
{
    if (texture == nullptr)
        return;
    DrawCommandBuffer& l0 = texture->GetLayer(kColourLayer);
    l0.SetColour(argb);
    l0.FillRect(0, 0, 1, 1, 0);
}

SpriteEntry Rect(float x, float y, float w, float h)
{
    SpriteEntry s;
    s.x = x, s.y = y, s.w = w, s.h = h;
    return s;
}

} // namespace

// -1 marks a row texture that holds no item.
ListColumnState::ListColumnState() noexcept { std::fill(std::begin(cachedItem), std::end(cachedItem), -1); }

ListView::ListView(ModuleAPI* owner, int columns) : View(owner), columnCount(std::clamp(columns, 1, 3))
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return;
    backgroundTexture = api->NewTexture(SecretTexture::kDrawnTexture);
    selectionTexture = api->NewTexture(SecretTexture::kDrawnTexture);
    FillWhole(selectionTexture, 0xa0ffffff);
    hoverTexture = api->NewTexture(SecretTexture::kDrawnTexture);
    FillWhole(hoverTexture, 0x60ffffff);
    backTexture = api->NewButtonTexture("BACK");

    // One row is 1.5 cm tall on the display; at least one row however small the display.
    float ppi = 0.0f;
    const DisplaySize size = api->GetDisplayGeometry(&ppi);
    // A display 1080 pixels high at 96 pixels per inch is 28.6 cm tall and gives 19 rows, if
    // kMaxRowsPerPage allows that many.
    const double rows = static_cast<double>(size.height) / UsablePixelsPerInch(ppi) * 2.54 / 1.5;
    rowsPerPage = static_cast<std::int32_t>(std::clamp(rows, 1.0, static_cast<double>(kMaxRowsPerPage)));
}

ListColumnState& ListView::ColumnState(int column) noexcept
{
    // The states aren't stored in column order: column 1 uses the first, column 2 the third, and
    // any other number, 0 included, the second. Go through this function instead of indexing by
    // column.
    switch (column)
    {
    case 1: return states[0];
    case 2: return states[2];
    default: return states[1];
    }
}

// RowTextureFor doesn't repaint an item it finds in the pool, so this is what makes changed
// contents appear. The textures themselves are kept for reuse.
void ListView::ForgetPaintedRows() noexcept
{
    for (ListColumnState& state : states)
        std::fill(std::begin(state.cachedItem), std::end(state.cachedItem), -1);
}

void ListView::CentreColumnOn(int column, int item)
{
    ScrollState& s = ColumnState(column).scroll;
    // Item i is drawn at row i + offset. With 20 rows, centring item 30 gives 10 - 30 = -20, which
    // puts it on row 10 unless the bounds pull it back.
    const double centred = static_cast<double>(s.rows / 2) - item;
    s.position = s.offset = std::min(std::max(centred, s.minimum), s.maximum);
    s.velocity = 0.0;
}

void ListView::SetBounds(ListColumnState& state, int count) const noexcept
{
    // The first item can come down to a third of the column, the last up to three rows above
    // its foot; a list shorter than that stands still, centred.
    const std::int64_t a = std::int64_t{rowsPerPage} - 3 - count;
    // With 19 rows and 100 items the offset runs from -84 to 6. With 3 items a is 13 and b is 6,
    // so both bounds become 9 and the items rest on rows 9 to 11.
    const std::int64_t b = rowsPerPage / 3;
    if (a <= b)
    {
        state.scroll.minimum = static_cast<double>(a);
        state.scroll.maximum = static_cast<double>(b);
    }
    else
        state.scroll.minimum = state.scroll.maximum = static_cast<double>((a + b) / 2);
}

void ListView::HandleKeys(const KeyPressList& keys, bool& closeNow, bool& result)
{
    for (const Keys::KeyPress& key : keys)
    {
        if (key.modifiers == 0)
        {
            const int count = ItemCount(currentColumn);
            switch (key.keyCode)
            {
            case Keys::kEnter:
                // Enter ends the handling at once, and keys after it in the list are dropped. With
                // nothing selected the result is true and ItemClicked isn't called.
                closeNow = true;
                result = selectedIndex < 0 || ItemClicked(selectedIndex, currentColumn);
                return;
            case Keys::kUp:
            case Keys::kDown:
                // The selection stops at both ends instead of wrapping. From -1, no selection,
                // either key picks item 0 of a list that has items.
                selectedIndex =
                    key.keyCode == Keys::kUp ? std::max(selectedIndex - 1, 0) : std::min(selectedIndex + 1, count - 1);
                CentreColumnOn(currentColumn, selectedIndex);
                ItemSelected(selectedIndex, currentColumn);
                continue;
            case Keys::kLeft:
            case Keys::kRight:
            {
                const bool left = key.keyCode == Keys::kLeft;
                const int from = currentColumn;
                int to = from;
                // A neighbour without items can't be entered: from column 2 with column 1 empty,
                // Left stays in column 2.
                if (left && from >= 1 && from <= 2 && ItemCount(from - 1) > 0)
                    to = from - 1;
                else if (!left && from >= 0 && from <= 1 && ItemCount(from + 1) > 0)
                    to = from + 1;
                if (to != from)
                {
                    // The selection stays on the same screen row.
                    const double moved =
                        selectedIndex + ColumnState(from).scroll.offset - ColumnState(to).scroll.offset;
                    // Item 12 at offset -10 is on row 2; in a column at offset -4 that row holds
                    // item 6. The clamp then picks the nearest item if the new column is too
                    // short.
                    const int last = ItemCount(to) - 1;
                    selectedIndex = static_cast<int>(std::clamp(moved, 0.0, static_cast<double>(std::max(last, 0))));
                    currentColumn = to;
                }
                ItemSelected(selectedIndex, currentColumn);
                continue;
            }
            default: break;
            }
        }
        // Outside the modifier test, so a letter pressed with a modifier also searches.
        if (key.keyCode >= 'A' && key.keyCode <= 'Z')
        {
            // A negative result means no match: the selection stays, and the column is still
            // brought back to it.
            const int r = FindItemByLetter(currentColumn, selectedIndex, key.keyCode);
            if (r >= 0)
            {
                selectedIndex = r;
                ItemSelected(r, currentColumn);
            }
            CentreColumnOn(currentColumn, selectedIndex);
        }
    }
}

// False means that BACK was clicked or that ItemClicked returned false, by Enter or by a click.
// Enter returns before anything is drawn in that call.
bool ListView::Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys)
{
    bool closeNow = false;
    bool result = true;
    HandleKeys(keys, closeNow, result);
    if (closeNow)
        return result;

    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return true;
    api->SetDrawColour(kListColour);

    const SpriteEntry back =
        Rect(parent.x + 0.78f * parent.w, parent.y + 0.89f * parent.h, 0.2f * parent.w, 0.1f * parent.h);
    // Tested before the columns are drawn, so that a click on BACK doesn't also reach a row
    // beneath it.
    if (PointerInside(input, back.x, back.y, back.w, back.h) && input.clicked != 0 && input.handled == 0)
        return false;

    SpriteEntry light = api->MakeDisplaySprite();
    light.kind = 4;
    light.x = 0.5f, light.y = -0.01f, light.w = 0.5f, light.h = 0.5f;
    api->AddColouredSprite(light);

    // Painted only while the texture is empty; later draws reuse it and just resize it.
    if (backgroundTexture != nullptr && backgroundTexture->IsEmpty())
    {
        backgroundTexture->SetTiles(8, 8);
        DrawCommandBuffer& l0 = backgroundTexture->GetLayer(kColourLayer);
        GradientSpec g;
        g.count = 2;
        g.x1 = 0.5f, g.y1 = 0.5f, g.x2 = 0.5f, g.y2 = 1.0f;
        g.radial = 1;
        g.colours[0] = 0xa0000000, g.colours[1] = 0xd0000000;
        g.positions[0] = 0, g.positions[1] = 100;
        l0.SetGradient(g);
        l0.FillRect(0, 0, 1, 1, 0);
        l0.mode = 0;
    }
    SpriteEntry background = parent;
    background.texture = backgroundTexture;
    if (parent.kind == 0 && backgroundTexture != nullptr)
        backgroundTexture->Resize(parent.w, parent.h);
    api->AddColouredSprite(background);

    bool open = true;
    const auto column = [&](int c, float x, float w) {
        // DrawList stands on the left of && so that it runs for every column. The other way round,
        // the remaining columns would go undrawn once one had returned false.
        open = DrawList(Rect(x, parent.y, w, parent.h), input, ColumnState(c), c) && open;
    };
    if (columnCount == 1)
        column(0, parent.x + 0.33f * parent.w, 0.33f * parent.w);
    else
    {
        const float w = kThird * parent.w;
        // Column 1 has the middle third, 0 the left and 2 the right. A single column is number 0
        // and sits in the middle instead.
        column(1, parent.x + parent.w / 3.0f, w);
        column(0, parent.x, w);
        if (columnCount == 3)
            column(2, parent.x + 2.0f * parent.w / 3.0f, w);
    }

    SpriteEntry backSprite = back;
    backSprite.kind = parent.kind;
    backSprite.param = parent.param;
    backSprite.texture = backTexture;
    if (parent.kind == 0 && backTexture != nullptr)
        backTexture->Resize(back.w, back.h);
    api->AddColouredSprite(backSprite);
    return open;
}

// Looks for a texture that already shows the item, then for a free one, and otherwise takes over
// the one farthest from the middle of the column. Returns null when the pool is empty or the
// chosen slot has no texture.
SecretTexture* ListView::RowTextureFor(ListColumnState& state, int item, int column, float w, float h)
{
    const int n = std::min(state.rowTextureCount, ListColumnState::kMaxRowTextures);
    if (n <= 0)
        return nullptr;
    for (int k = 0; k < n; ++k)
        if (state.cachedItem[k] == item)
            return state.rowTexture[k];
    int chosen = -1;
    for (int k = 0; k < n && chosen < 0; ++k)
        if (state.cachedItem[k] == -1)
            chosen = k;
    if (chosen < 0)
    {
        // With 20 rows and offset -20 the middle is row 10: item 5 would lie at row -15, 25 rows
        // away, and gives up its texture before item 22, which is 8 away.
        const double middle = state.scroll.rows / 2;
        const double shift = std::floor(state.scroll.offset + 0.5);
        double farthest = -1.0;
        for (int k = 0; k < n; ++k)
        {
            const double distance = std::abs(middle - (state.cachedItem[k] + shift));
            if (distance > farthest)
            {
                farthest = distance;
                chosen = k;
            }
        }
    }
    state.cachedItem[chosen] = item;
    SecretTexture* texture = state.rowTexture[chosen];
    if (texture != nullptr)
    {
        DrawCommandBuffer& l0 = texture->GetLayer(kColourLayer);
        l0.Clear();
        l0.dirty = true;
        l0.mode = DrawCommandBuffer::kStretchable;
        texture->Resize(w, h);
        DrawItem(texture, item, column);
    }
    return texture;
}

bool ListView::DrawList(const SpriteEntry& strip, InputSnapshot& input, ListColumnState& state, int column)
{
    ModuleAPI* api = GetAPI();
    const int count = std::max(ItemCount(column), 0);
    ScrollState& s = state.scroll;
    // Runs at the column's first draw only, and starts the scroll position with the selected item
    // centred.
    if (!state.laidOut)
    {
        state.laidOut = true;
        s.rows = rowsPerPage;
        SetBounds(state, count);
        const double centred = static_cast<double>(s.rows / 2) - selectedIndex;
        s.position = s.offset = std::min(std::max(centred, s.minimum), s.maximum);
        s.velocity = 0.0;
        s.snap = false;
        // A column scrolled between two rows shows one more than rowsPerPage, so two extra
        // textures cover that and leave one spare, up to the pool's limit.
        state.rowTextureCount = std::min(rowsPerPage + 2, ListColumnState::kMaxRowTextures);
        for (int k = 0; k < state.rowTextureCount; ++k)
            if (state.rowTexture[k] == nullptr && api != nullptr)
                state.rowTexture[k] = api->NewTexture(SecretTexture::kDrawnTexture);
    }
    // Repeated at each draw because the number of items may have changed, in which case the offset
    // must be brought back inside the new bounds.
    SetBounds(state, count);
    if (s.offset < s.minimum)
        s.offset = s.minimum;
    else if (s.offset > s.maximum)
        s.offset = s.maximum;

    UpdateScrollState(s, input, strip, ScrollRules::List);

    const double rows = s.rows > 0 ? s.rows : 1;
    // With 20 rows and offset -2.5, first is 2 and end is 23: items 2 to 22 are drawn, the outer
    // two half outside the strip.
    const std::int64_t first = std::max<std::int64_t>(static_cast<std::int64_t>(-s.offset), 0);
    const std::int64_t end = std::min<std::int64_t>(count, static_cast<std::int64_t>(rows - s.offset) + 1);
    const float rowHeight = static_cast<float>(strip.h / rows);
    const int pointerX = input.x + input.dragX;
    const int pointerY = input.y + input.dragY;
    bool open = true;
    for (std::int64_t i = first; i < end; ++i)
    {
        const int item = static_cast<int>(i);
        SpriteEntry row =
            Rect(strip.x, strip.y + static_cast<float>(strip.h * (i + s.offset) / rows), strip.w, rowHeight);
        SecretTexture* texture = RowTextureFor(state, item, column, row.w, row.h);

        std::uint32_t colour = 0xff000000;
        if (GetItemColour(item, colour) && api != nullptr)
            api->SetDrawColour(colour);

        const auto push = [&](SecretTexture* t) {
            if (api == nullptr)
                return;
            SpriteEntry sprite = row;
            sprite.texture = t;
            if (t != nullptr)
                t->Resize(row.w, row.h);
            api->AddColouredSprite(sprite);
        };
        const float px = static_cast<float>(pointerX);
        const float py = static_cast<float>(pointerY);
        // The right and lower edges are excluded, so a pointer on the border of two rows hits just
        // one of them.
        if (px >= row.x && px < row.x + row.w && py >= row.y && py < row.y + row.h)
        {
            if (texture != nullptr)
                push(hoverTexture);
            if (input.clicked != 0 && input.handled == 0)
            {
                // Set before ItemClicked, so that code called from there finds the clicked row
                // already selected.
                currentColumn = column;
                selectedIndex = item;
                if (!ItemClicked(item, column))
                    open = false;
            }
        }
        // The row is submitted after the hover sprite and before the selection sprite.
        push(texture);
        // The column is compared too, since the same index can occur in each column.
        if (item == selectedIndex && column == currentColumn)
            push(selectionTexture);
    }
    return open;
}

} // namespace ambrin
