#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <array>
#include <cstdint>

class TidewellEngine;

// Measures the round-trip latency of the audio path of the engine it belongs to.
class LatencyMeasureModule : public TidewellModule
{
public:
    LatencyMeasureModule(ModuleAPI& api, TidewellEngine& engine);

    TidewellEngine& engine;
    TidewellFrame outputFrame;
    bool measuring = false;
    std::int32_t blocks = 0;
    std::int32_t latency = 0;
    std::array<float, 256> buffer{};
    SecretTexture* displayTexture = nullptr;
};

class LatencyMeasureProcessor : public ModuleHostProcessor
{
public:
    LatencyMeasureProcessor(ModuleAPI& api, TidewellEngine& engine, int hostIndex);
};
