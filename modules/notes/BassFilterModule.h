#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/ModuleHostProcessor.h"
#include "modules/notes/NoteNameSelector.h"
#include "modules/notes/SwitchedNoteModule.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

struct LoadData;

// Reduces the input to one bass note: the lowest note at or below "HIGHEST BASS PITCH". The
// note is held as a note of its own (new id, whole semitones) that follows the input note
// nearest to it while that stays within 3.5 semitones and is a note already sounding, and is
// replaced when a lower note starts. The output frame, the only one, holds no note or the
// held one. Switched off (slot 0 of the audio grid), it takes no note but lets a held one
// follow until it ends. State text: "enabled", "highest".
class BassFilterModule : public SwitchedNoteModule
{
public:
    static constexpr std::int32_t kDefaultHighest = 45; // A 2

    class HighestBassPitchSelector : public NoteNameSelector
    {
    public:
        explicit HighestBassPitchSelector(BassFilterModule* m) noexcept : NoteNameSelector(m, m->highest) {}
    };

    BassFilterModule(ModuleAPI& api, const LoadData& state);

    // The base name plate with "HIGHEST BASS PITCH" on it.
    void DrawNamePlate(const std::string& title) override;
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    // "highest" clamped to 0..126; missing or not a number, the default.
    bool LoadState(const LoadData& data) override;
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;

    std::atomic<std::int32_t> highest{kDefaultHighest};
    HighestBassPitchSelector highestSelector{this};
    SecretTexture* wheelTexture = nullptr;
    TidewellFrame outputFrame;
    std::atomic<std::int32_t> heldCount{0}; // after the last frame, for the panel

protected:
    void DrawControls(const SpriteEntry& area, InputSnapshot& mouse) override;
    bool HoldsNotes() const noexcept override;

private:
    // The held note follows its nearest input note or ends.
    void FollowHeldNote(const TidewellFrame& input) noexcept;
    // Empties the output and holds the input note instead, unless its rounded pitch lies
    // outside 11..127 (the output then stays empty; the id is used up either way).
    void TakeNote(const NoteRecord& input) noexcept;
};

class BassFilterProcessor : public ModuleHostProcessor
{
public:
    BassFilterProcessor(ModuleAPI& api, int hostIndex, const LoadData& state);
};

} // namespace ambrin
