/*
 * Shows where a running count of patch steps would land. The constructor lists the patches, finds
 * the current one and marks a first target; DrawList then polls the request each time it draws and
 * moves the target when the count changes. The count is always applied to the patch that was
 * current at construction, not to the last target, so currentIndex stays fixed for the page's
 * life.
 */
#include "ui/pages/PatchStepperView.h"

#include "engine/api/ModuleAPI.h"
#include "engine/api/ProductInfo.h"
#include "formats/FileTree.h"
#include "formats/MotherFileTree.h"
#include "render/SecretTexture.h"

#include <algorithm>
#include <memory>

namespace ambrin {

PatchStepperView::PatchStepperView(ModuleAPI* owner, PatchStepSource request_)
    : ListView(owner, 3), request(std::move(request_))
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return;
    if (const CurrentPatchInfo* patch = api->GetCurrentPatch())
        currentPath = patch->path;
    currentRelative = currentPath;
    MakeUserRelativePath("Patches/" + api->GetProductName(), currentPath, currentRelative);
    if (const std::unique_ptr<FileTree> patches{api->OpenPatchesTree()})
        patches->List(names, true, "*.patch");
    // A current patch that is not in the list leaves currentIndex at 0, so steps are then counted
    // from the first row. This must come before NewTarget, which starts from currentIndex.
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == currentRelative)
            currentIndex = static_cast<std::int32_t>(i);
    lastStep = request ? request() : 0;
    if (!names.empty())
        NewTarget(lastStep);
    currentColumn = 1;
    selectedIndex = currentIndex;
}

std::int64_t PatchStepperView::TargetIndex(std::int64_t n, std::int64_t c, std::int64_t r)
{
    if (n <= 0)
        return -1;
    // Adding n * 1000 keeps the sum positive for ordinary backward steps: n 5, c 1 and r -3 give
    // 4998 % 5 = 3, two rows before row 0 with wrapping. A sum below zero ends at row 0 or at a
    // remainder raised to it.
    std::int64_t i = (n * 1000 + c + r) % n; // the remainder takes the dividend's sign
    if (i < 0)
        i = 0;
    return std::min(i, n);
}

void PatchStepperView::NewTarget(std::int32_t r)
{
    const std::int64_t n = static_cast<std::int64_t>(names.size());
    const std::int64_t i = TargetIndex(n, currentIndex, r);
    if (i < 0 || i >= n)
        return;
    target = names[static_cast<std::size_t>(i)];
    ListColumnState& column = ColumnState(1);
    // Scrolling down is negative: with 11 rows a page, row 8 gives 5 - 8 = -3. The clamp keeps
    // rows near either end from being pulled past the list's limits.
    const double centred =
        std::clamp(static_cast<double>(RowsPerPage() / 2 - i), column.scroll.minimum, column.scroll.maximum);
    // Position and offset are set together and the velocity is zeroed, so no earlier scroll
    // movement carries the list off the target.
    column.scroll.position = column.scroll.offset = centred;
    column.scroll.velocity = 0.0;
}

int PatchStepperView::ItemCount(int column) { return column == 1 ? static_cast<int>(names.size()) : 0; }

bool PatchStepperView::DrawItem(SecretTexture* texture, int index, int column)
{
    if (texture == nullptr || column != 1 || index < 0 || index >= static_cast<int>(names.size()))
        return false;
    const std::string& name = names[static_cast<std::size_t>(index)];
    DrawCommandBuffer& layer = texture->GetLayer(kColourLayer);
    std::uint32_t text = 0xFFFFFFFFu;
    // The highlight is painted into the row's texture, which is why DrawList forgets the painted
    // rows when the target moves.
    if (name == target)
    {
        layer.SetColour(kTargetRowColour);
        layer.FillRect(0, 0, 1, 1, 0);
        text = 0xFF000000u;
    }
    layer.SetColour(text);
    layer.DrawText(name.c_str(), 1, 0, 0, 0, 1, 1);
    return true;
}

bool PatchStepperView::ItemClicked(int index, int column)
{
    if (column == 1 && index >= 0 && index < static_cast<int>(names.size()))
    {
        const std::string& name = names[static_cast<std::size_t>(index)];
        if (name.find(".patch") != std::string::npos)
            if (ModuleAPI* api = GetAPI())
                api->RunCommand(0, 3, name);
    }
    return false;
}

bool PatchStepperView::DrawList(const SpriteEntry& strip, InputSnapshot& input, ListColumnState& state, int column)
{
    ModuleAPI* api = GetAPI();
    if (api == nullptr)
        return false;
    // Tested before drawing, because the list and its target were worked out for the patch that
    // was current at the start.
    if (const CurrentPatchInfo* patch = api->GetCurrentPatch(); patch != nullptr && patch->path != currentPath)
        return false;
    const bool shown = ListView::DrawList(strip, input, state, column);
    // Read once into a local, as another thread may change it between the test for 0 and
    // NewTarget.
    const std::int32_t r = request ? request() : 0;
    if (r == 0)
        return false;
    if (r != lastStep)
    {
        if (!names.empty())
            NewTarget(r);
        lastStep = r;
        ForgetPaintedRows();
    }
    return shown;
}

} // namespace ambrin
