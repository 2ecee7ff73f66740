#pragma once

#include "ui/PageFactory.h"

namespace ambrin {

class InterfaceServices;
class MainComponent;
class ModuleAPI;

// The program's pages, as far as they are built: the agreement page, the rack and the plug-in
// views.
// The others answer null until their pages exist.
class ProgramPages : public PageFactory
{
public:
    // interface: whose engine's player holds the processors the plug-in views show (null: no
    // plug-in views).
    explicit ProgramPages(ModuleAPI& mainAPI_, InterfaceServices* interface_ = nullptr)
        : mainAPI(mainAPI_), interface(interface_)
    {
    }

    // The main component the pages belong to (set before the first frame).
    void SetMainComponent(MainComponent* main_) noexcept { main = main_; }

    View* MakeRackPage() override;
    View* MakeAgreementPage() override;
    View* MakePreferencesPage() override;
    View* MakePluginView(std::int32_t index, bool flag) override;
    View* MakeAudioDevicesPage() override;
    View* MakeFileSelector(const std::string& folder) override;

private:
    ModuleAPI& mainAPI;
    InterfaceServices* interface;
    MainComponent* main = nullptr;
};

} // namespace ambrin
