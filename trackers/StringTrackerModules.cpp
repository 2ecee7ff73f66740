/*
 * Runs the string trackers' frame step inside an audio module. Each ProcessAudio call gathers
 * range, rate, rules and gate threshold into one StringFrameInputs and hands it to
 * TrackStringFrame along with the module's own state and frame, which carry the notes from call to
 * call. The lock keeps Reset and the frame step apart, while the range, threshold and indicator
 * are relaxed atomics.
 */
#include "trackers/StringTrackerModules.h"

#include "engine/api/ProductInfo.h"
#include "render/SecretTexture.h"
#include "trackers/DFTModule.h"
#include "trackers/FrameStepGuard.h"

#include <mutex>

namespace ambrin {

StringTrackerModule::StringTrackerModule(ModuleAPI& api_, DFTModule* dft_, const std::atomic<std::int32_t>* lowest,
                                         const std::atomic<std::int32_t>* highest, StringRules rules_)
    : TidewellModule(api_, 0), lowestNote(lowest), highestNote(highest), dft(dft_),
      plateTexture(api_.NewTexture(SecretTexture::kDrawnTexture)), rules(rules_)
{
    frame.sourceFlags = 2;
}

FinalTrackerModule::FinalTrackerModule(ModuleAPI& api_, DFTModule* dft_, const std::atomic<std::int32_t>* lowest,
                                       const std::atomic<std::int32_t>* highest)
    : StringTrackerModule(api_, dft_, lowest, highest, StringRules::Edition20)
{
    if (const ProductInfo* product = api.GetProductInfo())
        editionCode = product->editionCode;
}

void StringTrackerModule::DrawNamePlate(const std::string& title)
{
    TidewellModule::DrawNamePlate(title);
    if (plateTexture != nullptr)
        plateTexture->DrawGreyShape(0, 0, 1, 1, 0, 0, 0.8f);
}

void StringTrackerModule::RenderPanel(const SpriteEntry&, InputSnapshot&, const KeyPressList&, RenderLoop*)
{
    std::lock_guard<RecursivePriorityMutex> wait(lock);
}

void StringTrackerModule::Prepare(int /*code*/, int rate, int /*blockSize*/) { sampleRate = double(rate); }

void StringTrackerModule::Reset() noexcept
{
    FrameStepGuard guard(lock);
    state.Reset();
    // Setting the count to 0 drops the notes without touching their records.
    frame.noteCount = 0;
    gateIndicator.store(0.0f, std::memory_order_relaxed);
}

TidewellFrame* StringTrackerModule::ProcessAudio(SignalValue* /*audio*/, TidewellFrame* /*frame*/)
{
    FrameStepGuard guard(lock);
    StringFrameInputs in;
    in.rules = rules;
    in.sampleRate = sampleRate;
    // Each bound is read once here, so it stays fixed for the whole step even if its owner changes
    // it meanwhile.
    in.lowestNote = lowestNote != nullptr ? lowestNote->load(std::memory_order_relaxed) : 28;
    in.highestNote = highestNote != nullptr ? highestNote->load(std::memory_order_relaxed) : 76;
    in.gateThreshold = gateThreshold.load(std::memory_order_relaxed);
    in.editionCode = editionCode;
    if (dft != nullptr)
    {
        const StringFrameOutcome outcome = TrackStringFrame(*dft, in, state, frame);
        // A step that did not run leaves the last score standing instead of overwriting it with
        // the outcome's default 0.
        if (outcome.ran && rules == StringRules::Edition20)
            gateIndicator.store(outcome.gateIndicator, std::memory_order_relaxed);
    }
    // Without a front end this is the frame as it last stood.
    return &frame;
}

} // namespace ambrin
