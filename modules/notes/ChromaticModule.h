#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ChoiceSelector.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"

#include <array>
#include <cstdint>

struct LoadData;

// Re-triggers notes on semitone steps instead of bending them beyond a chosen range.
class ChromaticModule : public TidewellModule
{
public:
    class MaxBendRangeSelector : public ChoiceSelector
    {
    public:
        explicit MaxBendRangeSelector(ChromaticModule* m) : ChoiceSelector(m, kMaxBendRangeItems, m->maxBendChoice) {}
    };
    class StrikeSelector : public ChoiceSelector
    {
    public:
        explicit StrikeSelector(ChromaticModule* m) : ChoiceSelector(m, kStrikeItems, m->strikeChoice) {}
    };

    ChromaticModule(ModuleAPI& api, const LoadData& state);

    std::int32_t sampleRate = 0;
    TidewellFrame outputFrame;
    SecretTexture* selectorTextures[2] = {};
    std::array<std::int32_t, TidewellFrame::kMaxNotes> followedIds{};
    std::array<float, TidewellFrame::kMaxNotes> startPitches{};
    std::int32_t maxBendChoice = 0;
    std::int32_t strikeChoice = 0;
    MaxBendRangeSelector maxBendRange{this};
    StrikeSelector strike{this};
};

class ChromaticProcessor : public ModuleHostProcessor
{
public:
    ChromaticProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};
