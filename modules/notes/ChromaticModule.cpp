#include "modules/notes/ChromaticModule.h"

#include "engine/modules/ModuleFactory.h"

ChromaticModule::ChromaticModule(ModuleAPI& api, const LoadData& state) : TidewellModule(api, 2)
{
    for (SecretTexture*& texture : selectorTextures)
        texture = api.NewTexture(1);
    LoadModuleState(*this, state);
}

ChromaticProcessor::ChromaticProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Chromatic", "Chromatic", hostIndex)
{
    module = std::make_unique<ChromaticModule>(api, state).release();
}
