#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/grid/ParameterSlot.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <array>
#include <cstdint>

class TidewellEngine;

namespace Vivivadovo {

class VivivadovoModule;

// A point of the module's panel that the user places: a position pair kept at both ends of the
// record.
struct PositionRecord
{
    std::int32_t leading = 0;
    VivivadovoModule* owner = nullptr;
    float x = 0.0f, y = 0.0f;
    bool active = false;
    std::int32_t count = 1;
    float endX = 0.0f, endY = 0.0f;
};

// The soundstage measure: follows the engine it measures with three placed positions and a
// private table of parameter slots.
class VivivadovoModule : public TidewellModule
{
public:
    static constexpr int kSlots = 100;

    VivivadovoModule(ModuleAPI& api, TidewellEngine& engine);

    TidewellEngine& engine;
    TidewellFrame outputFrame;
    bool measuring = false;
    std::int32_t blocks = 0;
    std::int32_t sampleRate = 0;
    SecretTexture* panelTextures[4] = {};
    ParameterSlot slots[kSlots];
    PositionRecord positions[3];
    std::array<float, 256> buffer{};
};

} // namespace Vivivadovo

class VivivadovoProcessor : public ModuleHostProcessor
{
public:
    VivivadovoProcessor(ModuleAPI& api, TidewellEngine& engine, int hostIndex);
};
