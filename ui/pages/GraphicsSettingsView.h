#pragma once

#include "engine/modules/TidewellModule.h"
#include "ui/pages/SettingsPage.h"

#include <initializer_list>
#include <string>
#include <vector>

namespace ambrin {

// The display depth page: a wheel with "FLAT" and "DEFAULT" and "APPLY", which saves
// "style.txt" in the preferences folder. The interface reads that file only at start, so the
// page says that the change waits for a restart.
//
// Sprite-server thread only.
class GraphicsSettingsView : public SettingsPage
{
public:
    // A wheel over a fixed list of names; "?" for any other index.
    class NamedSelector : public TidewellModule::SlotMachineSelector
    {
    public:
        NamedSelector(std::initializer_list<const char*> names_);
        int GetItemCount() override { return static_cast<int>(names.size()); }
        std::string GetItemName(int index) override;
        void Select(int index) override { chosen = index; }
        int GetCurrent() override { return chosen; }
        std::vector<std::string> names;
        int chosen = 1;
    };

    static constexpr const char* kRestartNotice =
        "The graphics settings will be changed after restarting the application.";

    GraphicsSettingsView(ModuleAPI* mainAPI_, MainComponent* owner_, InterfaceServices* interface_);

    bool Draw(const SpriteEntry& parent, InputSnapshot& input, const KeyPressList& keys) override;

    // The text of "style.txt" for the current choice and the interface's style.
    std::string StyleText() const;
    // Writes "style.txt"; the tree's error text, empty on success.
    std::string Save() const;

    NamedSelector depth{"FLAT", "DEFAULT"};
    NamedSelector brightness{"Darker", "Default Grey", "Brighter"};

    SecretTexture* GetApply() const noexcept { return apply; }

private:
    const HostSettings* Style() const;

    SecretTexture* wheel = nullptr;
    SecretTexture* apply = nullptr;
};

} // namespace ambrin
