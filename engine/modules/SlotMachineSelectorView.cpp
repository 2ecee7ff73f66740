/*
 * Shows a selector's items as a list and hands a click back to the selector. The current item's
 * name is copied once in the constructor and compared with each row as it is drawn, so a later
 * change in the selector does not move the highlight, and items that share the name light up
 * together.
 */
#include "engine/modules/SlotMachineSelectorView.h"

#include "render/SecretTexture.h"

namespace ambrin {

SlotMachineSelectorView::SlotMachineSelectorView(ModuleAPI* api, TidewellModule::SlotMachineSelector* selector_)
    : ListView(api, 1), selector(selector_)
{
    const int current = selector->GetCurrent();
    currentText = selector->GetItemName(current);
    selectedIndex = current;
    currentColumn = 0;
}

bool SlotMachineSelectorView::DrawItem(SecretTexture* texture, int row, int)
{
    if (texture == nullptr)
        return false;
    const std::string name = selector->GetItemName(row);
    DrawCommandBuffer& l0 = texture->GetLayer(kColourLayer);
    if (name == currentText)
    {
        // The fill comes before the text, so the name lies on top.
        l0.SetColour(0xa0ffffff);
        l0.FillRect(0, 0, 1, 1, 0);
        l0.SetColour(0xff333333);
    }
    else
        l0.SetColour(0xffffffff);
    l0.DrawText(name.c_str(), 1, 1, 0, 0, 1, 1);
    return true;
}

bool SlotMachineSelectorView::ItemClicked(int row, int)
{
    selector->Select(row);
    selector->open = false;
    return false;
}

int SlotMachineSelectorView::ItemCount(int column) { return column == 0 ? selector->GetItemCount() : 0; }

} // namespace ambrin
