#pragma once

#include "engine/core/NoteFrame.h"
#include "engine/modules/TidewellModule.h"

#include <atomic>
#include <cstdint>

// The common part of the note filters: an enable switch in slot 0 and two output frames of
// note copies. A starting note that passes the filter's test, and every starting note while
// the filter is disabled, is copied into the passed output, which the frame operation returns
// so that it continues along the chain; a starting note that fails goes to the failed output.
// A copy stays in the output it was placed in until its input note ends. Both outputs are
// published as note-output slots 8 (failed) and 9 (passed).
//
// A filter derives from this class, stores its own slot defaults and reads its state at the
// end of its constructor (LoadModuleState), and answers Passes. The frame operation runs on
// the audio thread and allocates nothing; drawing runs on the sprite server's thread.
class NoteFilterModule : public TidewellModule
{
public:
    static constexpr int kEnableSlot = 0;
    static constexpr int kFailedOutputSlot = 8;
    static constexpr int kPassedOutputSlot = 9;
    static constexpr std::uint8_t kPlainIcon = 32;

    // Kind 2; slot 0 defaults to on and is marked as an on/off control (kind 3); slots 8 and
    // 9 become fresh note-output slots that point at the two outputs.
    explicit NoteFilterModule(ModuleAPI& api);

    // The filters keep no state text: their block in a patch stays empty, and a loaded patch
    // shows them with their defaults.
    bool SaveState(StateTextOutput& output, FileTree* tree) override;
    bool LoadState(const LoadData& data) override;
    // Exactly when slot 0's value is 0.0; the rack's views ask it, the frame operation does not.
    bool IsBypassed() override;
    void Prepare(int code, int sampleRate, int blockLength) override;
    // Filters the starting notes of the input into the two outputs and returns the passed one.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;
    // The base panel, then the enable switch across the panel's foot, lit while notes pass.
    void DrawPanel(const SpriteEntry& area, InputSnapshot& mouse, RenderLoop* input) override;
    // Slot 0 as a jack while cabled, else as a plain button; other slots paint nothing here.
    void DrawSlot(int index, SecretTexture* texture, bool highlighted) override;
    PanelStyle GetPanelStyle() override;

    // Whether slot 0 enables the filter now (a NaN does not).
    bool IsEnabled() const noexcept;

    std::int32_t sampleRate = 0;
    TidewellFrame failedNotes; // output 1
    TidewellFrame passedNotes; // output 2
    // The outputs' note counts after the last frame, for the panel.
    std::atomic<std::int32_t> failedCount{0};
    std::atomic<std::int32_t> passedCount{0};

protected:
    // Whether an input note passes; asked for every input note while the filter is enabled.
    virtual bool Passes(const NoteRecord& note) = 0;
    // Sees every input note of a frame, new or not, after its copy was placed (meters).
    virtual void Observe(const NoteRecord&) {}
};
