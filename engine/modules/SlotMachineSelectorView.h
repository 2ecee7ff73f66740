#pragma once

#include "engine/modules/TidewellModule.h"
#include "ui/views/ListView.h"

#include <string>

namespace ambrin {

// The full list of one selector's items: one column, the item current when the view was made
// highlighted (by name), a click selecting the item and closing the selector.
class SlotMachineSelectorView : public ListView
{
public:
    // The selector must outlive the view.
    SlotMachineSelectorView(ModuleAPI* api, TidewellModule::SlotMachineSelector* selector);

    bool DrawItem(SecretTexture* texture, int row, int column) override;
    // Selects row and clears the selector's open flag; false, so the view closes.
    bool ItemClicked(int row, int column) override;
    // The selector's items in column 0; no items in any other column.
    int ItemCount(int column) override;

    std::string currentText;
    TidewellModule::SlotMachineSelector* selector; // not owned
};

} // namespace ambrin
