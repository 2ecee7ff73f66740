/*
 * Creates the pages and hands each one the main API and whatever else it needs to work. The rack
 * and preferences pages also receive callbacks, through which they read the pending patch step or
 * open further pages. SetMainComponent has to run before either of these two is requested, since
 * both answer null without a main component. Each page is allocated with new and passed to the
 * caller, and no pointer to it is kept here.
 */
#include "ui/ProgramPages.h"

#include "engine/api/InterfaceServices.h"
#include "engine/player/TidewellEngine.h"
#include "platform/DefaultHandler.h"
#include "platform/UserDataFolder.h"
#include "ui/MainComponent.h"
#include "ui/pages/AudioDevicesView.h"
#include "ui/pages/ConsoleView.h"
#include "ui/pages/DirectoriesView.h"
#include "ui/pages/EULAView.h"
#include "ui/pages/FileSelectorView.h"
#include "ui/pages/GraphicsSettingsView.h"
#include "ui/pages/PreferencesView.h"
#include "ui/rack/PluginViews.h"
#include "ui/rack/RackPage.h"

namespace ambrin {

View* ProgramPages::MakeRackPage()
{
    if (main == nullptr)
        return nullptr;
    TidewellEngine* engine = interface != nullptr ? interface->engine : nullptr;
    PatchStepSource steps;
    // Holds the bare engine pointer, so the engine must outlive the rack page. The step is loaded
    // afresh at each call; without an engine the source stays unset.
    if (engine != nullptr)
        steps = [engine] { return engine->pendingPatchStep.load(); };
    return new RackPage(&mainAPI, *main, std::move(steps));
}

namespace {

// Through xdg-open with an argument vector: a folder name never reaches a shell. It cannot
// select an item, so the folder itself opens.
void RevealFolder(const std::string& folder)
{
    if (!folder.empty())
        OpenWithDefaultHandler(folder);
}

} // namespace

View* ProgramPages::MakePreferencesPage()
{
    if (main == nullptr)
        return nullptr;
    PreferencePages opens;
    // These callbacks build their page only when called. Those capturing this read main and
    // interface at that moment, so the factory must outlive the preferences page.
    opens.audioDevices = [this] { return MakeAudioDevicesPage(); };
    opens.console = [this] { return new ConsoleView(&mainAPI, 40); };
    opens.graphics = [this] { return new GraphicsSettingsView(&mainAPI, main, interface); };
    opens.directories = [this] { return new DirectoriesView(&mainAPI, main, interface, RevealFolder); };
    opens.revealDataFolder = [] { RevealFolder(GetUserDataFolder("")); };
    return new PreferencesView(&mainAPI, main, std::move(opens));
}

View* ProgramPages::MakeAgreementPage() { return new EULAView(&mainAPI, main); }

View* ProgramPages::MakePluginView(std::int32_t index, bool flag)
{
    // The plug-in views show the engine's player 0; without an interface or engine a null player
    // is passed on.
    TidewellPlayer* player =
        interface != nullptr && interface->engine != nullptr ? interface->engine->PlayerAt(0) : nullptr;
    return ambrin::MakePluginView(main, mainAPI, player, index, flag);
}

View* ProgramPages::MakeFileSelector(const std::string& folder) { return new FileSelectorView(&mainAPI, main, folder); }

View* ProgramPages::MakeAudioDevicesPage() { return new AudioDevicesView(&mainAPI, main, interface); }

} // namespace ambrin
