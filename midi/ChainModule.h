#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <cstdint>
#include <string>

struct LoadData;

// The head of a module chain: names the chain, shows the modules of its positions, switches
// the chain on and off and carries its colour. Slot 0 is the enable switch, slots 1 to 6 the
// positions and slot 8 the chain's input connection.
class ChainModule : public TidewellModule
{
public:
    static constexpr int kPositions = 6;

    ChainModule(ModuleAPI& api, const LoadData& state);

    // Every new chain head lowers the process-wide hue by 10/57 of a turn, wrapping below -0.5,
    // and takes the result; 0.15 at program start. Chains are created one at a time by the
    // factory's callers.
    static std::atomic<float> hueCounter;

    TidewellFrame ownFrame;
    SecretTexture* wheelTexture = nullptr;
    SecretTexture* positionTextures[kPositions] = {};
    // Positions shown: 6 for chains of the main rack (host index below 21), else 4.
    std::int32_t visiblePositions = 4;
    std::string labels[kPositions];
    // Per position: whether it is empty or its module bypassed, and whether its texture shows
    // the current label.
    bool positionIdle[kPositions] = {};
    bool positionDrawn[kPositions] = {};
    std::uint32_t colour = 0;
    float hue = 0.0f;
    float saturationPick = 0.75f;
    float valuePick = 0.75f;
    bool pickerOpen = false;
    void* chainNode = nullptr; // the chain's node of the module tree, found when drawn
    std::int32_t firstPosition = 1;
};

class ChainProcessor : public ModuleHostProcessor
{
public:
    ChainProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};
