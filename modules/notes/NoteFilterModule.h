#pragma once

#include "engine/core/NoteFrame.h"
#include "modules/notes/SwitchedNoteModule.h"

#include <atomic>
#include <cstdint>

namespace ambrin {

// The common part of the two-output note filters: the enable switch and two output frames of
// note copies. A starting note that passes the filter's test, and every starting note while
// the filter is disabled, is copied into the passed output, which the frame operation returns
// so that it continues along the chain; a starting note that fails goes to the failed output.
// A copy stays in the output it was placed in until its input note ends. Both outputs are
// published as note-output slots 8 (failed) and 9 (passed).
//
// A filter derives from this class, stores its own slot defaults and reads its state at the
// end of its constructor (LoadModuleState), and answers Passes. The frame operation runs on
// the audio thread and allocates nothing; drawing runs on the sprite server's thread.
class NoteFilterModule : public SwitchedNoteModule
{
public:
    static constexpr int kFailedOutputSlot = 8;
    static constexpr int kPassedOutputSlot = 9;

    // Slots 8 and 9 become fresh note-output slots that point at the two outputs.
    explicit NoteFilterModule(ModuleAPI& api);

    // Filters the starting notes of the input into the two outputs and returns the passed one.
    TidewellFrame* ProcessFrame(TidewellFrame* input) override;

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
    // The switch is lit while notes pass.
    bool HoldsNotes() const noexcept override;
};

} // namespace ambrin
