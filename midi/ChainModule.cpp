#include "midi/ChainModule.h"

#include "engine/modules/ModuleFactory.h"
#include "render/PixelRoutines.h"

std::atomic<float> ChainModule::hueCounter{0.15f};

ChainModule::ChainModule(ModuleAPI& api_, const LoadData& state) : TidewellModule(api_, 2)
{
    wheelTexture = api.NewTexture(2);

    float next = static_cast<float>(static_cast<double>(hueCounter.load()) - 10.0 / 57.0);
    if (next < -0.5f)
        next += 1.0f;
    hueCounter.store(next);
    hue = next;
    colour = HSVToARGB(hue, 0.45f, 0.45f, 1.0f);

    if (editRow != nullptr)
        SetSlotValue(0, editRow[0].type, 1.0f);
    visiblePositions = api.GetHostIndex() < 21 ? 6 : 4;
    for (int k = 1; k <= kPositions; ++k)
    {
        positionTextures[k - 1] = api.NewTexture(1);
        labels[k - 1].assign(1, '?');
        positionIdle[k - 1] = true;
        positionDrawn[k - 1] = false;
        api.SetSlotControlKind(0, k, 8);
    }
    api.SetSlotControlKind(0, 0, 4);
    api.SetSlotControlKind(0, 8, 1);
    LoadModuleState(*this, state);
}

ChainProcessor::ChainProcessor(ModuleAPI& parent, int hostIndex, const LoadData& state)
    : ModuleHostProcessor(&parent, "Chain", "Chain", hostIndex)
{
    module = std::make_unique<ChainModule>(api, state).release();
}
