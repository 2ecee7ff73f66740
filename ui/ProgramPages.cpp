#include "ui/ProgramPages.h"

#include "engine/api/InterfaceServices.h"
#include "engine/player/TidewellEngine.h"
#include "ui/MainComponent.h"
#include "ui/pages/EULAView.h"
#include "ui/rack/PluginViews.h"
#include "ui/rack/RackPage.h"

View* ProgramPages::MakeRackPage() { return main != nullptr ? new RackPage(&mainAPI, *main) : nullptr; }

View* ProgramPages::MakeAgreementPage() { return new EULAView(&mainAPI, main); }

View* ProgramPages::MakePluginView(std::int32_t index, bool flag)
{
    TidewellPlayer* player =
        interface != nullptr && interface->engine != nullptr ? interface->engine->PlayerAt(0) : nullptr;
    return ::MakePluginView(main, mainAPI, player, index, flag);
}
