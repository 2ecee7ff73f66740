#include "modules/notes/DynamicsModule.h"

#include "engine/ModuleFactory.h"

DynamicsModule::DynamicsModule(ModuleAPI& api, const LoadData& state) : TidewellModule(api, 2)
{
    if (editRow != nullptr)
    {
        const float defaults[] = {0.5f, 0.5f, 0.5f, 0.0f, 0.0f, 0.5f};
        for (int slot = 0; slot < 6; ++slot)
            SetSlotValue(slot, editRow[slot].type, defaults[slot]);
    }
    LoadModuleState(*this, state);
}

DynamicsProcessor::DynamicsProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Dynamics", "Dynamics", hostIndex)
{
    module = std::make_unique<DynamicsModule>(api, state).release();
}
