#include "ui/ProgramPages.h"

#include "engine/api/InterfaceServices.h"
#include "engine/player/TidewellEngine.h"
#include "ui/MainComponent.h"
#include "ui/pages/EULAView.h"
#include "ui/rack/PluginViews.h"
#include "ui/rack/RackPage.h"

View* ProgramPages::MakeRackPage()
{
    if (main == nullptr)
        return nullptr;
    TidewellEngine* engine = interface != nullptr ? interface->engine : nullptr;
    PatchStepSource steps;
    if (engine != nullptr)
        steps = [engine] { return engine->pendingPatchStep.load(); };
    return new RackPage(&mainAPI, *main, std::move(steps));
}

View* ProgramPages::MakeAgreementPage() { return new EULAView(&mainAPI, main); }

View* ProgramPages::MakePluginView(std::int32_t index, bool flag)
{
    TidewellPlayer* player =
        interface != nullptr && interface->engine != nullptr ? interface->engine->PlayerAt(0) : nullptr;
    return ::MakePluginView(main, mainAPI, player, index, flag);
}
