#pragma once

#include "engine/ModuleHostProcessor.h"
#include "engine/NoteFrame.h"
#include "engine/TidewellModule.h"

#include <array>
#include <cstdint>

struct LoadData;

// Shapes the strike, pressure and brightness of the notes: three gains (slots 0 to 2, 0.5 is
// unity), compression (3), pressure hold (4) and a tone tilt over the keyboard (5).
class DynamicsModule : public TidewellModule
{
public:
    DynamicsModule(ModuleAPI& api, const LoadData& state);

    double sampleRate = 0.0;
    std::int32_t toneBaseNote = 40;
    bool holding = false;
    const void* heldSource = nullptr;
    float strikeGain = 1.0f;
    float pressureGain = 1.0f;
    float compression = 0.0f;
    float tone = 0.5f;
    std::array<float, TidewellFrame::kMaxNotes> heldPressure{};
    TidewellFrame outputFrame;
};

class DynamicsProcessor : public ModuleHostProcessor
{
public:
    DynamicsProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};
