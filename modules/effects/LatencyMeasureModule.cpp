#include "modules/effects/LatencyMeasureModule.h"

#include "render/SecretTexture.h"

LatencyMeasureModule::LatencyMeasureModule(ModuleAPI& api_, TidewellEngine& e) : TidewellModule(api_, 1), engine(e)
{
    displayTexture = api.NewTexture(1);
    if (displayTexture != nullptr)
        displayTexture->FillGrey(0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f);
}

LatencyMeasureProcessor::LatencyMeasureProcessor(ModuleAPI& parent, TidewellEngine& engine, int hostIndex)
    : ModuleHostProcessor(&parent, "Latency Measure", "", hostIndex)
{
    module = std::make_unique<LatencyMeasureModule>(api, engine).release();
}
