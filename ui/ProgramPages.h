#pragma once

#include "ui/PageFactory.h"

class MainComponent;
class ModuleAPI;

// The program's pages, as far as they are built: the agreement page. The others answer null
// until their pages exist (a null root leaves the stack empty and the editor black).
class ProgramPages : public PageFactory
{
public:
    explicit ProgramPages(ModuleAPI& mainAPI_) : mainAPI(mainAPI_) {}

    // The main component the pages belong to (set before the first frame).
    void SetMainComponent(MainComponent* main_) noexcept { main = main_; }

    View* MakeRackPage() override { return nullptr; }
    View* MakeAgreementPage() override;
    View* MakePreferencesPage() override { return nullptr; }
    View* MakePluginView(std::int32_t, bool) override { return nullptr; }
    View* MakeAudioDevicesPage() override { return nullptr; }
    View* MakeFileSelector(const std::string&) override { return nullptr; }

private:
    ModuleAPI& mainAPI;
    MainComponent* main = nullptr;
};
