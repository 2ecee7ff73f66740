#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ChoiceSelector.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "engine/modules/TidewellModule.h"
#include "modules/notes/NoteFollowing.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

struct LoadData;

// Puts the notes of its chain into whole semitones: each note follows its string only within
// the chosen number of semitones (the bend wheel, 0 to 4), and a larger move starts a new note
// instead of bending the old one. A re-started note takes the strike its input note began
// with (PRESERVE STRIKE) or the input's current pressure (REEVALUATE STRIKE). A wheel change
// applies from the next frame on, to sounding notes as well. It has no switch: it always
// processes. State text: "bend", "strike".
class ChromaticModule : public TidewellModule
{
public:
    class MaxBendRangeSelector : public DarkChoiceSelector
    {
    public:
        explicit MaxBendRangeSelector(ChromaticModule* m) noexcept
            : DarkChoiceSelector(m, kMaxBendRangeItems, m->maxBendChoice)
        {
        }
    };
    class StrikeSelector : public DarkChoiceSelector
    {
    public:
        explicit StrikeSelector(ChromaticModule* m) noexcept : DarkChoiceSelector(m, kStrikeItems, m->strikeChoice) {}
    };

    ChromaticModule(ModuleAPI& api, const LoadData& state);

    // The base name plate with the caption "TRIGGER INSTEAD OF BENDING".
    void DrawNamePlate(const std::string& title) override;
    // The bend wheel above the strike wheel, across the panel's width.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // True when there is a state tree: "bend" clamped to 0..4 and "strike" to 0..1; missing or
    // not numbers, the defaults (no bends, strike reevaluated).
    bool LoadState(const LoadData& data) override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // Bend-limited following of the input with the wheels' settings; allocates nothing.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    // Slots 0 to 3 as the base draws them, labelled "", "ONSET", "SPEED" and "AMOUNT".
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    std::int32_t sampleRate = 0;
    TidewellFrame outputFrame;
    SecretTexture* selectorTextures[2] = {};
    NoteIdMap pairing;
    std::atomic<std::int32_t> maxBendChoice{0}; // semitones
    std::atomic<std::int32_t> strikeChoice{0};  // 1 preserves the strike
    MaxBendRangeSelector maxBendRange{this};
    StrikeSelector strike{this};
};

class ChromaticProcessor : public ModuleHostProcessor
{
public:
    ChromaticProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
